#pragma once
// Driving the real web view from a test: the main loop, page script, a
// local HTTP server for remote pages, and an application built around them.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "page_call.hpp"
#include "vellum/acl.hpp"
#include "vellum/app.hpp"
#include "vellum/command.hpp"
#include "vellum/gobject.hpp"
#include "vellum/json.hpp"

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the main loop until pred holds or the time is up; answers pred().
inline bool spin_until(const std::function<bool()>& pred) { return spin_until(pred, 15000); }

struct JsOutcome {
  bool ok = false;            // resolved (true) or threw (false)
  vellum::Json value;         // what it resolved with, or what it threw
  bool timed_out = false;
};

// Runs body as an async function in the page's main frame. Whatever it returns
// or throws must be JSON-serialisable; Errors are turned into their text.
JsOutcome run_js(WebKitWebView* view, const std::string& body, int timeout_ms = 15000);

// Waits until the view has finished loading a page whose address starts with prefix.
bool wait_for_page(WebKitWebView* view, const std::string& prefix, int timeout_ms = 15000);

// Remote pages on http://127.0.0.1:<port>.
class PageServer {
 public:
  PageServer();
  void add(const std::string& path, std::string html);
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;

 private:
  static void handle(SoupServer*, SoupServerMessage*, const char* path, GHashTable*, gpointer self);
  vellum::GRef<SoupServer> server_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, int> hits_;
  int port_ = 0;
};

// Loads a plain page of the server into the view: a remote page with the bridge.
bool show_remote_page(WebKitWebView* view, PageServer& server);

struct AppOptions {
  vellum::CommandHandler handler;  // empty: the program's own dispatcher
  std::function<void(vellum::GrantTable&)> grants;  // to add test grants
  std::string data_home;  // empty: a fresh temporary folder
};

// The program's real context, built with our layer as the program builds it.
class TestApp {
 public:
  explicit TestApp(AppOptions options = {});
  ~TestApp();
  vellum::App& app() { return *app_; }
  WebKitWebView* view() { return app_->webview("main"); }
  const std::string& data_home() const { return data_home_; }
  const std::string& bridge_key() const { return key_; }

 private:
  std::unique_ptr<TempDir> temp_;
  std::string data_home_;
  std::string key_;
  std::unique_ptr<vellum::App> app_;
};

inline constexpr const char* kLauncherUrl = "vellum://localhost/index.html";
inline constexpr const char* kInfo =
    R"({"app":"Norvane Drive Desktop","version":"0.1.0","chunk_size_bytes":4194304,"os":"linux"})";

}  // namespace testing_support
