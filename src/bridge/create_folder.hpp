#pragma once
#include <string>

#include "util/result.hpp"

namespace norvane::bridge {

// Creates path and every missing folder above it (mode 0777, less the
// umask). An empty path succeeds creating nothing; an existing folder counts
// as created, anything else in the way gives its already-exists error. On
// failure the error is the operating system's text, and folders created
// before it remain.
Result<void> create_folder_all(const std::string& path);

}  // namespace norvane::bridge
