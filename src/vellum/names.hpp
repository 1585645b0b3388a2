#pragma once
// Schemes, host and header names our layer speaks with its pages.
#include <string_view>

namespace vellum {

inline constexpr std::string_view kAppScheme = "vellum";       // embedded front-end files
inline constexpr std::string_view kIpcScheme = "vellum-ipc";   // the command channel
inline constexpr std::string_view kLoopbackHost = "localhost";
inline constexpr const char* kKeyHeader = "X-Vellum-Key";
inline constexpr std::string_view kEventPlugin = "event";
inline constexpr std::string_view kChannelPlugin = "vellum-channel";

// The application base address: pages below it are the program's own.
inline constexpr std::string_view kAppBase = "vellum://localhost/";
// The Origin header of those pages.
inline constexpr const char* kAppOrigin = "vellum://localhost";

}  // namespace vellum
