#pragma once
#include <string>
#include <string_view>

namespace norvane {

// Bytes to UTF-8 text; each maximal invalid subsequence becomes one U+FFFD,
// as the Unicode standard recommends for lossy decoding.
std::string utf8_lossy(std::string_view bytes);

}  // namespace norvane
