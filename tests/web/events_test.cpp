// Events from any thread to the pages that listen, and only to them.
#include <gtest/gtest.h>

#include <thread>

#include "vellum/main_loop.hpp"
#include "web.hpp"

namespace {

using testing_support::kLauncherUrl;
using testing_support::run_js;
using testing_support::wait_for_page;
using vellum::Json;

void grant_listening(vellum::GrantTable& grants) {
  const vellum::GrantEntry local_main{.windows = {"main"}, .webviews = {"main"}};
  grants.allowed_commands["plugin:event|listen"].push_back(local_main);
  grants.allowed_commands["plugin:event|unlisten"].push_back(local_main);
}

// Emits from a thread of its own, then waits until the main loop has run the
// delivery: anything queued after it has run too.
void emit_from_worker(testing_support::TestApp& t, const std::string& event, const Json& payload) {
  vellum::AppHandle handle = t.app().handle();
  std::thread([handle, event, payload] { handle.emit(event, payload); }).join();
  bool flushed = false;
  vellum::run_on_main([&] { flushed = true; });
  ASSERT_TRUE(testing_support::spin_until([&] { return flushed; }));
}

// Besides the event under test, pages listen for a marker: deliveries keep
// their order, so once the marker is in, everything sent before it was handled.
constexpr const char* kListen =
    "window.got = []; window.marks = 0;"
    "window.stop = await window.vellum.listen('sync-file-changed', e => window.got.push(e));"
    "await window.vellum.listen('marker', () => window.marks++);"
    "return 'listening';";

void wait_for_marker(testing_support::TestApp& t, int count);

void wait_for_marker(testing_support::TestApp& t, int count) {
  emit_from_worker(t, "marker", nullptr);
  ASSERT_TRUE(testing_support::spin_until(
      [&] { return run_js(t.view(), "return window.marks;").value == count; }));
}

TEST(Events, ReachAPageThatListensUnderAGrant) {
  testing_support::TestApp t({.grants = grant_listening});
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  ASSERT_EQ(run_js(t.view(), kListen).value, "listening");

  emit_from_worker(t, "sync-file-changed", "/tmp/a file");
  emit_from_worker(t, "another-event", "not for this page");
  wait_for_marker(t, 1);
  EXPECT_EQ(run_js(t.view(), "return window.got;").value,
            Json::parse(R"([{"event":"sync-file-changed","payload":"/tmp/a file"}])"));

  // After unlisten nothing more arrives.
  ASSERT_TRUE(run_js(t.view(), "await window.stop(); return true;").ok);
  emit_from_worker(t, "sync-file-changed", "/tmp/later");
  wait_for_marker(t, 2);
  EXPECT_EQ(run_js(t.view(), "return window.got.length;").value, 1);
}

TEST(Events, ReachNoPageUnderTheCompiledInGrants) {
  testing_support::TestApp t;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  auto listen = run_js(t.view(), kListen);
  EXPECT_FALSE(listen.ok);
  EXPECT_EQ(listen.value, "Command plugin:event|listen not allowed by ACL");
  emit_from_worker(t, "sync-file-changed", "/tmp/a file");
  EXPECT_EQ(run_js(t.view(), "return window.got.length;").value, 0);
}

TEST(Events, ListenersGoWithThePageThatMadeThem) {
  testing_support::TestApp t({.grants = grant_listening});
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  ASSERT_EQ(run_js(t.view(), kListen).value, "listening");
  webkit_web_view_reload(t.view());
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // The new page numbers its listeners afresh: its first one, for the
  // marker, must not receive what the old page listened for.
  ASSERT_TRUE(run_js(t.view(), "window.got = []; window.marks = 0;"
                               "await window.vellum.listen('marker', e => { window.got.push(e); window.marks++; });"
                               "return true;").ok);
  emit_from_worker(t, "sync-file-changed", "/tmp/a file");
  wait_for_marker(t, 1);
  EXPECT_EQ(run_js(t.view(), "return window.got.map(e => e.event);").value, Json::parse(R"(["marker"])"));
}

}  // namespace
