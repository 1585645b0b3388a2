#pragma once
// Calls an async function in a web view's page and spins the default main
// loop until it answers. Shared by the tests and the benchmarks.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "vellum/gobject.hpp"

namespace testing_support {

struct PageAnswer {
  bool done = false;
  std::string text;     // the function's result, when it returned a string
  std::string failure;  // otherwise what went wrong
};

// Runs the loop until done() holds or the time is up; answers done().
inline bool spin_until(const std::function<bool()>& done, int timeout_ms) {
  bool expired = false;
  const guint source = g_timeout_add(static_cast<guint>(timeout_ms), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(source);
  return done();
}

// The function's body must return a string. Waits at most timeout_ms, then
// for as long as it takes, since the callback refers to the answer.
inline PageAnswer call_page_function(WebKitWebView* view, const std::string& body, int timeout_ms) {
  PageAnswer answer;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* a = static_cast<PageAnswer*>(data);
        vellum::GErrorOut error;
        auto value = vellum::GRef<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        if (value && jsc_value_is_string(value.get())) {
          vellum::GCharPtr text(jsc_value_to_string(value.get()));
          a->text = text.get();
        } else {
          a->failure = error ? error.message() : "no string result";
        }
        a->done = true;
      },
      &answer);
  if (!spin_until([&] { return answer.done; }, timeout_ms)) {
    spin_until([&] { return answer.done; }, 60000);
    if (answer.failure.empty()) answer.failure = "timed out";
    answer.done = false;
  }
  return answer;
}

}  // namespace testing_support
