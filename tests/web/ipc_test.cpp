// Which page may call what: the permission check seen from real pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "bridge/dispatch.hpp"
#include "web.hpp"

namespace {

using testing_support::kLauncherUrl;
using testing_support::run_js;
using testing_support::wait_for_page;
using vellum::Json;

using testing_support::kInfo;

// The program's dispatcher, noting every name that reaches it.
struct Recorder {
  // Filled in order of arrival, including names that norvane::bridge::dispatch_command goes on to
  // refuse, so an entry means "reached the handler", not "succeeded".
  std::vector<std::string> names;
  // The handler captures this, so the Recorder has to outlive the app built from these options.
  // The tests declare it before the TestApp, which makes it the later of the two to be destroyed.
  testing_support::AppOptions options() {
    return {.handler = [this](vellum::CommandRequest request) {
      // The name is copied before the request is moved into the dispatcher; after the move it
      // could no longer be relied on.
      names.push_back(request.name);
      return norvane::bridge::dispatch_command(std::move(request));
    }};
  }
};

// The name is quoted through Json, while args is pasted in as JavaScript source, so {id: 424242}
// works without quoted keys. invoke_js("get_desktop_info") gives: return await
// window.vellum.invoke("get_desktop_info", {});
std::string invoke_js(const std::string& name, const std::string& args = "{}") {
  return "return await window.vellum.invoke(" + Json(name).dump() + ", " + args + ");";
}

// One call and what it should give from the launcher page and from a remote page. Both table tests
// walk the same rows, so a new row needs both answers.
struct Row {
  const char* name;
  const char* args;
  bool local_ok;
  const char* local;   // the reply, or the refusal text
  bool remote_ok;
  const char* remote;
  // Separate from local_ok: another_command is admitted and reaches the handler, yet still fails
  // as not found. There is no remote twin, because the remote test expects no row to reach the
  // handler.
  bool reaches_handler_locally;
};

// The refusal text shows how far a call got: "not allowed by ACL" means it stopped before the
// handler, "not found" means it was let through. The two spellings of plugin:event|listen pin down
// that the prefix is case-sensitive, since only the capitalised one reaches the handler. The empty
// name leaves two spaces in its message.
const Row kRows[] = {
    {"get_desktop_info", "{}", true, kInfo, false, "Command get_desktop_info not allowed by ACL", true},
    {"another_command", "{}", false, "Command another_command not found", false,
     "Command another_command not allowed by ACL", true},
    {"plugin:event|listen", R"({event: "sync-file-changed", handler: 1})", false,
     "Command plugin:event|listen not allowed by ACL", false, "Command plugin:event|listen not allowed by ACL", false},
    {"plugin:nothing|here", "{}", false, "Command plugin:nothing|here not allowed by ACL", false,
     "Command plugin:nothing|here not allowed by ACL", false},
    {"Plugin:event|listen", "{}", false, "Command Plugin:event|listen not found", false,
     "Command Plugin:event|listen not allowed by ACL", true},
    {"", "{}", false, "Command  not found", false, "Command  not allowed by ACL", true},
    // Admitted from everywhere: the channel plugin answers for itself.
    {"plugin:vellum-channel|fetch", "{id: 424242}", false, "no parked reply with id 424242", false,
     "no parked reply with id 424242", false},
};

// With ok set, expected is JSON text and is parsed, so spacing and key order in the literal don't
// matter. For a refusal it is compared as a plain string.
void expect_reply(const testing_support::JsOutcome& got, bool ok, const char* expected) {
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.ok, ok) << got.value.dump();
  const Json want = ok ? Json::parse(expected) : Json(expected);
  EXPECT_EQ(got.value, want);
}

TEST(PermissionCheck, DecisionTableFromTheLauncherPage) {
  Recorder seen;
  testing_support::TestApp t(seen.options());
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string("command '") + row.name + "'");
    // The recorder keeps growing over the table, so a row is judged by the difference it makes: 0
    // or 1.
    const std::size_t before = seen.names.size();
    expect_reply(run_js(t.view(), invoke_js(row.name, row.args)), row.local_ok, row.local);
    EXPECT_EQ(seen.names.size() - before, row.reaches_handler_locally ? 1u : 0u);
  }
}

TEST(PermissionCheck, DecisionTableFromARemotePage) {
  Recorder seen;
  testing_support::TestApp t(seen.options());
  testing_support::PageServer server;
  ASSERT_TRUE(testing_support::show_remote_page(t.view(), server));
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::string("command '") + row.name + "'");
    expect_reply(run_js(t.view(), invoke_js(row.name, row.args)), row.remote_ok, row.remote);
  }
  // One check after the loop is enough here, as a single recorded name from whichever row would
  // fail it.
  EXPECT_TRUE(seen.names.empty());
}

TEST(PermissionCheck, ChannelHandsOutAParkedReplyOnce) {
  testing_support::TestApp t;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // Parked straight into the app's channel store, so the test needs no command with a large reply.
  const auto id = t.app().channels().park({R"({"big":[1,2,3]})", true});
  // The same script runs twice, so the only difference between the two outcomes is that the first
  // fetch took the reply.
  const std::string fetch = invoke_js("plugin:vellum-channel|fetch", "{id: " + std::to_string(id) + "}");
  expect_reply(run_js(t.view(), fetch), true, R"({"big":[1,2,3]})");
  expect_reply(run_js(t.view(), fetch), false, ("no parked reply with id " + std::to_string(id)).c_str());
}

