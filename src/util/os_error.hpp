#pragma once
#include <string>

namespace norvane {

// The display text of an operating-system error: the C library's own
// (untranslated) description, then " (os error N)".
std::string os_error_text(int errnum);

}  // namespace norvane
