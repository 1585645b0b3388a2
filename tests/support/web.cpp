/*
 * Gives tests a temporary folder, script calls into a page, a local HTTP server and a complete
 * application with its windows open. Page calls, page loads and server requests advance while
 * spin_until iterates the default main loop, so a test has to wait through these helpers rather
 * than sleep. Script results travel as JSON text: run_js wraps the body, call_page_function
 * returns the string, and run_js parses it into a JsOutcome. TestApp fixes the data folder first,
 * then builds the context, the application and its windows in that order.
 */
#include "web.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "bridge/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/embedded.hpp"
#include "shell/manifests.hpp"
#include "vellum/builder.hpp"

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char tmpl[] = "/tmp/norvane-test-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which matters in a destructor; a
  // folder that can't be fully removed is left behind.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// call_page_function accepts only a string, so the wrapper turns both outcomes into one: "return 1
// + 1" answers {"ok":2} and a thrown Error("x") answers {"error":"Error: x"}. An undefined result
// becomes null, because JSON.stringify would drop the ok key and the success would be read as a
// throw.
JsOutcome run_js(WebKitWebView* view, const std::string& body, int timeout_ms) {
  const std::string wrapped =
      "try { const value = await (async () => {" + body +
      "})(); return JSON.stringify({ok: value === undefined ? null : value}); }"
      " catch (e) { return JSON.stringify({error: e instanceof Error ? String(e) : e}); }";
  auto answer = call_page_function(view, wrapped, timeout_ms);
  JsOutcome outcome;
  if (!answer.done) {
    outcome.timed_out = answer.failure == "timed out";
    outcome.value = "script failed: " + answer.failure;
    return outcome;
  }
  vellum::Json parsed = vellum::Json::parse(answer.text);
  outcome.ok = parsed.contains("ok");
  outcome.value = outcome.ok ? parsed["ok"] : parsed["error"];
  return outcome;
}

bool wait_for_page(WebKitWebView* view, const std::string& prefix, int timeout_ms) {
  return spin_until(
      [&] {
        const char* uri = webkit_web_view_get_uri(view);
        // The address test keeps a previous page that is no longer loading from counting as the
        // new one. rfind from position 0 matches at the start only, and the address can be null
        // before anything was loaded.
        return !webkit_web_view_is_loading(view) && uri && std::string(uri).rfind(prefix, 0) == 0;
      },
      timeout_ms);
}

// Port 0 lets the system pick a free port, which is then read back from the server's own address
// for url(). The handler is given this, so the object must stay where it was constructed.
PageServer::PageServer() : server_(vellum::GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr))) {
  soup_server_add_handler(server_.get(), nullptr, &PageServer::handle, this, nullptr);
  vellum::GErrorOut error;
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, error.out()))
    ADD_FAILURE() << "cannot listen: " << error.message();
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

void PageServer::add(const std::string& path, std::string html) { pages_[path] = std::move(html); }

std::string PageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int PageServer::hits(const std::string& path) const {
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void PageServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  auto* server = static_cast<PageServer*>(self);
  // Counted before the lookup, so requests answered with 404 show up in hits() too.
  ++server->hits_[path];
  auto it = server->pages_.find(path);
  if (it == server->pages_.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    return;
  }
  // The body is copied into the response, so replacing the page through add() can't change an
  // answer already under way.
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, it->second.data(), it->second.size());
  soup_server_message_set_status(msg, 200, nullptr);
}

bool show_remote_page(WebKitWebView* view, PageServer& server) {
  // The page has to exist before the load starts, or the request would get a 404.
  server.add("/app", "<!doctype html><title>vault</title>");
  webkit_web_view_load_uri(view, server.url("/app").c_str());
  return wait_for_page(view, server.url("/app"));
}

TestApp::TestApp(AppOptions options) {
  if (options.data_home.empty()) {
    temp_ = std::make_unique<TempDir>();
    data_home_ = temp_->path();
  } else {
    data_home_ = options.data_home;
  }
  // Set before the context and application are built so that they see this folder. The variable
  // belongs to the whole process and is not restored afterwards.
  setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  auto context = norvane::shell::build_context(norvane::shell::embedded_assets());
  if (!context) std::abort();
  // The authority is replaced by one with the standard grants plus the test's own; this must
  // happen before the context is moved into the builder.
  if (options.grants) {
    vellum::GrantTable grants = norvane::shell::build_grants();
    options.grants(grants);
    context->authority =
        std::make_unique<vellum::PermissionAuthority>(norvane::shell::build_manifests(), std::move(grants));
  }
  vellum::Builder builder;
  key_ = builder.bridge_key();
  builder.set_command_handler(options.handler ? std::move(options.handler)
                                              : vellum::CommandHandler(norvane::bridge::dispatch_command));
  auto built = builder.build(std::move(*context));
  if (!built) {
    // A constructor can't return an error, so the reason is recorded first and the run then ends.
    ADD_FAILURE() << built.error().message;
    std::abort();
  }
  app_ = std::move(built.value());
  if (auto opened = app_->open_windows(); !opened) {
    ADD_FAILURE() << opened.error().message;
    std::abort();
  }
}

// Members go in reverse order of declaration: app_ is destroyed first and temp_ last, so the
// folder is still there while the application shuts down.
TestApp::~TestApp() = default;

}  // namespace testing_support
