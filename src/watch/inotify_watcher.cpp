// The inotify side of Watcher. One thread owns all the bookkeeping: the
// reader thread. watch() calls from other threads are handed to it and waited
// for, so the hot path (read, decode, call the handler) takes no lock at all.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/os_error.hpp"
#include "watch/decode.hpp"
#include "watch/error_text.hpp"
#include "watch/events.hpp"
#include "watch/fd.hpp"
#include "watch/paths.hpp"
#include "watch/walk.hpp"
#include "watch/watch_table.hpp"
#include "watch/watcher.hpp"

namespace norvane::watch {
namespace {

// Room for the whole default kernel queue (16,384 records of ~40 bytes) in a few
// reads. Pages the kernel never writes to are never made resident.
constexpr std::size_t kReadSize = 256 * 1024;

class InotifyWatcher final : public Watcher {
 public:
  InotifyWatcher(Handler handler, Fd inotify, Fd wake)
      : handler_(std::move(handler)),
        inotify_(std::move(inotify)),
        wake_(std::move(wake)),
        table_(inotify_.get()) {}

  // Kept apart from the constructor so that a thread which cannot be started is
  // an error value, not an exception out of create().
  Result<void> start() {
    try {
      reader_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return Error{os_error_text(e.code().value())};
    }
    return {};
  }

  // inotify_ is closed after the join, and closing the instance is what removes
  // every watch: the kernel drops all of its marks in one go, far faster than a
  // remove call per folder.
  ~InotifyWatcher() override {
    stop_.store(true, std::memory_order_release);
    wake();
    if (reader_.joinable()) reader_.join();
  }

  Result<void> watch(const std::string& path) override {
    auto absolute = absolute_path(path);
    if (!absolute) return absolute.error();
    // From inside the handler: the reader thread is busy calling us, so waiting
    // for it would wait forever.
    if (std::this_thread::get_id() == reader_.get_id()) return add_root(absolute.value());
    Request request{std::move(absolute.value()), {}};
    auto answer = request.done.get_future();
    {
      std::lock_guard lock(mutex_);
      if (closed_) return Error{"the file watcher has stopped"};
      requests_.push_back(&request);
    }
    wake();
    return answer.get();
  }

 private:
  struct Request {
    std::string path;
    std::promise<Result<void>> done;
  };

  enum class Report { Nothing, Entries };

  // What a read batch asks to be done to the watches once all its events have
  // gone out. Removals run first: a folder moved within the tree is the same inode,
  // and inotify_add_watch would hand back its old descriptor if it still had one.
  struct Batch {
    std::vector<std::string> drops;
    std::vector<std::pair<std::string, Report>> adds;
  };

  struct MovedFrom {
    std::string path;
    std::uint64_t batch;
  };

