#pragma once
// Running work on the main loop from any thread.
#include <glib.h>

#include <functional>
#include <utility>

namespace vellum {

// Runs fn on the default main context: at once when called there, otherwise
// as soon as the main loop gets to it. The closure is freed even if it never runs.
inline void run_on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vellum
