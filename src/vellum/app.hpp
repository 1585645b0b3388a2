#pragma once
// A built application: GTK, the web context with our schemes, its windows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "vellum/channel.hpp"
#include "vellum/command.hpp"
#include "vellum/context.hpp"
#include "vellum/events.hpp"
#include "vellum/gobject.hpp"
#include "vellum/ipc.hpp"

namespace vellum {

class App {
 public:
  // GTK must be initialised already.
  static norvane::Result<std::unique_ptr<App>> create(AppContext context, std::string bridge_key,
                                                      std::string bridge_script, CommandHandler handler);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the windows the configuration marks for creation at start.
  norvane::Result<void> open_windows();
  // Runs the main loop until the last window is gone.
  void run();

  GtkWindow* window(std::string_view label) const;
  WebKitWebView* webview(std::string_view label) const;
  std::size_t window_count() const { return windows_.size(); }
  AppHandle handle() const { return AppHandle(events_); }
  ChannelStore& channels() { return channels_; }
  const AppContext& context() const { return context_; }

 private:
  struct Window {
    std::string label;
    GtkWindow* window;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view;
  };
  App(AppContext context, std::string bridge_key, std::string bridge_script, CommandHandler handler);
  norvane::Result<void> init_web_context();
  void serve_asset(WebKitURISchemeRequest* request) const;
  std::pair<std::string, std::string> labels_of(WebKitWebView* view) const;
  norvane::Result<void> open_window(const WindowConfig& config);
  void window_gone(GtkWidget* widget);

  AppContext context_;
  std::string bridge_script_;
  IpcEnv ipc_;
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  ChannelStore channels_;
  GRef<GtkApplication> gtk_app_;
  GRef<WebKitWebContext> web_context_;
  GRef<WebKitUserContentManager> content_;
  std::vector<Window> windows_;
  bool running_ = false;
};

}  // namespace vellum
