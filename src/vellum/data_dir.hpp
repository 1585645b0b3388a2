#pragma once
#include <string>

#include "util/result.hpp"

namespace vellum {

// The per-user data directory ($XDG_DATA_HOME, else ~/.local/share) joined
// with the application identifier.
std::string app_data_dir(const std::string& identifier);

// Creates dir and its missing parents.
norvane::Result<void> ensure_dir(const std::string& dir);

}  // namespace vellum
