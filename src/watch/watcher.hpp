#pragma once
// Recursive file-change watcher over inotify. POSIX only: knows nothing of GTK.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace norvane::watch {

enum class Kind { Any, Access, Create, Modify, Remove, Other };
enum class CreateKind { Any, File, Folder };
enum class ModifyKind { Any, Data, Metadata, Rename };
enum class RenameMode { Any, From, To, Both };

struct Event {
  Kind kind = Kind::Any;
  CreateKind create = CreateKind::Any;  // for Kind::Create
  ModifyKind modify = ModifyKind::Any;  // for Kind::Modify
  RenameMode rename = RenameMode::Any;  // for ModifyKind::Rename
  std::vector<std::string> paths;       // absolute paths, raw bytes
};

// What the handler receives: a change event, or an error to be skipped.
using Item = Result<Event>;
// The handler runs on the watcher's own thread, one item at a time. It may call
// watch(); it must not throw, nor destroy its Watcher.
using Handler = std::function<void(Item)>;

class Watcher {
 public:
  // One inotify instance and its reader thread. The handler runs on that thread.
  static Result<std::unique_ptr<Watcher>> create(Handler handler);

  // Watches path and every folder below it; returns once the watch is in place.
  // A relative path is joined to the working directory as it is now.
  virtual Result<void> watch(const std::string& path) = 0;

  // Stops the reader thread and removes every watch.
  virtual ~Watcher() = default;
};

}  // namespace norvane::watch
