#pragma once
#include <string>

#include "vellum/command.hpp"

namespace norvane::bridge {

// Body of a watcher thread. Sets up the recursive watch of folder_path
// (relative to the working directory if not absolute), then answers the
// call: "Watching {folder_path}" once the watch is in place, or the error
// text after the watch has been released. From then on it emits
// sync-file-changed with each path of every creation or modification, for
// as long as its change queue is fed.
void sync_folder_watcher(std::string folder_path, vellum::AppHandle app, vellum::Reply reply);

}  // namespace norvane::bridge
