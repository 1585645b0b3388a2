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
  char tmpl[] = "/tmp/norvane-test-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool spin_until(const std::function<bool()>& pred, int timeout_ms) {
  bool expired = false;
  const guint source = g_timeout_add(static_cast<guint>(timeout_ms), [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!pred() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(source);
  return pred();
}

JsOutcome run_js(WebKitWebView* view, const std::string& body, int timeout_ms) {
  const std::string wrapped =
      "try { const value = await (async () => {" + body +
      "})(); return JSON.stringify({ok: value === undefined ? null : value}); }"
      " catch (e) { return JSON.stringify({error: e instanceof Error ? String(e) : e}); }";
  struct State {
    bool done = false;
    std::string text;
    std::string failure;
  } state;
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        vellum::GErrorOut error;
        auto value = vellum::GRef<JSCValue>::adopt(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        if (value && jsc_value_is_string(value.get())) {
          vellum::GCharPtr text(jsc_value_to_string(value.get()));
          s->text = text.get();
        } else {
          s->failure = error ? error.message() : "no string result";
        }
        s->done = true;
      },
      &state);
  JsOutcome outcome;
  if (!spin_until([&] { return state.done; }, timeout_ms)) {
    outcome.timed_out = true;
    // The callback still refers to state: wait it out rather than leave it dangling.
    spin_until([&] { return state.done; }, 60000);
    return outcome;
  }
  if (!state.failure.empty()) {
    outcome.value = "script failed: " + state.failure;
    return outcome;
  }
  vellum::Json parsed = vellum::Json::parse(state.text);
  outcome.ok = parsed.contains("ok");
  outcome.value = outcome.ok ? parsed["ok"] : parsed["error"];
  return outcome;
}

bool wait_for_page(WebKitWebView* view, const std::string& prefix, int timeout_ms) {
  return spin_until(
      [&] {
        const char* uri = webkit_web_view_get_uri(view);
        return !webkit_web_view_is_loading(view) && uri && std::string(uri).rfind(prefix, 0) == 0;
      },
      timeout_ms);
}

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
  ++server->hits_[path];
  auto it = server->pages_.find(path);
  if (it == server->pages_.end()) {
    soup_server_message_set_status(msg, 404, nullptr);
    return;
  }
  soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, it->second.data(), it->second.size());
  soup_server_message_set_status(msg, 200, nullptr);
}

bool show_remote_page(WebKitWebView* view, PageServer& server) {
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
  setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  auto context = norvane::shell::build_context(norvane::shell::embedded_assets());
  if (!context) std::abort();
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
    ADD_FAILURE() << built.error().message;
    std::abort();
  }
  app_ = std::move(built.value());
  if (auto opened = app_->open_windows(); !opened) {
    ADD_FAILURE() << opened.error().message;
    std::abort();
  }
}

TestApp::~TestApp() = default;

}  // namespace testing_support
