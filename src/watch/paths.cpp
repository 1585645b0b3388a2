/*
 * Joins names onto folder paths and makes relative paths absolute against the current working
 * directory.
 */
#include "watch/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "util/os_error.hpp"

namespace norvane::watch {

void append_name(std::string& out, std::string_view name) {
  // An empty out gets a slash too: join("", "a") and join("/", "a") both give "/a".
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

Result<std::string> absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  // Given a null buffer, getcwd allocates one itself, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return Error{os_error_text(errno)};
  if (path.empty()) return std::string(cwd.get());
  return join(cwd.get(), path);
}

}  // namespace norvane::watch
