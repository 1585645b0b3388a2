// The inotify side of Watcher. One thread owns all the bookkeeping: the
// reader thread. watch() calls from other threads are handed to it and waited
// for, so the hot path (read, decode, call the handler) takes no lock at all.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/os_error.hpp"
#include "watch/decode.hpp"
#include "watch/error_text.hpp"
#include "watch/watcher.hpp"

namespace norvane::watch {
namespace {

// IN_CLOSE_WRITE is left out on purpose: it would only feed an access event that
// nobody reads, and every record costs room in the kernel's queue.
constexpr std::uint32_t kFolderMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kRootMask = kFolderMask | IN_DELETE_SELF | IN_MOVE_SELF;
// IN_MASK_ADD: a folder reached a second time (through a link, or a root that is
// also below another root) keeps the bits it had instead of losing the root's.
// IN_ONLYDIR: a folder swapped for a file between readdir and here is not watched.
constexpr std::uint32_t kAddFlags = IN_MASK_ADD | IN_ONLYDIR;

// Room for the whole default kernel queue (16,384 records of ~40 bytes) in a few
// reads. Pages the kernel never writes to are never made resident.
constexpr std::size_t kReadSize = 256 * 1024;

// A walk keeps one directory stream per level open; deeper folders wait in a list
// and are opened by path, so a very deep tree cannot run the process out of fds.
constexpr std::size_t kMaxOpenStreams = 64;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// A folder's entries straight from getdents64: opendir's DIR would cost an
// fstat and two fcntl calls per folder, a third of a walk's system calls.
class Listing {
 public:
  explicit Listing(Fd fd) : fd_(std::move(fd)), buffer_(new char[kListingSize]) {}
  int fd() const { return fd_.get(); }
  // The next entry, or nullptr at the end (err() == 0) or on failure (err() != 0).
  const dirent64* next() {
    if (at_ == size_) {
      const ssize_t n = ::getdents64(fd_.get(), buffer_.get(), kListingSize);
      if (n <= 0) {
        err_ = n < 0 ? errno : 0;
        return nullptr;
      }
      size_ = static_cast<std::size_t>(n);
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    return entry;
  }
  int err() const { return err_; }

 private:
  static constexpr std::size_t kListingSize = 32 * 1024;
  Fd fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  int err_ = 0;
};

void append_name(std::string& out, std::string_view name) {
  if (out.empty() || out.back() != '/') out += '/';
  out.append(name);
}

std::string join(std::string_view base, std::string_view name) {
  std::string out;
  out.reserve(base.size() + 1 + name.size());
  out.append(base);
  append_name(out, name);
  return out;
}

// The working directory is read now, not when events come: a later chdir must
// not move the watch. "." and ".." stay as given, so paths match what was asked.
Result<std::string> absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return Error{os_error_text(errno)};
  if (path.empty()) return std::string(cwd.get());
  return join(cwd.get(), path);
}

// A folder that disappears while it is being walked is a race with whoever
// removed it, not a failure of the watch.
bool vanished(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

Event path_event(Kind kind, std::string path) {
  Event event;
  event.kind = kind;
  event.paths.push_back(std::move(path));
  return event;
}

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

class InotifyWatcher final : public Watcher {
 public:
  InotifyWatcher(Handler handler, Fd inotify, Fd wake)
      : handler_(std::move(handler)), inotify_(std::move(inotify)), wake_(std::move(wake)) {}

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

  struct Info {
    int wd;
    bool root;  // asked for by watch(): its own move and deletion are reported
  };
  using ByPath = std::map<std::string, Info, std::less<>>;

  // Where a walk stopped, turned into text only if someone will read it.
  struct Failure {
    InotifyCall call = InotifyCall::Other;
    int err = 0;
    std::string path;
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
      forget(raw.wd);
      return;
    }
    const auto found = by_wd_.find(raw.wd);
    if (found == by_wd_.end()) return;
    const std::string& base = found->second->first;
    const bool root = found->second->second.root;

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
      if (folder || by_path_.count(path)) batch_.drops.push_back(path);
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
      if (folder || by_path_.count(path)) batch_.drops.push_back(path);
      send(path_event(Kind::Remove, std::move(path)));
    }
  }

  void finish_batch() {
    for (const std::string& path : batch_.drops) drop_tree(path);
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
    if (!add_tree(path, false, report, nullptr, failure) && !vanished(failure.err)) {
      send_error(inotify_error_text(failure.call, failure.err, failure.path));
    }
  }

  Result<void> add_root(const std::string& path) {
    std::vector<int> added;
    Failure failure;
    if (add_tree(path, true, Report::Nothing, &added, failure)) return {};
    // All or nothing: a half-watched tree would look watched and miss changes.
    for (int wd : added) {
      ::inotify_rm_watch(inotify_.get(), wd);
      forget(wd);
    }
    return Error{inotify_error_text(failure.call, failure.err, failure.path)};
  }

  static bool fail(Failure& failure, InotifyCall call, int err, std::string_view path) {
    failure.call = call;
    failure.err = err;
    failure.path.assign(path);
    return false;
  }

