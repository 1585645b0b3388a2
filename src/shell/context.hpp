#pragma once
#include <optional>

#include "vellum/assets.hpp"
#include "vellum/context.hpp"

namespace norvane::shell {

// Builds the application context from the compiled-in configuration, on the
// configuration thread. On failure it writes that thread's failure report and
// answers nothing.
std::optional<vellum::AppContext> build_context(vellum::AssetTable assets);

}  // namespace norvane::shell
