#pragma once
#include <string_view>

#include "util/result.hpp"
#include "vellum/config.hpp"

namespace vellum {

// MAJOR.MINOR.PATCH[-PRE][+BUILD], numbers without leading zeros.
norvane::Result<SemVer> parse_semver(std::string_view text);

// An absolute address parsed with GUri; an http(s) address without a path gets "/".
norvane::Result<Address> parse_address(std::string_view text);

}  // namespace vellum
