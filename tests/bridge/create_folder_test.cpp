// Folder creation by watch_sync_folder, on real folders below a temporary one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bridge/create_folder.hpp"
#include "bridge/dispatch.hpp"
#include "recorders.hpp"
#include "temp_folder.hpp"

namespace bridge_test {
namespace {

// Follows symbolic links, so a link to a folder counts; a failed stat counts as no folder.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Does not follow links, so even a dangling one counts as an entry.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Below a folder that holds a folder "existing" and a regular file "file".
struct Creation {
  const char* label;
  std::string tail;                   // folderPath is the temporary folder, '/', tail
  std::optional<std::string> error;   // none: answers "Watching {folderPath}"
  std::vector<std::string> folders;   // below the temporary folder afterwards
  std::vector<std::string> absent;
};

// A name of 256 characters is one more than Linux file systems commonly allow. The string with the
// NUL needs its length of 8 given, or it would end at "nul"; that "nul" is absent afterwards shows
// that the path was not cut there and created.
const Creation kCreations[] = {
    {"nested_missing", "a/b/c", std::nullopt, {"a", "a/b", "a/b/c"}, {}},
    {"doubled_and_trailing_slashes", "d//e///f/", std::nullopt, {"d/e/f"}, {}},
    {"existing_folder", "existing", std::nullopt, {"existing"}, {}},
    {"missing_below_existing", "existing/g", std::nullopt, {"existing/g"}, {}},
    {"file_in_the_way", "file", "File exists (os error 17)", {}, {}},
    {"through_a_file", "file/sub", "Not a directory (os error 20)", {}, {}},
    // A late failure leaves the folders made before it.
    {"name_too_long_after_parents", "h/i/" + std::string(256, 'x'),
     "File name too long (os error 36)", {"h", "h/i"}, {}},
    {"nul_byte", std::string("nul\0byte", 8), "file name contained an unexpected NUL byte", {},
     {"nul"}},
};

void PrintTo(const Creation& c, std::ostream* os) { *os << c.label; }

class FolderCreation : public testing::TestWithParam<Creation> {};

TEST_P(FolderCreation, CreatesOrRejectsWithTheSystemText) {
  const Creation& c = GetParam();
  TempFolder temp;
  ASSERT_EQ(::mkdir((temp / "existing").c_str(), 0777), 0);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command runs.
  std::ofstream(temp / "file") << "data";
  // Joined as plain text, so "d//e///f/" keeps its slashes, and the answer must repeat them
  // unchanged.
  const std::string folder_path = temp / c.tail;
  Call call;

  ASSERT_TRUE(norvane::bridge::dispatch_command(
      call.request("watch_sync_folder", folder_args(folder_path))));

  const Answer expected =
      c.error ? rejected(*c.error) : resolved(vellum::Json("Watching " + folder_path));
  // The answer may come after dispatch_command has returned. If none comes before the deadline,
  // the empty optional differs from the expected answer and the test fails. The folders are looked
  // at only after this.
  EXPECT_EQ(call.replies->wait(), expected);
  for (const auto& folder : c.folders) EXPECT_TRUE(is_folder(temp / folder)) << folder;
  for (const auto& entry : c.absent) EXPECT_FALSE(exists(temp / entry)) << entry;
}

INSTANTIATE_TEST_SUITE_P(Table, FolderCreation, testing::ValuesIn(kCreations),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CreateFolderAll, EmptyPathCreatesNothing) {
  TempFolder temp;
  // Destroyed before temp, so the process has left the folder when it is removed.
  ScopedWorkingDirectory inside(temp.path());
  // Must succeed although mkdir itself fails on an empty path.
  EXPECT_TRUE(norvane::bridge::create_folder_all("").ok());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

}  // namespace
}  // namespace bridge_test
