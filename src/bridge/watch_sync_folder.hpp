#pragma once
#include "vellum/command.hpp"

namespace norvane::bridge {

// Reads folderPath, creates that folder with its missing parents and starts
// its watcher thread, which answers "Watching {folderPath}" once the
// recursive watch is in place. Every failure before that (refused argument,
// folder not created, thread not started, watch not set up) rejects the
// call with its text and leaves nothing running.
void watch_sync_folder(vellum::CommandRequest request);

}  // namespace norvane::bridge
