#pragma once
#include <optional>

#include "vellum/assets.hpp"
#include "vellum/context.hpp"

namespace norvane::shell {

// The configuration thread: name and stack size.
inline constexpr char kConfigThreadName[] = "gen-app-context";
inline constexpr std::size_t kConfigThreadStack = 8 * 1024 * 1024;

using ContextBuilder = std::optional<vellum::AppContext> (*)(vellum::AssetTable);

// Builds the context on the configuration thread and joins it at once; ends
// the process when the thread cannot start or the builder fails.
vellum::AppContext inner(vellum::AssetTable assets, ContextBuilder build);

// The program: never returns.
[[noreturn]] void run();

// What the process entry calls.
[[noreturn]] void main();

}  // namespace norvane::shell
