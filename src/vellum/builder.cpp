/*
 * Brings an application up: it draws a random key, writes it into the page script, starts GTK,
 * creates the App and runs its loop. The script and App::create get the same key, so what pages
 * send matches what the request check expects. Set the command handler before build, which passes
 * on the one held at that moment.
 */
#include "vellum/builder.hpp"

#include <gtk/gtk.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "util/fatal.hpp"
#include "util/os_error.hpp"
#include "vellum/app.hpp"
#include "vellum/bridge_script.hpp"

namespace vellum {
namespace {

std::string draw_bridge_key() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  // getrandom may be interrupted or return fewer bytes than asked for, so each round continues at
  // filled until all 16 are in.
  while (filled < sizeof bytes) {
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because building the message could change errno.
      const int err = errno;
      norvane::fatal_stop("the system's random source failed: Os { code: " + std::to_string(err) +
                          ", message: \"" + norvane::os_error_text(err) + "\" }");
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first: byte 0x3f becomes "3f", so 16 bytes make 32 characters.
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

}  // namespace

// Members are initialised in the order the class declares them, and script_ needs key_ to be drawn
// already.
Builder::Builder()
    : key_(draw_bridge_key()),
      script_(make_bridge_script(key_)),
      handler_([](CommandRequest) { return false; }) {}

void Builder::set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }

norvane::Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  // Arguments are the program's business, never GTK's.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    norvane::fatal_stop(std::string("Failed to initialize gtk backend!: InitError { reason: \"cannot open display\", "
                                    "DISPLAY: ") +
                        (display ? "\"" + std::string(display) + "\"" : "None") +
                        ", WAYLAND_DISPLAY: " + (wayland ? "\"" + std::string(wayland) + "\"" : "None") + " }");
  }
  return App::create(std::move(context), key_, script_, handler_);
}

norvane::Error Builder::build_and_run(AppContext context) {
  auto app = build(std::move(context));
  if (!app) return app.error();
  if (auto opened = app.value()->open_windows(); !opened)
    norvane::fatal_stop("Failed to setup app: " + opened.error().message);
  app.value()->run();
  // _Exit does not flush stdio, so buffered output would be lost without this.
  std::fflush(nullptr);
  // Leave WebKit's processes and GTK to the kernel rather than unwinding them.
  std::_Exit(0);
}

}  // namespace vellum
