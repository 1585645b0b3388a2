#include "bridge/dispatch.hpp"

#include <exception>
#include <string_view>
#include <utility>

#include "bridge/desktop_info.hpp"
#include "bridge/names.hpp"
#include "bridge/watch_sync_folder.hpp"

namespace norvane::bridge {
namespace {

using Command = void (*)(vellum::CommandRequest);

// Byte for byte, the length first: no case folding, trimming or prefixes.
bool same_name(std::string_view sent, std::string_view command) {
  return sent.size() == command.size() && sent == command;
}

}  // namespace

bool dispatch_command(vellum::CommandRequest request) noexcept {
  Command command = nullptr;
  if (same_name(request.name, kWatchSyncFolder)) {
    command = watch_sync_folder;
  } else if (same_name(request.name, kGetDesktopInfo)) {
    command = get_desktop_info;
  } else {
    return false;
  }
  // We run inside the web view's request callback, where an escaping
  // exception would end the process; the page gets a failure instead.
  const vellum::Reply reply = request.reply;
  try {
    command(std::move(request));
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject("command failed");
  }
  return true;
}

}  // namespace norvane::bridge
