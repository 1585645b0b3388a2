#include "watch/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "watch/events.hpp"
#include "watch/fd.hpp"
#include "watch/listing.hpp"
#include "watch/paths.hpp"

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

// A walk keeps one directory stream per level open; deeper folders wait in a list
// and are opened by path, so a very deep tree cannot run the process out of fds.
constexpr std::size_t kMaxOpenStreams = 64;

bool fail(Failure& failure, InotifyCall call, int err, std::string_view path) {
  failure.call = call;
  failure.err = err;
  failure.path.assign(path);
  return false;
}

}  // namespace

// Each watch is added before its folder is read, so nothing made meanwhile is missed.
// The loop guard is the watch descriptor itself: the kernel answers an inode it
// already watches (same st_dev and st_ino) with the descriptor it gave before,
// which tells us the folder has been walked without a stat per folder.
bool add_tree(WatchTable& table, const std::string& top, bool root, const Handler* report,
              std::vector<int>* added, Failure& failure) {
  const int fd = table.inotify();
  const int top_wd =
      ::inotify_add_watch(fd, top.c_str(), (root ? kRootMask : kFolderMask) | kAddFlags);
  if (top_wd < 0) return fail(failure, InotifyCall::AddWatch, errno, top);
  if (!table.remember(top_wd, top, root)) return true;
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
    if (report) (*report)(Item(create_event(is_folder, path)));
    if (!follow) continue;

    const int wd = ::inotify_add_watch(fd, path.c_str(), kFolderMask | kAddFlags);
    if (wd < 0) {
      if (vanished(errno)) continue;
      return fail(failure, InotifyCall::AddWatch, errno, path);
    }
    if (!table.remember(wd, path, false)) continue;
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

}  // namespace norvane::watch
