#pragma once
// The front-end files and the window icon compiled into the program.
#include <cstdint>
#include <span>

#include "vellum/assets.hpp"

namespace norvane::shell {

inline constexpr int kIconWidth = 512;
inline constexpr int kIconHeight = 512;

// One entry, "/index.html": the launcher page as Brotli bytes in the image.
vellum::AssetTable embedded_assets();

// The window icon's pixels, kIconWidth x kIconHeight, R G B A, rows top to
// bottom, read-only for the life of the process.
std::span<const std::uint8_t> icon_rgba();

}  // namespace norvane::shell
