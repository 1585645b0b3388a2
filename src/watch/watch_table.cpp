#include "watch/watch_table.hpp"

#include <sys/inotify.h>

namespace norvane::watch {

bool WatchTable::remember(int wd, const std::string& path, bool root) {
  if (const auto known = by_wd_.find(wd); known != by_wd_.end()) {
    if (root) known->second->second.root = true;
    return false;
  }
  auto [at, inserted] = by_path_.try_emplace(path, Info{wd, root});
  if (!inserted) {
    // The path names another folder than before; the old watch is stale and
    // would report under a path that is no longer its own.
    const int stale = at->second.wd;
    ::inotify_rm_watch(inotify_, stale);
    by_wd_.erase(stale);
    at->second = Info{wd, root};
  }
  by_wd_.emplace(wd, at);
  return true;
}

void WatchTable::drop_tree(std::string_view path) {
  const auto drop = [this](ByPath::iterator at) {
    ::inotify_rm_watch(inotify_, at->second.wd);
    by_wd_.erase(at->second.wd);
    return by_path_.erase(at);
  };
  std::string prefix(path);
  if (prefix.empty() || prefix.back() != '/') {
    if (const auto exact = by_path_.find(prefix); exact != by_path_.end()) drop(exact);
    prefix += '/';
  }
  // Everything that starts with "path/" sorts in ["path/", "path0"): '0' follows '/'.
  std::string end = prefix;
  end.back() = '/' + 1;
  for (auto at = by_path_.lower_bound(prefix); at != by_path_.end() && at->first < end;) {
    at = drop(at);
  }
}

}  // namespace norvane::watch
