#pragma once
#include <string_view>

namespace norvane::shell {

// config/app.json, compiled in.
std::string_view app_config_json();

}  // namespace norvane::shell
