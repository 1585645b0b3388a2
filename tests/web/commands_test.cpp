// The program's two commands, end to end from real pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "web.hpp"

namespace {

using testing_support::kLauncherUrl;
using testing_support::run_js;
using testing_support::wait_for_page;
using vellum::Json;

using testing_support::kInfo;

// A missing path answers false like a plain file does, so one helper can show both that a command
// made a folder and that a refused one did not.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Dumping the path as JSON gives a quoted, escaped JavaScript literal: /tmp/a goes into the script
// as "/tmp/a", and a quote in the path cannot end the string early.
std::string watch_js(const std::string& folder) {
  return "return await window.vellum.invoke('watch_sync_folder', {folderPath: " + Json(folder).dump() + "});";
}

TEST(Commands, AnswerTheLauncherPage) {
  testing_support::TestApp t;
  testing_support::TempDir root;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));

  // The reply's bytes, as the page receives them.
  auto raw = run_js(t.view(),
                    "const r = await fetch('vellum-ipc://localhost/get_desktop_info', {method: 'POST',"
                    " headers: {'Content-Type': 'application/json', 'X-Vellum-Key': " +
                        Json(t.bridge_key()).dump() + "}, body: '{\"ignored\": true}'});"
                        "return [r.status, r.headers.get('Content-Type'), await r.text()];");
  EXPECT_EQ(raw.value, Json::array({200, "application/json", kInfo}));
  // Stringifying in the page keeps the order of the keys, so this compares the exact text, not
  // just equal fields.
  auto info = run_js(t.view(), "return JSON.stringify(await window.vellum.invoke('get_desktop_info'));");
  EXPECT_EQ(info.value, kInfo);

  // The test makes neither vault nor sync, so the command has to create both levels.
  const std::string folder = root.path() + "/vault/sync";
  auto watched = run_js(t.view(), watch_js(folder));
  EXPECT_TRUE(watched.ok);
  EXPECT_EQ(watched.value, "Watching " + folder);
  EXPECT_TRUE(is_dir(folder));

  auto refused = run_js(t.view(), "return await window.vellum.invoke('watch_sync_folder', {folderPath: 5});");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "invalid args `folderPath` for command `watch_sync_folder`: invalid type: integer `5`, expected a string");
}

TEST(Commands, AreRefusedToARemotePage) {
  testing_support::TestApp t;
  testing_support::TempDir root;
  testing_support::PageServer server;
  ASSERT_TRUE(testing_support::show_remote_page(t.view(), server));

  EXPECT_EQ(run_js(t.view(), "return await window.vellum.invoke('get_desktop_info');").value,
            "Command get_desktop_info not allowed by ACL");
  const std::string folder = root.path() + "/never";
  EXPECT_EQ(run_js(t.view(), watch_js(folder)).value, "Command watch_sync_folder not allowed by ACL");
  // The error text alone would not prove that the command never ran; the absent folder shows it
  // had no effect.
  EXPECT_FALSE(is_dir(folder));
}

TEST(Commands, AFileWrittenReachesAListeningPage) {
  // Listening needs this extra grant for the main window; without it the listen call below would
  // be refused.
  testing_support::TestApp t({.grants = [](vellum::GrantTable& grants) {
    grants.allowed_commands["plugin:event|listen"].push_back({.windows = {"main"}});
  }});
  testing_support::TempDir root;
  ASSERT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  // Awaiting listen before the watch starts means no change can be reported ahead of the listener.
  ASSERT_TRUE(run_js(t.view(),
                     "window.changed = [];"
                     "await window.vellum.listen('sync-file-changed', e => window.changed.push(e.payload));"
                     "return true;").ok);
  const std::string folder = root.path() + "/sync";
  ASSERT_EQ(run_js(t.view(), watch_js(folder)).value, "Watching " + folder);

  // The temporary stream closes at the end of the statement, so the text is on its way to the file
  // before polling starts.
  std::ofstream(folder + "/notes.txt") << "hello";
  // Looks for the path anywhere in the list, since creating and writing one file may report it
  // more than once.
  ASSERT_TRUE(testing_support::spin_until([&] {
    return run_js(t.view(), "return window.changed.includes(" + Json(folder + "/notes.txt").dump() + ");").value ==
           true;
  }));
}

}  // namespace
