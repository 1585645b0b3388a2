// The floor for start-up: the least a WebKitGTK program must do to show the
// launcher page in a window of the same size. One web context with its data
// in $XDG_DATA_HOME (fresh or kept, as for our program), one custom scheme
// answering the page's bytes as text/html, one window. Measured as
// startup_ours is, and ended the same way.
//
//   startup_floor [PAGE]   PAGE: the launcher page file (default: dist/index.html)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "load_failure.hpp"
#include "startup_marks.hpp"
#include "vellum/gobject.hpp"

namespace {

constexpr const char* kPageUrl = "floor://localhost/index.html";
constexpr guint kGiveUpMs = 30000;

std::string g_page;

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  // The bytes live for the whole process, so the stream only points at them.
  auto stream = vellum::GRef<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(g_page.size()), "text/html");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* marks = static_cast<bench::StartupMarks*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) marks->mark("committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  marks->mark("finished");
  marks->measure_memory();
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || std::strcmp(uri, kPageUrl) != 0) {
    std::fprintf(stderr, "startup: finished loading %s, not the page\n", uri ? uri : "nothing");
    std::_Exit(1);
  }
  marks->print();
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::StartupMarks marks("floor");
  marks.mark("main");

  const char* page_path = argc > 1 ? argv[1] : NORVANE_FLOOR_PAGE;
  std::ifstream page(page_path, std::ios::binary);
  g_page.assign(std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>());
  if (g_page.empty()) {
    std::fprintf(stderr, "startup: cannot read %s\n", page_path);
    return 1;
  }
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string data_dir = std::string(xdg && *xdg ? xdg : "/tmp") + "/floor";

  gtk_init(nullptr, nullptr);
  marks.mark("gtk");

  auto manager = vellum::GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", data_dir.c_str(), nullptr));
  auto context = vellum::GRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_register_uri_scheme(context.get(), "floor", serve_page, nullptr, nullptr);
  marks.mark("context");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  GtkWidget* view = webkit_web_view_new_with_context(context.get());
  gtk_container_add(GTK_CONTAINER(window), view);  // the window takes the floating reference
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &marks);
  exit_on_load_failure(GTK_WIDGET(view));
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPageUrl);
  gtk_widget_show_all(window);
  marks.mark("windows");

  g_timeout_add(kGiveUpMs, [](gpointer) -> gboolean {
    std::fputs("startup: the page did not finish loading in time\n", stderr);
    std::_Exit(1);
  }, nullptr);
  gtk_main();
  return 1;
}
