#include "bridge/create_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "util/os_error.hpp"

namespace norvane::bridge {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 when path is a folder afterwards, else the error number of the attempt.
int make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  return err != ENOENT && is_folder(path) ? 0 : err;
}

std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The folder holding path; empty for a lone relative name (the working
// directory, which exists); none for the root.
std::optional<std::string> parent_of(std::string_view path) {
  path = trim_trailing_slashes(path);
  if (path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return std::string("/");
  return std::string(trim_trailing_slashes(path.substr(0, slash)));
}

}  // namespace

Result<void> create_folder_all(const std::string& path) {
  if (path.empty()) return {};
  if (path.find('\0') != std::string::npos)
    return Error{"file name contained an unexpected NUL byte"};

  // Climb while the parent is missing, remembering what to create; most
  // calls name a folder whose parent exists, so this costs one mkdir.
  std::vector<std::string> missing;
  std::string current = path;
  for (;;) {
    const int err = make_folder(current);
    if (err == 0) break;
    if (err != ENOENT) return Error{os_error_text(err)};
    std::optional<std::string> parent = parent_of(current);
    if (!parent) return Error{"failed to create whole tree"};
    missing.push_back(std::move(current));
    if (parent->empty()) break;
    current = std::move(*parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (const int err = make_folder(*it); err != 0) return Error{os_error_text(err)};
  }
  return {};
}

}  // namespace norvane::bridge