  // Watches top and every folder below it, links to folders included. Each
  // watch is added before its folder is read, so nothing made meanwhile is missed.
  // The loop guard is the watch descriptor itself: the kernel answers an inode it
  // already watches (same st_dev and st_ino) with the descriptor it gave before,
  // which tells us the folder has been walked without a stat per folder.
  bool add_tree(const std::string& top, bool root, Report report, std::vector<int>* added,
                Failure& failure) {
    const int fd = inotify_.get();
    const int top_wd =
        ::inotify_add_watch(fd, top.c_str(), (root ? kRootMask : kFolderMask) | kAddFlags);
    if (top_wd < 0) return fail(failure, InotifyCall::AddWatch, errno, top);
    if (!remember(top_wd, top, root)) return true;
    if (added) added->push_back(top_wd);

    struct Stream {
      Listing listing;
      std::size_t length;  // of the folder's path in `path`
    };
    std::vector<Stream> streams;
    std::vector<std::string> later{top};
    std::string path;
    constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

    while (!streams.empty() || !later.empty()) {
      if (streams.empty()) {
        path = std::move(later.back());
        later.pop_back();
        Fd dfd(::open(path.c_str(), kOpenFlags));
        if (!dfd) {
          if (vanished(errno)) continue;
          return fail(failure, InotifyCall::Other, errno, path);
        }
        streams.push_back({Listing(std::move(dfd)), path.size()});
        continue;
      }

      Stream& stream = streams.back();
      const dirent64* entry = stream.listing.next();
      if (!entry) {
        if (const int err = stream.listing.err(); err != 0) {
          path.resize(stream.length);
          return fail(failure, InotifyCall::Other, err, path);
        }
        streams.pop_back();
        continue;
      }
      const char* name = entry->d_name;
      if (is_dot_or_dotdot(name)) continue;
      const int dir_fd = stream.listing.fd();
      path.resize(stream.length);
      append_name(path, name);

      // d_type answers without a stat for nearly everything; only links (where
      // it points decides) and file systems that leave it unset need one.
      unsigned char type = entry->d_type;
      struct stat st;
      if (type == DT_UNKNOWN) {
        if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (vanished(errno)) continue;
          return fail(failure, InotifyCall::Other, errno, path);
        }
        type = IFTODT(st.st_mode);
      }
      const bool is_folder = type == DT_DIR;
      const bool follow =
          is_folder || (type == DT_LNK && ::fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode));
      if (report == Report::Entries) send(create_event(is_folder, path));
      if (!follow) continue;

      const int wd = ::inotify_add_watch(fd, path.c_str(), kFolderMask | kAddFlags);
      if (wd < 0) {
        if (vanished(errno)) continue;
        return fail(failure, InotifyCall::AddWatch, errno, path);
      }
      if (!remember(wd, path, false)) continue;
      if (added) added->push_back(wd);
      if (streams.size() >= kMaxOpenStreams) {
        later.push_back(path);
        continue;
      }
      Fd dfd(::openat(dir_fd, name, kOpenFlags));
      if (!dfd) {
        if (vanished(errno)) continue;
        return fail(failure, InotifyCall::Other, errno, path);
      }
      streams.push_back({Listing(std::move(dfd)), path.size()});  // `stream` is dead from here
    }
    return true;
  }

  // Answers false when wd is already known: that folder is watched and walked.
  bool remember(int wd, const std::string& path, bool root) {
    if (const auto known = by_wd_.find(wd); known != by_wd_.end()) {
      if (root) known->second->second.root = true;
      return false;
    }
    auto [at, inserted] = by_path_.try_emplace(path, Info{wd, root});
    if (!inserted) {
      // The path names another folder than before; the old watch is stale and
      // would report under a path that is no longer its own.
      const int stale = at->second.wd;
      ::inotify_rm_watch(inotify_.get(), stale);
      by_wd_.erase(stale);
      at->second = Info{wd, root};
    }
    by_wd_.emplace(wd, at);
    return true;
  }

  void forget(int wd) {
    const auto found = by_wd_.find(wd);
    if (found == by_wd_.end()) return;
    by_path_.erase(found->second);
    by_wd_.erase(found);
  }

  // Stops watching path and everything whose path lies below it. The kernel may
  // have dropped some already (a deleted folder); their remove call fails harmlessly.
  void drop_tree(std::string_view path) {
    const auto drop = [this](ByPath::iterator at) {
      ::inotify_rm_watch(inotify_.get(), at->second.wd);
      by_wd_.erase(at->second.wd);
      return by_path_.erase(at);
    };
    std::string prefix(path);
    if (prefix.empty() || prefix.back() != '/') {
      if (const auto exact = by_path_.find(prefix); exact != by_path_.end()) drop(exact);
      prefix += '/';
    }
    // Everything that starts with "path/" sorts in ["path/", "path0"): '0' follows '/'.
    std::string end = prefix;
    end.back() = '/' + 1;
    for (auto at = by_path_.lower_bound(prefix); at != by_path_.end() && at->first < end;) {
      at = drop(at);
    }
  }

  Handler handler_;
  Fd inotify_;
  Fd wake_;
  std::atomic<bool> stop_{false};

  std::mutex mutex_;  // guards requests_ and closed_ only
  std::vector<Request*> requests_;
  bool closed_ = false;

  // Everything below belongs to the reader thread.
  ByPath by_path_;
  std::unordered_map<int, ByPath::iterator> by_wd_;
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
