// The floor for command round trips: a bare WebKit web view, a page on one
// custom scheme and fetch() POSTs to another, answered with a constant JSON
// reply. The requests and replies carry what our channel's do: the same
// request headers (so the same CORS preflight situation), the same reply
// headers, the same body. Both schemes are registered as secure and CORS
// enabled, which WebKit needs before a page may fetch a custom scheme of
// another origin at all; that is all WebKit asks, and all this program does.
//
//   ipc_floor [CALLS [WARMUP [bridge]]]   prints one key=value line
//
// With "bridge" (a diagnostic, not the floor): the page gets our real bridge
// script and calls window.vellum.invoke('ping'), which this program's bare
// handler answers on our command scheme's name. Set against the floor it
// gives the page side's share of our cost; set against ours, the share of our
// command handling in the UI process.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "call_stamps.hpp"
#include "driver.hpp"
#include "temp_home.hpp"
#include "vellum/bridge_script.hpp"
#include "vellum/gobject.hpp"

namespace {

constexpr const char* kPageUrl = "floor://localhost/index.html";
// Our bridge sends a key of 32 hex digits; this one is as long, so the
// requests are as large.
constexpr const char* kCall =
    "fetch('floor-ipc://localhost/ping', {method: 'POST', body: '{}', headers: {"
    "'Content-Type': 'application/json', 'X-Vellum-Key': '0123456789abcdef0123456789abcdef'}})"
    ".then((r) => r.json().then((v) => { if (!r.ok) throw v; return v; }))";
constexpr char kReply[] = "null";

struct UserScriptUnref {
  void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};

std::string g_page;
long g_preflights = 0;
long g_other_methods = 0;
bench::CallStamps g_stamps;

void answer(WebKitURISchemeRequest* request, int status, const char* type, const char* body, gsize size,
            bool preflight) {
  auto stream = vellum::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_data(body, size, nullptr));
  auto response = vellum::GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  if (preflight) {
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "POST");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "Content-Type, X-Vellum-Key");
    soup_message_headers_append(headers, "Access-Control-Max-Age", "86400");
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  answer(request, 200, "text/html", g_page.data(), g_page.size(), false);
}

void serve_call(WebKitURISchemeRequest* request, gpointer) {
  g_stamps.arrived();
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "OPTIONS") == 0) {
    ++g_preflights;
    answer(request, 204, "text/plain", "", 0, true);
  } else {
    ++g_other_methods;
    answer(request, 200, "application/json", kReply, sizeof kReply - 1, false);
  }
  g_stamps.answered();
}

}  // namespace

int main(int argc, char** argv) {
  bench::DriverOptions options;
  options.calls = bench::arg_or(argc, argv, 1, options.calls);
  options.warmup = bench::arg_or(argc, argv, 2, options.warmup);
  const bool bridge = argc > 3 && std::string(argv[3]) == "bridge";

  std::ifstream page(NORVANE_FLOOR_PAGE, std::ios::binary);
  g_page.assign(std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>());
  if (g_page.empty()) {
    std::fprintf(stderr, "ipc: cannot read %s\n", NORVANE_FLOOR_PAGE);
    return 1;
  }
  bench::TempHome home;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("ipc: cannot open the display\n", stderr);
    return 1;
  }
  auto manager = vellum::GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", home.path().c_str(), "base-cache-directory", home.path().c_str(), nullptr));
  auto context = vellum::GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  const char* call_scheme = bridge ? "vellum-ipc" : "floor-ipc";
  for (const char* scheme : {"floor", call_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context.get(), "floor", serve_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), call_scheme, serve_call, nullptr, nullptr);

  auto content = vellum::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (bridge) {
    const std::string source = vellum::make_bridge_script("0123456789abcdef0123456789abcdef");
    std::unique_ptr<WebKitUserScript, UserScriptUnref> script(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                            "user-content-manager", content.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);  // the window takes the floating reference
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPageUrl);
  gtk_widget_show_all(window);
  if (!bench::wait_for_load(WEBKIT_WEB_VIEW(view), kPageUrl)) return 1;

  bench::give_up_after(600);
  g_stamps.start(options);
  const std::string figures = bench::run_driver(
      WEBKIT_WEB_VIEW(view), bench::driver_script(bridge ? "window.vellum.invoke('ping')" : kCall, options));
  g_stamps.finish();
  std::printf("tool=%s %s %s preflights=%ld requests=%ld\n", bridge ? "floor+bridge" : "floor", figures.c_str(),
              g_stamps.summary(options).c_str(), g_preflights, g_other_methods);
  std::fflush(stdout);
  home.remove();
  std::_Exit(figures.rfind("error=", 0) == 0 ? 1 : 0);
}