  void wake() {
    const std::uint64_t one = 1;
    // Only fails when the counter is about to overflow, which still wakes.
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

  void send(Event&& event) { handler_(Item(std::move(event))); }
  void send_error(std::string message) { handler_(Item(Error{std::move(message)})); }

  void run() {
    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stop_.load(std::memory_order_acquire)) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        send_error(os_error_text(errno));
        break;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
        if (stop_.load(std::memory_order_acquire)) break;
        serve_requests();
      }
      // One read per wake-up: a flood that never lets up must not keep queued
      // watch() calls or the stop request waiting; poll() costs little next to a
      // 256 KiB batch.
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(inotify_.get(), buffer.get(), kReadSize);
        if (n > 0) {
          decode_events(std::span<const char>(buffer.get(), static_cast<std::size_t>(n)),
                        [this](const RawEvent& raw) { handle(raw); });
          finish_batch();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          send_error(os_error_text(errno));
          break;
        }
      } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        send_error("the inotify descriptor failed");
        break;
      }
    }
    std::vector<Request*> left;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      left.swap(requests_);
    }
    for (Request* request : left) request->done.set_value(Error{"the file watcher has stopped"});
  }

  void serve_requests() {
    std::vector<Request*> taken;
    {
      std::lock_guard lock(mutex_);
      taken.swap(requests_);
    }
    for (Request* request : taken) request->done.set_value(add_root(request->path));
  }

  // Per-record work is kept to a map look-up and the path string that the event
  // carries away; anything slower waits for finish_batch().
  void handle(const RawEvent& raw) {
    const std::uint32_t mask = raw.mask;
    if (mask & IN_Q_OVERFLOW) {
      Event event;
      event.kind = Kind::Other;
      send(std::move(event));
      return;
    }
    if (mask & IN_IGNORED) {
      table_.forget(raw.wd);
      return;
    }
    const auto* found = table_.find(raw.wd);
    if (!found) return;
    const std::string& base = found->first;
    const bool root = found->second.root;

    if (raw.name.empty()) {
      // The watched folder itself. Paths are never rewritten after a move: the
      // old path is what the caller knows, and a rescan is theirs to decide.
      if (mask & IN_ATTRIB) {
        send(modify_event(ModifyKind::Metadata, base));
      } else if (root && (mask & IN_DELETE_SELF)) {
        send(path_event(Kind::Remove, base));
      } else if (root && (mask & IN_MOVE_SELF)) {
        send(rename_event(RenameMode::From, base));
      }
      return;
    }

    const bool folder = mask & IN_ISDIR;
    std::string path = join(base, raw.name);
    if (mask & IN_CREATE) {
      if (folder) batch_.adds.emplace_back(path, Report::Entries);
      send(create_event(folder, std::move(path)));
    } else if (mask & IN_MODIFY) {
      send(modify_event(ModifyKind::Data, std::move(path)));
    } else if (mask & IN_ATTRIB) {
      send(modify_event(ModifyKind::Metadata, std::move(path)));
    } else if (mask & IN_MOVED_FROM) {
      // A link to a folder is not IN_ISDIR but may have watches under its name.
      if (folder || table_.contains(path)) batch_.drops.push_back(path);
      moves_.insert_or_assign(raw.cookie, MovedFrom{path, batch_number_});
      send(rename_event(RenameMode::From, std::move(path)));
    } else if (mask & IN_MOVED_TO) {
      if (folder) batch_.adds.emplace_back(path, Report::Nothing);
      const auto from = moves_.find(raw.cookie);
      if (from == moves_.end()) {
        send(rename_event(RenameMode::To, std::move(path)));
        return;
      }
      std::string old_path = std::move(from->second.path);
      moves_.erase(from);
      send(rename_event(RenameMode::To, path));
      Event both = rename_event(RenameMode::Both, std::move(old_path));
      both.paths.push_back(std::move(path));
      send(std::move(both));
    } else if (mask & IN_DELETE) {
      if (folder || table_.contains(path)) batch_.drops.push_back(path);
      send(path_event(Kind::Remove, std::move(path)));
    }
  }

  void finish_batch() {
    for (const std::string& path : batch_.drops) table_.drop_tree(path);
    for (auto& [path, report] : batch_.adds) add_below(path, report);
    batch_.drops.clear();
    batch_.adds.clear();
    // A move's two halves are queued one after the other but may straddle two
    // reads; an unpaired half older than that was a move out of the tree.
    if (!moves_.empty()) {
      std::erase_if(moves_, [&](const auto& entry) { return entry.second.batch < batch_number_; });
    }
    ++batch_number_;
  }

  // A folder that came into the tree after watch(). Whatever was made inside a
  // created folder before its watch existed was never told by the kernel
  // (mkdir -p, an archive unpacked), so those entries are reported from the walk.
  void add_below(const std::string& path, Report report) {
    Failure failure;
    const Handler* to = report == Report::Entries ? &handler_ : nullptr;
    if (!add_tree(table_, path, false, to, nullptr, failure) && !vanished(failure.err)) {
      send_error(inotify_error_text(failure.call, failure.err, failure.path));
    }
  }

  Result<void> add_root(const std::string& path) {
    std::vector<int> added;
    Failure failure;
    if (add_tree(table_, path, true, nullptr, &added, failure)) return {};
    // All or nothing: a half-watched tree would look watched and miss changes.
    for (int wd : added) {
      ::inotify_rm_watch(inotify_.get(), wd);
      table_.forget(wd);
    }
    return Error{inotify_error_text(failure.call, failure.err, failure.path)};
  }

  Handler handler_;
  Fd inotify_;
  Fd wake_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // guards requests_ and closed_ only
  std::vector<Request*> requests_;
  bool closed_ = false;

  // Everything below belongs to the reader thread.
  WatchTable table_;
  std::unordered_map<std::uint32_t, MovedFrom> moves_;
  std::uint64_t batch_number_ = 0;
  Batch batch_;

  std::thread reader_;
};

}  // namespace

Result<std::unique_ptr<Watcher>> Watcher::create(Handler handler) {
  Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return Error{inotify_error_text(InotifyCall::Init, errno)};
  Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return Error{os_error_text(errno)};
  auto watcher = std::make_unique<InotifyWatcher>(std::move(handler), std::move(inotify),
                                                  std::move(wake));
  if (auto started = watcher->start(); !started) return started.error();
  return std::unique_ptr<Watcher>(std::move(watcher));
}

}  // namespace norvane::watch
