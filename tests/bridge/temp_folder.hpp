/*
 * Gives a test a fresh folder that is deleted with the object, and can make it the working
 * directory meanwhile. The working directory belongs to the whole process, so every thread sees
 * the move. Declare the folder first and the move second: destruction then runs in reverse and
 * leaves the folder before deleting it. Constructors throw on failure, destructors ignore it.
 */
#pragma once
// Temporary folders and working directories that tidy up after a test.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace bridge_test {

// Removes name below parent_fd with everything inside. Works through folder
// descriptors, so trees deeper than PATH_MAX go too.
inline void remove_tree_at(int parent_fd, const char* name) {
  // A file or link is gone after this call. Only the errors that a folder gives lead on; others,
  // such as a missing name, end here.
  if (::unlinkat(parent_fd, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // Names are collected first, because deleting during readdir could disturb the listing.
    std::vector<std::string> entries;
    if (DIR* dir = ::fdopendir(fd)) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name != "." && entry_name != "..") entries.push_back(entry_name);
      }
      // The stream now owns fd and must stay open until its entries are gone.
      for (const auto& entry : entries) remove_tree_at(::dirfd(dir), entry.c_str());
      ::closedir(dir);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the unique name over the six X's, so the string must be writable.
    std::string pattern = (std::filesystem::temp_directory_path() / "bridge-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::move(pattern);
  }
  ~TempFolder() { remove_tree_at(AT_FDCWD, path_.c_str()); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& tail) const { return path_ + '/' + tail; }

 private:
  std::string path_;
};

inline std::string working_directory() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
  return buf;
}

// Moves into a folder for the life of the object.
class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& path) : previous_(working_directory()) {
    if (::chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
  }
  // A failure is dropped, since a destructor must not throw.
  ~ScopedWorkingDirectory() { static_cast<void>(::chdir(previous_.c_str())); }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace bridge_test
