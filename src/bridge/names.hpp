#pragma once
// Names shared with the pages: commands, their argument keys and events.
#include <string_view>

namespace norvane::bridge {

inline constexpr std::string_view kGetDesktopInfo = "get_desktop_info";
inline constexpr std::string_view kWatchSyncFolder = "watch_sync_folder";
inline constexpr std::string_view kFolderPathKey = "folderPath";
inline constexpr std::string_view kSyncFileChanged = "sync-file-changed";

}  // namespace norvane::bridge
