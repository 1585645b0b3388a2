#pragma once
// A start-up run whose page fails to load measures nothing: say so and stop.
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

inline void exit_on_load_failure(GtkWidget* view) {
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer) -> gboolean {
                     std::fprintf(stderr, "startup: loading %s failed: %s\n", uri, error->message);
                     std::_Exit(1);
                   }),
                   nullptr);
}
