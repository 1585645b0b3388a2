#pragma once
// Running work on the main loop from any thread.
#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace vellum {

// Runs fn on the thread that iterates the default main context: at once when
// called there, otherwise as soon as that loop gets to it. Unlike
// g_main_context_invoke, it never runs fn on the calling thread just because
// the context happens to be free at that moment. The closure is freed even
// if it never runs.
inline void run_on_main(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    fn();
    return;
  }
  struct SourceUnref {
    void operator()(GSource* s) const { g_source_unref(s); }
  };
  std::unique_ptr<GSource, SourceUnref> source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source.get(), main);
}

}  // namespace vellum
