#include "bridge/sync_folder_watcher.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "bridge/names.hpp"
#include "util/utf8.hpp"
#include "watch/queue.hpp"
#include "watch/watcher.hpp"

namespace norvane::bridge {
namespace {

bool reported(const watch::Event& event) {
  return event.kind == watch::Kind::Create || event.kind == watch::Kind::Modify;
}

}  // namespace

void sync_folder_watcher(std::string folder_path, vellum::AppHandle app, vellum::Reply reply) {
  auto [sender, receiver] = watch::make_queue<watch::Item>();
  auto created = watch::Watcher::create(
      [sender = std::move(sender)](watch::Item item) { sender.push(std::move(item)); });
  if (!created) return reply.reject(created.error().message);
  std::unique_ptr<watch::Watcher> watcher = std::move(created).value();

  if (auto watched = watcher->watch(folder_path); !watched) {
    // Released before answering, so once the page hears of the failure no
    // watch or service thread of ours is left.
    watcher.reset();
    return reply.reject(watched.error().message);
  }
  reply.resolve(vellum::Json("Watching " + folder_path));

  while (auto item = receiver.pop()) {
    if (!item->ok() || !reported(item->value())) continue;  // error items are skipped
    for (const std::string& path : item->value().paths) {
      static_cast<void>(app.emit(kSyncFileChanged, vellum::Json(utf8_lossy(path))));
    }
  }
}

}  // namespace norvane::bridge
