// The real program binary: its window as the X server sees it, how it ends,
// and every fatal start-up stop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "process.hpp"
#include "web.hpp"
#include "x11.hpp"

namespace {

using testing_support::Process;
using Env = std::map<std::string, std::optional<std::string>>;

// The bytes E2 80 94 are the UTF-8 form of the long dash. windows_titled compares whole titles
// byte for byte, so any change to the program's window title has to be repeated here.
constexpr const char* kTitle = "Norvane Drive \xE2\x80\x94 Keystead E2EE Vault";

// For conditions outside this process: look again every few milliseconds.
bool poll_until(const std::function<bool()>& pred, int timeout_ms) {
  // Time is counted in sleeps of 20 ms, not read from a clock: 30000 means at most 1500 sleeps,
  // and whatever pred itself costs comes on top.
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (pred()) return true;
    usleep(20000);
  }
  // One last look after the final sleep; it also means pred is asked once even with a timeout of
  // 0.
  return pred();
}

// Removing LD_PRELOAD keeps a library preloaded into the test run from reaching the program; the
// thread test below puts its own value in that place.
Env base_env(const std::string& data_home) {
  return {{"XDG_DATA_HOME", data_home}, {"LD_PRELOAD", std::nullopt}};
}

class ProgramWindow : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ProgramWindow, OpensOnceAndClosingItExitsZero) {
  testing_support::TempDir home;
  testing_support::X11Display x(std::getenv("DISPLAY"));
  ASSERT_NE(x.get(), nullptr);
  Process program(NORVANE_PROGRAM, GetParam(), base_env(home.path()));
  std::vector<Window> found;
  ASSERT_TRUE(poll_until([&] {
    // GTK sets the title first, the size hints and the icon a moment later.
    found = x.windows_titled(kTitle);
    const bool settled = !found.empty() && (x.size_hints(found[0]).flags & PMinSize) &&
                         !x.icon_sizes(found[0]).empty();
    // A program that has already ended also ends the wait, so an early stop is reported below with
    // its stderr instead of after 30 seconds.
    return settled || !program.running();
  }, 30000));
  ASSERT_EQ(found.size(), 1u) << program.stderr_text();
  const Window w = found[0];

  int width = 0, height = 0;
  x.size_of(w, &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 820);
  const XSizeHints hints = x.size_hints(w);
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 960);
  EXPECT_EQ(hints.min_height, 640);
  EXPECT_FALSE(hints.flags & PMaxSize);
  auto icons = x.icon_sizes(w);
  EXPECT_NE(std::find(icons.begin(), icons.end(), std::pair<long, long>(512, 512)), icons.end());

  // The request has to come before wait: nothing else in this test asks the program to end.
  x.send_delete(w);
  ASSERT_TRUE(program.wait(30000));
  EXPECT_EQ(program.exit_status(), 0);
  EXPECT_EQ(program.stderr_text(), "");
}

// Both argument lists must give the same window and the same exit, which shows that arguments are
// ignored: honouring --display=:999, for instance, would lead to another X server.
INSTANTIATE_TEST_SUITE_P(Arguments, ProgramWindow,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--help", "--display=:999", "-v", "x"}));

struct FatalCase {
  const char* name;
  const char* message;
};

// The message may stand anywhere in stderr, so callers pass just the fixed part, up to the colon
// before the variable reason. A failed ASSERT leaves this helper but not the calling test.
void expect_fatal(Process& program, const std::string& message) {
  ASSERT_TRUE(program.wait(30000));
  EXPECT_EQ(program.exit_status(), 101);
  EXPECT_NE(program.stderr_text().find(message), std::string::npos) << program.stderr_text();
}

TEST(ProgramStops, WithoutADisplay) {
  testing_support::TempDir home;
  Env env = base_env(home.path());
  // Both variables go, since GTK can come up on either X11 or Wayland.
  env["DISPLAY"] = std::nullopt;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  Process program(NORVANE_PROGRAM, {}, env);
  expect_fatal(program, "Failed to initialize gtk backend!: ");
}

TEST(ProgramStops, WhenTheDataDirectoryCannotBeCreated) {
  testing_support::TempDir home;
  // The data home is placed below a regular file, so creating it fails with ENOTDIR, which is 20
  // on Linux.
  const std::string file = home.path() + "/a-file";
  std::ofstream(file) << "in the way";
  Process program(NORVANE_PROGRAM, {}, {{"XDG_DATA_HOME", file + "/share"}});
  expect_fatal(program, "Failed to setup app: ");
  EXPECT_NE(program.stderr_text().find("Not a directory (os error 20)"), std::string::npos);
}

TEST(ProgramStops, WhenTheConfigurationThreadCannotStart) {
  testing_support::TempDir home;
  testing_support::X11Display x(std::getenv("DISPLAY"));
  Env env = base_env(home.path());
  // This replaces the removal from base_env. The code 11 looked for below is EAGAIN on Linux, the
  // error pthread_create gives when resources for a thread are lacking.
  env["LD_PRELOAD"] = FAIL_THREAD_LIBRARY;
  Process program(NORVANE_PROGRAM, {}, env);
  expect_fatal(program, "unable to create thread with 8MiB stack: ");
  EXPECT_NE(program.stderr_text().find("code: 11"), std::string::npos) << program.stderr_text();
  // It stopped before GTK came up, so no window was ever made.
  EXPECT_TRUE(x.windows_titled(kTitle).empty());
  EXPECT_EQ(program.stderr_text().find("gtk"), std::string::npos);
}

}  // namespace
