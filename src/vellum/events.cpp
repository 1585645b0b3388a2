/*
 * Carries program events to the pages listening for them. emit only queues; deliver later runs on
 * the main loop and calls window.vellum.deliver in each view with handlers for that event.
 * listeners_ has no lock, which is why the rest stays on the main thread. Its views are borrowed
 * pointers, so forget must run before a view is destroyed.
 */
#include "vellum/events.hpp"

#include "vellum/main_loop.hpp"

namespace vellum {

bool EventHub::emit(std::string_view event, std::string payload_json) {
  // The captured shared pointer keeps the hub alive until delivery, so a hub must be owned by a
  // shared_ptr.
  run_on_main([hub = shared_from_this(), event = std::string(event),
               payload = std::move(payload_json)] { hub->deliver(event, payload); });
  return true;
}

void EventHub::listen(WebKitWebView* view, const std::string& event, std::uint64_t handler) {
  listeners_[view][event].insert(handler);
}

void EventHub::unlisten(WebKitWebView* view, const std::string& event, std::uint64_t handler) {
  auto v = listeners_.find(view);
  if (v == listeners_.end()) return;
  auto e = v->second.find(event);
  if (e == v->second.end()) return;
  e->second.erase(handler);
  // Empty levels are removed, so deliver does not run a script for a view without handlers.
  if (e->second.empty()) v->second.erase(e);
  if (v->second.empty()) listeners_.erase(v);
}

void EventHub::forget(WebKitWebView* view) { listeners_.erase(view); }

void EventHub::deliver(const std::string& event, const std::string& payload_json) {
  for (const auto& [view, events] : listeners_) {
    auto e = events.find(event);
    if (e == events.end()) continue;
    std::string handlers = dump(Json(e->second));
    // Handlers 1 and 4 of event "saved" give window.vellum.deliver([1,4],"saved",{"n":2}); the
    // payload is already JSON text and goes in unquoted.
    std::string script = "window.vellum.deliver(" + handlers + "," + dump(Json(event)) + "," +
                         payload_json + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

}  // namespace vellum
