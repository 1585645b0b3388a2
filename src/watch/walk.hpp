#pragma once
// Putting a watch on a folder and on every folder below it.
#include <cerrno>
#include <string>
#include <vector>

#include "watch/error_text.hpp"
#include "watch/watch_table.hpp"
#include "watch/watcher.hpp"

namespace norvane::watch {

// Where a walk stopped, turned into text only if someone will read it.
struct Failure {
  InotifyCall call = InotifyCall::Other;
  int err = 0;
  std::string path;
};

// A folder that disappears while it is being walked is a race with whoever
// removed it, not a failure of the watch.
inline bool vanished(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// Watches top and every folder below it, links to folders included, and enters
// each new watch in table. A root gets the events of its own move and deletion.
// report, if set, is sent a Create event for every entry the walk comes across;
// added, if set, is given every descriptor that was new to table. On false,
// failure says where the walk stopped; the watches added until then stay.
bool add_tree(WatchTable& table, const std::string& top, bool root, const Handler* report,
              std::vector<int>* added, Failure& failure);

}  // namespace norvane::watch
