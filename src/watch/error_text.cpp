/*
 * Puts an inotify failure into words, naming the exhausted limit where call and errno together
 * point to one and otherwise giving the system's text after the path.
 */
#include "watch/error_text.hpp"

#include <cerrno>

#include "util/os_error.hpp"

namespace norvane::watch {

std::string inotify_error_text(InotifyCall call, int errnum, std::string_view path) {
  if (call == InotifyCall::Init && errnum == EMFILE)
    return "inotify instance limit reached (fs.inotify.max_user_instances): " +
           os_error_text(errnum);
  // ENOSPC from another call keeps the plain system text.
  if (call == InotifyCall::AddWatch && errnum == ENOSPC)
    return "inotify watch limit reached (fs.inotify.max_user_watches): " +
           os_error_text(errnum);
  std::string text;
  if (!path.empty()) {
    text.append(path);
    text += ": ";
  }
  text += os_error_text(errnum);
  return text;
}

}  // namespace norvane::watch
