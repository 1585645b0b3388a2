#pragma once
// The Event values the watcher sends, one constructor per shape.
#include <string>
#include <utility>

#include "watch/watcher.hpp"

namespace norvane::watch {

inline Event path_event(Kind kind, std::string path) {
  Event event;
  event.kind = kind;
  event.paths.push_back(std::move(path));
  return event;
}

Event create_event(bool folder, std::string path);
Event modify_event(ModifyKind modify, std::string path);
Event rename_event(RenameMode mode, std::string path);

}  // namespace norvane::watch
