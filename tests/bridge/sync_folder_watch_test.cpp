// watch_sync_folder end to end below our layer: real inotify in temporary
// folders, answers and sync-file-changed events as a page would get them.
// The watcher's own tests go through every kind of change; here only the
// road from a file written to the event sent.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bridge/dispatch.hpp"
#include "recorders.hpp"
#include "temp_folder.hpp"

namespace bridge_test {
namespace {

// Asks for a watch of folder_path and waits for the answer.
std::optional<Answer> watch(const Call& call, const std::string& folder_path) {
  auto request = call.request("watch_sync_folder", folder_args(folder_path));
  if (!norvane::bridge::dispatch_command(std::move(request))) return std::nullopt;
  return call.replies->wait();
}

Answer watching(const std::string& folder_path) {
  return resolved(vellum::Json("Watching " + folder_path));
}

void write_file(const std::string& path) { std::ofstream(path) << "data"; }

TEST(SyncFolderWatch, WrittenFileIsReportedWithItsAbsolutePath) {
  TempFolder temp;
  const std::string folder = temp / "sync";
  Call call;
  ASSERT_EQ(watch(call, folder), watching(folder));

  write_file(folder + "/f");

  // The JSON text of the absolute path, exactly.
  EXPECT_TRUE(call.events->wait_for({"sync-file-changed", "\"" + folder + "/f\""}));
}

TEST(SyncFolderWatch, NameThatIsNotUtf8ArrivesWithReplacementCharacter) {
  TempFolder temp;
  Call call;
  ASSERT_EQ(watch(call, temp.path()), watching(temp.path()));

  write_file(temp / "caf\xE9.txt");

  EXPECT_TRUE(call.events->wait_for(changed(temp / "caf\xEF\xBF\xBD.txt")));
}

TEST(SyncFolderWatch, EmptyPathWatchesTheWorkingDirectory) {
  TempFolder temp;
  ScopedWorkingDirectory inside(temp.path());
  Call call;
  ASSERT_EQ(watch(call, ""), watching(""));

  write_file("f");

  EXPECT_TRUE(call.events->wait_for(changed(working_directory() + "/f")));
}

TEST(SyncFolderWatch, RelativePathIsAnsweredAsSentAndReportedAbsolute) {
  TempFolder temp;
  ScopedWorkingDirectory inside(temp.path());
  Call call;
  ASSERT_EQ(watch(call, "rel/sub"), watching("rel/sub"));

  write_file("rel/sub/f");

  EXPECT_TRUE(call.events->wait_for(changed(working_directory() + "/rel/sub/f")));
}

TEST(SyncFolderWatch, TheSameFolderWatchedTwiceReportsEveryChangeTwice) {
  TempFolder temp;
  Call first, second;
  second.events = first.events;  // both watchers talk to the same pages
  ASSERT_EQ(watch(first, temp.path()), watching(temp.path()));
  ASSERT_EQ(watch(second, temp.path()), watching(temp.path()));

  // A new empty folder is one event per watcher; the marker after it tells
  // when both watchers have passed it.
  std::filesystem::create_directory(temp / "d");
  std::filesystem::create_directory(temp / "marker");
  ASSERT_TRUE(first.events->wait_for(changed(temp / "marker"), 2));
  const auto all = first.events->emitted();
  auto count = [&](const std::string& path) { return std::count(all.begin(), all.end(), changed(path)); };
  EXPECT_EQ(count(temp / "marker"), 2);
  EXPECT_EQ(count(temp / "d"), 2);
}

std::size_t entries_in(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

std::size_t inotify_instances() {
  std::size_t count = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(fd.path(), ec) == "anon_inode:inotify") ++count;
  }
  return count;
}

// Nothing tells us when a detached thread is gone; poll its count, bounded.
bool threads_back_to(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (entries_in("/proc/self/task") > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(SyncFolderWatch, FolderThatCannotBeWatchedIsRejectedAndLeavesNothingRunning) {
  // A relative path that fits PATH_MAX but does not once joined to the
  // working directory: it can be created, yet never watched.
  TempFolder temp;
  ScopedWorkingDirectory inside(temp.path());
  std::string relative;
  while (relative.size() < 4090) {
    relative += std::string(std::min<std::size_t>(200, 4090 - relative.size()), 'n');
    if (relative.size() < 4090) relative += '/';
  }
  ASSERT_GT(working_directory().size() + 1 + relative.size(), std::size_t{PATH_MAX - 1});
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t instances = inotify_instances();
  Call call;

  const auto answer = watch(call, relative);

  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->ok);
  EXPECT_NE(answer->json.find("File name too long (os error 36)"), std::string::npos)
      << answer->json;
  // Released before the answer was sent.
  EXPECT_EQ(inotify_instances(), instances);
  EXPECT_TRUE(threads_back_to(threads));
}

// Lowers the address-space limit so that no thread stack fits, for the
// life of the object.
class NoRoomForThreads {
 public:
  NoRoomForThreads() {
    ::getrlimit(RLIMIT_AS, &previous_);
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    rlimit tight = previous_;
    tight.rlim_cur = in_use + 1024 * 1024;  // room for small allocations, not for a 2 MiB stack
    ::setrlimit(RLIMIT_AS, &tight);
  }
  ~NoRoomForThreads() { ::setrlimit(RLIMIT_AS, &previous_); }
  NoRoomForThreads(const NoRoomForThreads&) = delete;
  NoRoomForThreads& operator=(const NoRoomForThreads&) = delete;

 private:
  rlimit previous_{};
};

// Runs in a child process of its own; exits 0 only when the call was
// rejected and the process went on, printing the rejection for the parent.
[[noreturn]] void watch_without_room_for_a_thread() {
  int status = 1;
  {
    TempFolder temp;
    Call call;
    const auto request = call.request("watch_sync_folder", folder_args(temp / "sync"));
    bool taken = false;
    {
      NoRoomForThreads limit;
      taken = norvane::bridge::dispatch_command(request);
    }
    const auto answers = call.replies->answers();
    if (taken && answers.size() == 1 && !answers.front().ok) status = 0;
    for (const auto& a : answers) std::fprintf(stderr, "answer: %s\n", a.json.c_str());
  }
  std::fflush(stderr);
  std::_Exit(status);
}

TEST(SyncFolderWatchDeathTest, ThreadThatCannotStartIsRejectedAndTheProcessGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(watch_without_room_for_a_thread(), testing::ExitedWithCode(0),
              "answer: \"Resource temporarily unavailable \\(os error 11\\)\"");
}

}  // namespace
}  // namespace bridge_test
