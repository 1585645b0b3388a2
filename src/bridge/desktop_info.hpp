#pragma once
#include <cstdint>
#include <string_view>

#include "vellum/command.hpp"

namespace norvane::bridge {

// This build's identity as pages see it; all fixed at build time.
struct DesktopInfo {
  std::string_view app = "Norvane Drive Desktop";
  std::string_view version = "0.1.0";
  std::uint64_t chunk_size_bytes = 4 * 1024 * 1024;
  std::string_view os = "linux";
};

// The keys in declared order, so it serialises as
// {"app":…,"version":…,"chunk_size_bytes":…,"os":…}.
vellum::Json to_json(const DesktopInfo& info);

// Resolves with DesktopInfo; the arguments, whatever they are, go unread.
void get_desktop_info(vellum::CommandRequest request);

}  // namespace norvane::bridge
