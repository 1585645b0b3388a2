/*
 * Works out where an application keeps its per-user data and creates that directory on request.
 */
#include "vellum/data_dir.hpp"

#include <glib.h>

#include <cerrno>
#include <cstdlib>

#include "util/os_error.hpp"

namespace vellum {

std::string app_data_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // An unset, empty or relative value such as "data" falls through to the home directory.
  if (xdg && g_path_is_absolute(xdg)) {
    base = xdg;
  } else {
    base = g_get_home_dir();
    base += "/.local/share";
  }
  return base + "/" + identifier;
}

norvane::Result<void> ensure_dir(const std::string& dir) {
  // An existing directory also gives 0, so repeated calls succeed.
  if (g_mkdir_with_parents(dir.c_str(), 0755) == 0) return {};
  return norvane::make_error("cannot create the data directory " + dir + ": " +
                             norvane::os_error_text(errno));
}

}  // namespace vellum
