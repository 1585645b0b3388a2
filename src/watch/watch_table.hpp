#pragma once
// Which folder each watch descriptor stands for, and the other way round. Not
// thread-safe: the watcher's reader thread is its only user.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace norvane::watch {

class WatchTable {
 public:
  struct Info {
    int wd;
    bool root;  // asked for by watch(): its own move and deletion are reported
  };
  using ByPath = std::map<std::string, Info, std::less<>>;

  // inotify is the instance the descriptors belong to; the table does not own it.
  explicit WatchTable(int inotify) : inotify_(inotify) {}
  int inotify() const { return inotify_; }

  // The folder watched under wd, or nullptr.
  const ByPath::value_type* find(int wd) const {
    const auto found = by_wd_.find(wd);
    return found == by_wd_.end() ? nullptr : &*found->second;
  }

  bool contains(const std::string& path) const { return by_path_.count(path) != 0; }

  // Answers false when wd is already known: that folder is watched and walked.
  bool remember(int wd, const std::string& path, bool root);

  void forget(int wd) {
    const auto found = by_wd_.find(wd);
    if (found == by_wd_.end()) return;
    by_path_.erase(found->second);
    by_wd_.erase(found);
  }

  // Stops watching path and everything whose path lies below it. The kernel may
  // have dropped some already (a deleted folder); their remove call fails harmlessly.
  void drop_tree(std::string_view path);

 private:
  int inotify_;
  ByPath by_path_;
  std::unordered_map<int, ByPath::iterator> by_wd_;
};

}  // namespace norvane::watch
