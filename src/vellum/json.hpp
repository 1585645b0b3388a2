#pragma once
#include <nlohmann/json.hpp>

namespace vellum {
// Objects keep their keys in insertion order, so replies serialise as built.
using Json = nlohmann::ordered_json;
}  // namespace vellum
