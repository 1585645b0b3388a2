#pragma once
// Building the absolute paths that events carry.
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvane::watch {

void append_name(std::string& out, std::string_view name);
std::string join(std::string_view base, std::string_view name);

// The working directory is read now, not when events come: a later chdir must
// not move the watch. "." and ".." stay as given, so paths match what was asked.
Result<std::string> absolute_path(const std::string& path);

inline bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace norvane::watch
