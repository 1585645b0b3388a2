/*
 * Answers calls addressed to the layer's own plugins. run_plugin picks a handler by plugin name,
 * and that handler checks the command and its JSON arguments before it touches the event hub or
 * channel store of the call's environment. Every path ends in exactly one resolve or reject, so a
 * new branch must keep to that.
 */
#include "vellum/plugins.hpp"

#include "vellum/ipc.hpp"
#include "vellum/names.hpp"

namespace vellum {
namespace {

// Null when the payload holds something other than Json, so callers test the pointer before
// looking inside.
const Json* json_args(const PluginCall& call) { return std::get_if<Json>(&call.args); }

// listen / unlisten {event, handler}: the page's bridge keeps the callbacks,
// we keep which page listens for what.
void run_event_plugin(PluginCall& call) {
  const Json* args = json_args(call);
  // The order of the tests matters: operator[] on a const Json must not be given a missing key, so
  // contains() goes first. A handler of -1 or 1.5 fails the unsigned test.
  const bool well_formed = args && args->is_object() && args->contains("event") &&
                           (*args)["event"].is_string() && args->contains("handler") &&
                           (*args)["handler"].is_number_unsigned();
  // Tested before the argument shape, so an unknown command is reported as such even when its
  // arguments are malformed too.
  if (call.command != "listen" && call.command != "unlisten") {
    call.reply.reject("command " + call.command + " not found in plugin " + call.plugin);
    return;
  }
  if (!well_formed) {
    call.reply.reject("plugin:event|" + call.command + " expects {event: string, handler: number}");
    return;
  }
  const auto event = (*args)["event"].get<std::string>();
  const auto handler = (*args)["handler"].get<std::uint64_t>();
  if (call.command == "listen") {
    call.env.events->listen(call.view, event, handler);
    call.reply.resolve(handler);
  } else {
    call.env.events->unlisten(call.view, event, handler);
    call.reply.resolve(nullptr);
  }
}

// fetch {id}: hands out a parked reply once, as it was parked.
void run_channel_plugin(PluginCall& call) {
  const Json* args = json_args(call);
  if (call.command != "fetch" || !args || !args->is_object() || !args->contains("id") ||
      !(*args)["id"].is_number_unsigned()) {
    call.reply.reject("the channel fetch command expects {id: number}");
    return;
  }
  const auto id = (*args)["id"].get<std::uint64_t>();
  auto parked = call.env.channels->take(id);
  if (!parked) {
    call.reply.reject("no parked reply with id " + std::to_string(id));
    return;
  }
  // Sent as parked, without a second round through JSON.
  if (parked->json)
    call.reply.resolve_json_text(std::move(parked->body));
  else
    call.reply.resolve_bytes(std::move(parked->body));
}

}  // namespace

void run_plugin(PluginCall call) {
  if (call.plugin == kEventPlugin) return run_event_plugin(call);
  if (call.plugin == kChannelPlugin) return run_channel_plugin(call);
  call.reply.reject("plugin " + call.plugin + " not found");
}

}  // namespace vellum
