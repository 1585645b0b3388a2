#pragma once
// Display texts of inotify failures. A per-user limit is named together with the
// sysctl that raises it: the bare C library text ("No space left on device")
// sends people looking at their disks.
#include <string>
#include <string_view>

namespace norvane::watch {

enum class InotifyCall { Init, AddWatch, Other };

// errnum as left by the call; path (may be empty) prefixes texts that are not a
// limit, as "path: text".
std::string inotify_error_text(InotifyCall call, int errnum, std::string_view path = {});

}  // namespace norvane::watch
