#pragma once
// Completing custom-scheme requests.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum {

struct ResponseHead {
  int status = 200;
  std::string_view content_type = "application/json";
  bool allow_any_origin = true;  // replies of the command channel are read cross-origin
  std::vector<std::pair<std::string_view, std::string_view>> extra_headers = {};
};

void finish_request(WebKitURISchemeRequest* request, std::string body, const ResponseHead& head);

// Ends a request with no response at all: the page sees a failed load.
void drop_request(WebKitURISchemeRequest* request);

}  // namespace vellum
