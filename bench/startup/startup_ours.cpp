// Start-up of the program, measured: the steps of norvane::shell::run() one by
// one, up to the launcher page having finished loading, with a stamp after
// each step. At that moment it reads the memory of the process tree, prints
// one result line and ends the process the way the program ends it.
//
// Run it through bench_launch (see run.sh) so times count from exec.
//
// After the measurement, it times on their own the parts of start-up that do
// not show as a step of their own: the page decode (inside the page load), the
// window icon and the theme query (inside open_windows), the data directory.
// They run after the line's moments are taken, so they cannot change them.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_clock.hpp"
#include "bridge/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/embedded.hpp"
#include "shell/run.hpp"
#include "load_failure.hpp"
#include "startup_marks.hpp"
#include "vellum/app.hpp"
#include "vellum/builder.hpp"
#include "vellum/data_dir.hpp"
#include "vellum/gobject.hpp"
#include "vellum/theme.hpp"

namespace {

constexpr const char* kLauncherUrl = "vellum://localhost/index.html";
constexpr guint kGiveUpMs = 30000;

struct Run {
  bench::StartupMarks marks{"ours"};
  std::unique_ptr<vellum::App> app;
};

template <class F>
double time_us(F&& f) {
  const auto start = bench::monotonic_ns();
  f();
  return static_cast<double>(bench::monotonic_ns() - start) / 1e3;
}

std::string fixed(double v, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// A toplevel like the main window, realized: the time on this thread, then
// the time until the X server has caught up with what that sent it.
struct RealizeCost {
  double client_us = 0;
  double server_us = 0;
};

RealizeCost realize_cost(const vellum::Icon* icon) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gdk_display_sync(gdk_display_get_default());
  RealizeCost cost;
  cost.client_us = time_us([&] {
    if (icon) {
      auto pixbuf = vellum::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
          icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4,
          nullptr, nullptr));
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
    }
    gtk_widget_realize(window);
  });
  cost.server_us = time_us([] { gdk_display_sync(gdk_display_get_default()); });
  gtk_widget_destroy(window);  // toplevels belong to GTK's list, not to us
  return cost;
}

void time_parts(Run& run) {
  const vellum::AppContext& context = run.app->context();

  double decode = 1e9;
  for (int i = 0; i < 5; ++i)
    decode = std::min(decode, time_us([&] {
      if (!context.assets->serve("/index.html")) std::fputs("startup: the page no longer decodes\n", stderr);
    }));
  run.marks.note("decode_us", fixed(decode, 1));

  // Best of three each, alternating, so neither meets only warm caches.
  if (const vellum::Icon* icon = context.default_window_icon ? &*context.default_window_icon : nullptr) {
    RealizeCost bare{1e9, 1e9}, with_icon{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
      const RealizeCost b = realize_cost(nullptr), w = realize_cost(icon);
      bare = {std::min(bare.client_us, b.client_us), std::min(bare.server_us, b.server_us)};
      with_icon = {std::min(with_icon.client_us, w.client_us), std::min(with_icon.server_us, w.server_us)};
    }
    run.marks.note("icon_client_us", fixed(with_icon.client_us - bare.client_us, 0));
    run.marks.note("icon_server_us", fixed(with_icon.server_us - bare.server_us, 0));
  }

  // The query itself runs on a thread of its own; this is what the main thread pays.
  run.marks.note("theme_us", fixed(time_us([] { vellum::follow_desktop_theme(); }), 1));

  // A fresh folder beside the real one, as a first start makes it; removed
  // again so a kept data home stays as the program left it.
  const std::string probe_root = vellum::app_data_dir(context.config.identifier) + "-probe-" + std::to_string(getpid());
  run.marks.note("datadir_us", fixed(time_us([&] {
                   if (!vellum::ensure_dir(probe_root + "/data")) std::fputs("startup: cannot make a folder\n", stderr);
                 }), 1));
  std::error_code ignored;
  std::filesystem::remove_all(probe_root, ignored);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) run->marks.mark("committed");
  if (event != WEBKIT_LOAD_FINISHED) return;
  run->marks.mark("finished");
  run->marks.measure_memory();
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || std::strcmp(uri, kLauncherUrl) != 0) {
    std::fprintf(stderr, "startup: finished loading %s, not the launcher page\n", uri ? uri : "nothing");
    std::_Exit(1);
  }
  time_parts(*run);
  run->marks.print();
  // As the program does: leave the web engine's processes and GTK to the kernel.
  std::_Exit(0);
}

}  // namespace

int main() {
  Run run;
  run.marks.mark("main");

  vellum::Builder builder;
  builder.set_command_handler(norvane::bridge::dispatch_command);
  run.marks.mark("builder");
  vellum::AssetTable assets = norvane::shell::embedded_assets();
  run.marks.mark("assets");
  vellum::AppContext context = norvane::shell::inner(std::move(assets), norvane::shell::build_context);
  run.marks.mark("context");
  auto built = builder.build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "startup: build failed: %s\n", built.error().message.c_str());
    return 1;
  }
  run.app = std::move(built.value());
  run.marks.mark("build");
  if (auto opened = run.app->open_windows(); !opened) {
    std::fprintf(stderr, "startup: cannot open the windows: %s\n", opened.error().message.c_str());
    return 1;
  }
  run.marks.mark("windows");

  WebKitWebView* view = run.app->webview("main");
  if (!view) {
    std::fputs("startup: no main web view\n", stderr);
    return 1;
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  exit_on_load_failure(GTK_WIDGET(view));
  g_timeout_add(kGiveUpMs, [](gpointer) -> gboolean {
    std::fputs("startup: the launcher page did not finish loading in time\n", stderr);
    std::_Exit(1);
  }, nullptr);
  run.app->run();
  return 1;
}
