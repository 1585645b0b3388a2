/*
 * Builds events in layers, each function setting one more field on a simpler event, so a rename is
 * also a Modify event; each starts with one path, and a caller adds the second for
 * RenameMode::Both.
 */
#include "watch/events.hpp"

namespace norvane::watch {

Event create_event(bool folder, std::string path) {
  Event event = path_event(Kind::Create, std::move(path));
  event.create = folder ? CreateKind::Folder : CreateKind::File;
  return event;
}

Event modify_event(ModifyKind modify, std::string path) {
  Event event = path_event(Kind::Modify, std::move(path));
  event.modify = modify;
  return event;
}

Event rename_event(RenameMode mode, std::string path) {
  Event event = modify_event(ModifyKind::Rename, std::move(path));
  event.rename = mode;
  return event;
}

}  // namespace norvane::watch
