#include "util/os_error.hpp"

#include <string.h>

namespace norvane {

std::string os_error_text(int errnum) {
  // strerrordesc_np gives the English text whatever locale GTK has set up.
  const char* desc = strerrordesc_np(errnum);
  std::string text = desc ? desc : "Unknown error " + std::to_string(errnum);
  text += " (os error ";
  text += std::to_string(errnum);
  text += ')';
  return text;
}

}  // namespace norvane
