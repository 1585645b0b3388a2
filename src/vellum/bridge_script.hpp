#pragma once
#include <string>
#include <string_view>

namespace vellum {

// The script injected at document start into every top-level page: it gives
// page scripts window.vellum.invoke / listen and carries the bridge key.
std::string make_bridge_script(std::string_view bridge_key);

}  // namespace vellum
