#pragma once
// The command channel: page calls arrive as POST requests on our command
// scheme and leave as one HTTP response each.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "vellum/acl.hpp"
#include "vellum/channel.hpp"
#include "vellum/command.hpp"
#include "vellum/events.hpp"

namespace vellum {

struct IpcEnv {
  std::string bridge_key;
  const PermissionAuthority* authority = nullptr;
  CommandHandler handler;
  std::shared_ptr<EventHub> events;
  ChannelStore* channels = nullptr;
  // Labels of the window and web view a page lives in.
  std::function<std::pair<std::string, std::string>(WebKitWebView*)> labels_of;
};

void handle_ipc_request(const IpcEnv& env, WebKitURISchemeRequest* request);

// Equal-length texts compared without an early exit.
bool keys_match(std::string_view sent, std::string_view expected);

// The page class of a request, from its Origin header (absent or "null": remote).
PageClass classify_origin(const char* origin);

}  // namespace vellum
