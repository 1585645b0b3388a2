// Round trips through our command channel, from the launcher page in the real
// web view: the application is built as the program builds it (its context,
// its permission table, its bridge script and schemes), with a command handler
// that answers "ping" with null and declines every other name.
//
//   ipc_ours [CALLS [WARMUP]]   prints one key=value line
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "call_stamps.hpp"
#include "driver.hpp"
#include "shell/context.hpp"
#include "shell/embedded.hpp"
#include "temp_home.hpp"
#include "vellum/app.hpp"
#include "vellum/builder.hpp"

namespace {

constexpr const char* kLauncherUrl = "vellum://localhost/index.html";

long g_preflights = 0;
long g_other_methods = 0;
bench::CallStamps g_stamps;

template <class Fn>
Fn real_function(const char* name) {
  auto* fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
  if (!fn) {
    std::fprintf(stderr, "ipc: no %s in the loaded libraries\n", name);
    std::_Exit(1);
  }
  return fn;
}

}  // namespace

// Two WebKit calls of our command scheme handler are watched here, the first
// it makes for a request and the one that hands back the answer: they give
// the arrival and answer stamps, and the request methods, to see whether
// WebKit sends CORS preflights. These definitions stand in for WebKit's in
// this program only (the library's objects are linked into it) and hand on to
// the real ones: a pointer call, a compare and a clock read per request
// (about 0.1 us in all), nothing next to a round trip. The page's own load
// goes through the second one too, before recording starts.
extern "C" const gchar* webkit_uri_scheme_request_get_http_method(WebKitURISchemeRequest* request) {
  using Real = const gchar* (*)(WebKitURISchemeRequest*);
  static const auto real = real_function<Real>("webkit_uri_scheme_request_get_http_method");
  g_stamps.arrived();
  const gchar* method = real(request);
  if (g_strcmp0(method, "OPTIONS") == 0) ++g_preflights;
  else ++g_other_methods;
  return method;
}

extern "C" void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                               WebKitURISchemeResponse* response) {
  using Real = void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*);
  static const auto real = real_function<Real>("webkit_uri_scheme_request_finish_with_response");
  real(request, response);
  g_stamps.answered();
}

int main(int argc, char** argv) {
  bench::DriverOptions options;
  options.calls = bench::arg_or(argc, argv, 1, options.calls);
  options.warmup = bench::arg_or(argc, argv, 2, options.warmup);

  bench::TempHome home;
  setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  auto context = norvane::shell::build_context(norvane::shell::embedded_assets());
  if (!context) return 1;

  vellum::Builder builder;
  builder.set_command_handler([](vellum::CommandRequest request) {
    if (request.name != "ping") return false;
    request.reply.resolve(nullptr);
    return true;
  });
  auto built = builder.build(std::move(*context));
  if (!built) {
    std::fprintf(stderr, "ipc: build failed: %s\n", built.error().message.c_str());
    return 1;
  }
  std::unique_ptr<vellum::App> app = std::move(built.value());
  if (auto opened = app->open_windows(); !opened) {
    std::fprintf(stderr, "ipc: cannot open the windows: %s\n", opened.error().message.c_str());
    return 1;
  }
  WebKitWebView* view = app->webview("main");
  if (!view || !bench::wait_for_load(view, kLauncherUrl)) return 1;

  bench::give_up_after(600);
  g_stamps.start(options);
  const std::string figures = bench::run_driver(view, bench::driver_script("window.vellum.invoke('ping')", options));
  g_stamps.finish();
  std::printf("tool=ours %s %s preflights=%ld requests=%ld\n", figures.c_str(), g_stamps.summary(options).c_str(),
              g_preflights, g_other_methods);
  std::fflush(stdout);
  home.remove();
  // As the program does: leave the web engine's processes and GTK to the kernel.
  std::_Exit(figures.rfind("error=", 0) == 0 ? 1 : 0);
}