// A request made by hand, outside the bridge.
std::string raw_call(const std::string& fetch_fn, const std::string& key, const std::string& mode = "cors") {
  // A failed fetch is caught and returned as text, so the script itself succeeds either way and
  // callers must look at the value. fetch_fn is pasted as source, which lets a test pass a frame's
  // own w.fetch.
  return "try { const r = await " + fetch_fn +
         "('vellum-ipc://localhost/get_desktop_info', {method: 'POST', mode: '" + mode +
         "', headers: {'Content-Type': 'application/json', 'X-Vellum-Key': " + Json(key).dump() +
         "}, body: '{}'}); return {status: r.status, type: r.type, body: await r.text()}; }"
         " catch (e) { return 'failed: ' + e.name; }";
}

// Captures what this process writes to standard error while it lives.
class StderrCapture {
 public:
  // The real descriptor is saved before dup2 overwrites it, and the flush sends text already
  // buffered to the old target. Working on the descriptor also catches writes that bypass stdio.
  StderrCapture() : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    FILE* f = std::fopen(path_.c_str(), "w+");
    dup2(fileno(f), STDERR_FILENO);
    // Descriptor 2 now keeps the file open by itself, so the FILE can go.
    std::fclose(f);
  }
  // Reads through a separate stream, leaving the write position alone, so it can be called
  // repeatedly and gives everything captured so far.
  std::string text() {
    std::fflush(stderr);
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ~StderrCapture() {
    // Flushed while the redirection still holds; otherwise buffered text would end up on the real
    // standard error.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::remove(path_.c_str());
  }

 private:
  std::string path_ = "/tmp/norvane-stderr-" + std::to_string(getpid());
  int saved_;
};

TEST(BridgeKey, AWrongOrMissingKeyGetsNoReplyAndRunsNothing) {
  Recorder seen;
  testing_support::TestApp t(seen.options());
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  StderrCapture captured;
  std::string wrong = t.bridge_key();
  // Changes exactly one character and keeps the length: a leading 'a' becomes 'b', anything else
  // becomes 'a', so the result can't equal the real key.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  for (const std::string& key : {wrong, std::string(), std::string("short")}) {
    auto got = run_js(t.view(), raw_call("fetch", key));
    // A TypeError is how fetch reports a network error, so the page gets no status or body to
    // learn from.
    EXPECT_EQ(got.value, "failed: TypeError") << got.value.dump();
  }
  EXPECT_TRUE(seen.names.empty());
  const std::string log = captured.text();
  // The refusal has to be logged, but neither the real key nor the one presented may appear in the
  // log.
  EXPECT_NE(log.find("bridge key"), std::string::npos) << log;
  EXPECT_EQ(log.find(t.bridge_key()), std::string::npos);
  EXPECT_EQ(log.find(wrong), std::string::npos);
  // The right key by hand, for contrast: answered.
  auto right = run_js(t.view(), raw_call("fetch", t.bridge_key()));
  // Compared as text, unlike in expect_reply, because raw_call returns the unparsed body.
  EXPECT_EQ(right.value["body"], kInfo);
  EXPECT_EQ(seen.names.size(), 1u);
}

TEST(BridgeKey, AFrameGetsNoBridgeAndCannotCallByHand) {
  Recorder seen;
  testing_support::TestApp t(seen.options());
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // The handler is attached before src is set, so the load event can't be missed. raw_call's
  // script has return statements of its own, hence the async function around it, whose result
  // becomes call. Using w.fetch makes the request come from the frame.
  auto got = run_js(t.view(),
                    "const f = document.createElement('iframe');"
                    "await new Promise(r => { f.onload = r; f.src = 'vellum://localhost/frame.html';"
                    " document.body.appendChild(f); });"
                    "const w = f.contentWindow;"
                    "const bridge = typeof w.vellum;" +
                        std::string("const call = await (async () => {") + raw_call("w.fetch", "0123456789abcdef0123456789abcdef") +
                        "})(); return [bridge, call];");
  EXPECT_EQ(got.value, Json::parse(R"(["undefined", "failed: TypeError"])")) << got.value.dump();
  EXPECT_TRUE(seen.names.empty());
}

TEST(PageClass, ComesFromTheOriginNotFromWhereTheViewIsGoing) {
  Recorder seen;
  testing_support::TestApp t(seen.options());
  testing_support::PageServer server;
  ASSERT_TRUE(testing_support::show_remote_page(t.view(), server));

  // Sent while the page is on its way to the application origin.
  run_js(t.view(), "const p = window.vellum.invoke('get_desktop_info');"
                   "location.href = 'vellum://localhost/index.html'; return await p;");
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // Requests are handled in order: once this one is answered, the one above was judged.
  auto local = run_js(t.view(), invoke_js("get_desktop_info"));
  EXPECT_TRUE(local.ok);
  // Exactly one entry, from the second call. Had the first been judged by its destination, there
  // would be two.
  EXPECT_EQ(seen.names, std::vector<std::string>{"get_desktop_info"});
}

TEST(PageClass, ARemoteNoCorsRequestRunsNothing) {
  Recorder seen;
  testing_support::TestApp t(seen.options());
  testing_support::PageServer server;
  ASSERT_TRUE(testing_support::show_remote_page(t.view(), server));
  // Even holding the key, a no-cors request loses its custom header.
  run_js(t.view(), raw_call("fetch", t.bridge_key(), "no-cors"));
  // Doubles as a barrier: once it is answered, the no-cors request sent before it has been dealt
  // with, and the empty recorder below means something.
  auto after = run_js(t.view(), invoke_js("get_desktop_info"));
  EXPECT_EQ(after.value, "Command get_desktop_info not allowed by ACL");
  EXPECT_TRUE(seen.names.empty());
}

}  // namespace
