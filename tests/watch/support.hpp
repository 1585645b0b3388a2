#pragma once
// Helpers shared by the watcher tests: a temporary folder, a handler that
// records what arrives and lets a test wait for it, and a count of the inotify
// watches this process holds (read from /proc, so the kernel's view is checked).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "watch/watcher.hpp"

namespace norvane::watch::testing {

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/norvane-watch-XXXXXX";
    if (::mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Items arrive on the watcher's thread; tests read them on theirs.
class Recorder {
 public:
  Handler handler() {
    return [this](Item item) { push(std::move(item)); };
  }
  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_all();
  }
  // Waits until done(items) holds or the deadline passes; answers done's last value.
  bool wait_for(const std::function<bool(const std::vector<Item>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(items_); });
  }
  std::vector<Item> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Item> items_;
};

// Holds the watcher's thread inside the handler until opened, so that the
// kernel queue fills, or a folder's entries exist before its watch does.
class Gate {
 public:
  // Called from the handler: blocks while the gate is shut.
  void pass() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Answers whether the handler got to the gate in time.
  bool wait_for_arrival(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Opens the gate when it goes out of scope. Made after the Watcher, so that a
  // failed assertion cannot leave the Watcher's destructor waiting on a handler
  // that waits on the gate.
  class Opener {
   public:
    explicit Opener(Gate& gate) : gate_(gate) {}
    ~Opener() { gate_.open(); }
    Opener(const Opener&) = delete;
    Opener& operator=(const Opener&) = delete;

   private:
    Gate& gate_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false;
  bool open_ = false;
};

// Watches held by every inotify instance of this process, or -1 when there is
// no instance at all.
inline int inotify_watch_count() {
  int count = -1;
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return count;
  while (const dirent* entry = ::readdir(fds)) {
    const std::string fd = entry->d_name;
    char target[64] = {};
    const std::string link = "/proc/self/fd/" + fd;
    if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
    if (std::string(target) != "anon_inode:inotify") continue;
    if (count < 0) count = 0;
    std::ifstream info("/proc/self/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);) {
      if (line.rfind("inotify wd:", 0) == 0) ++count;
    }
  }
  ::closedir(fds);
  return count;
}

}  // namespace norvane::watch::testing
