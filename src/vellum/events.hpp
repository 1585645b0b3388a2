#pragma once
// Events from the program to the pages that listen for them.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "vellum/command.hpp"

namespace vellum {

class EventHub : public EventSink, public std::enable_shared_from_this<EventHub> {
 public:
  // Any thread: queues delivery on the main loop.
  bool emit(std::string_view event, std::string payload_json) override;

  // Main thread only, from here on.
  void listen(WebKitWebView* view, const std::string& event, std::uint64_t handler);
  void unlisten(WebKitWebView* view, const std::string& event, std::uint64_t handler);
  // A page that navigates away or a view that goes loses its listeners.
  void forget(WebKitWebView* view);
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  // view → event → handler ids of the page now shown in it
  std::map<WebKitWebView*, std::map<std::string, std::set<std::uint64_t>, std::less<>>> listeners_;
};

}  // namespace vellum
