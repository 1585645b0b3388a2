#pragma once
// Everything a program hands our layer to be built: its configuration, its
// embedded front-end files, its icon and its permissions.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/acl.hpp"
#include "vellum/assets.hpp"
#include "vellum/config.hpp"

namespace vellum {

// RGBA pixels, rows top to bottom, referenced where they are stored.
struct Icon {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct AppContext {
  Config config;
  std::unique_ptr<AssetTable> assets;
  std::optional<Icon> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  PackageInfo package_info;
  std::unique_ptr<PermissionAuthority> authority;
  std::optional<std::vector<std::string>> plugin_scripts;
};

}  // namespace vellum
