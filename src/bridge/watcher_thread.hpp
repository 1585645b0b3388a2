#pragma once
#include <cstddef>
#include <string>

#include "util/result.hpp"
#include "vellum/command.hpp"

namespace norvane::bridge {

inline constexpr std::size_t kWatcherStackBytes = 2 * 1024 * 1024;

// Starts sync_folder_watcher on a new detached, unnamed thread with a
// kWatcherStackBytes stack; the thread owns what is passed in. When the
// thread cannot be started the error is the system's text and reply has
// not been answered.
Result<void> start_watcher_thread(std::string folder_path, vellum::AppHandle app,
                                  vellum::Reply reply);

}  // namespace norvane::bridge
