#include "bridge/watch_sync_folder.hpp"

#include <string_view>
#include <utility>

#include "bridge/create_folder.hpp"
#include "bridge/names.hpp"
#include "bridge/watcher_thread.hpp"
#include "vellum/args.hpp"

namespace norvane::bridge {

void watch_sync_folder(vellum::CommandRequest request) {
  auto folder_path = vellum::string_arg(request, kFolderPathKey);
  if (!folder_path) return request.reply.reject(folder_path.error().message);

  // The path is the argument's bytes unchanged, so one string serves as both
  // the text of the answer and the path to watch.
  if (auto made = create_folder_all(*folder_path); !made)
    return request.reply.reject(made.error().message);

  // The thread gets its own handle on the reply; ours stays to answer when
  // the thread cannot be started (the process carries on).
  auto started =
      start_watcher_thread(std::move(*folder_path), std::move(request.app), request.reply);
  if (!started) request.reply.reject(started.error().message);
}

}  // namespace norvane::bridge
