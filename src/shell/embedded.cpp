#include "shell/embedded.hpp"

#include <cstddef>
#include <utility>

// Defined in embed.S, which the build generates around the compressed page
// and the converted icon.
extern "C" {
extern const std::uint8_t norvane_index_html_br[];
extern const std::uint64_t norvane_index_html_br_size;
extern const std::uint8_t norvane_icon_rgba[];
extern const std::uint64_t norvane_icon_rgba_size;
}

namespace norvane::shell {

static_assert(static_cast<std::size_t>(kIconWidth) * kIconHeight * 4 == 1'048'576);

vellum::AssetTable embedded_assets() {
  vellum::AssetTable::Map assets;
  assets.emplace("/index.html", vellum::AssetTable::Bytes(norvane_index_html_br,
                                                          norvane_index_html_br_size));
  return vellum::AssetTable(std::move(assets));
}

std::span<const std::uint8_t> icon_rgba() {
  return {norvane_icon_rgba, static_cast<std::size_t>(norvane_icon_rgba_size)};
}

}  // namespace norvane::shell
