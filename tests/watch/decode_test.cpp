// The record splitter and the error texts, without the kernel.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "watch/decode.hpp"
#include "watch/error_text.hpp"

namespace norvane::watch {
namespace {

// Appends one record as the kernel lays it out: the header, then len bytes of
// name padded with NULs.
void put(std::string& bytes, int wd, std::uint32_t mask, std::uint32_t cookie,
         std::string_view name, std::uint32_t len) {
  // Zeroed, then filled field by field. The header takes 16 bytes, so a record with len 16 is 32
  // bytes long.
  inotify_event head{};
  head.wd = wd;
  head.mask = mask;
  head.cookie = cookie;
  head.len = len;
  bytes.append(reinterpret_cast<const char*>(&head), sizeof head);
  std::string padded(name);
  // len decides how many bytes follow, not the name: "a.txt" with 16 gets 11 NULs, and a name of
  // exactly 16 bytes gets none.
  padded.resize(len, '\0');
  bytes += padded;
}

struct Decoded {
  int wd;
  std::uint32_t mask;
  std::uint32_t cookie;
  // Holds its own copy, so results can be compared whatever happens to the buffer.
  std::string name;
  bool operator==(const Decoded&) const = default;
};

// Collects each event the splitter reports, in order. used, if given, receives the number of bytes
// consumed, which shows where a caller would have to resume.
std::vector<Decoded> decode_all(std::string_view bytes, std::size_t* used = nullptr) {
  std::vector<Decoded> out;
  const std::size_t n = decode_events(std::span<const char>(bytes.data(), bytes.size()),
                                      [&](const RawEvent& e) {
                                        out.push_back({e.wd, e.mask, e.cookie, std::string(e.name)});
                                      });
  if (used) *used = n;
  return out;
}

// Covers a padded name, an empty one, one that fills its field without a NUL, and bytes that
// aren't valid UTF-8, which must come through unchanged. All records are complete, so the whole
// buffer has to be consumed.
TEST(DecodeEvents, SplitsRecordsAndStripsPadding) {
  std::string bytes;
  put(bytes, 1, IN_CREATE, 0, "a.txt", 16);
  put(bytes, 2, IN_ATTRIB | IN_ISDIR, 0, "", 0);                 // the folder itself
  put(bytes, 3, IN_MOVED_FROM, 77, "exactly-16-bytes", 16);      // no NUL at all
  put(bytes, 3, IN_MOVED_TO, 77, std::string_view("\xff\xfe", 2), 16);  // raw bytes
  // The kernel reports a queue overflow with wd -1, as it belongs to no single watch.
  put(bytes, -1, IN_Q_OVERFLOW, 0, "", 0);
  std::size_t used = 0;
  const std::vector<Decoded> want = {
      {1, IN_CREATE, 0, "a.txt"},
      {2, IN_ATTRIB | IN_ISDIR, 0, ""},
      {3, IN_MOVED_FROM, 77, "exactly-16-bytes"},
      {3, IN_MOVED_TO, 77, "\xff\xfe"},
      {-1, IN_Q_OVERFLOW, 0, ""},
  };
  EXPECT_EQ(decode_all(bytes, &used), want);
  EXPECT_EQ(used, bytes.size());
}

// A record counts only when it is complete; the rest must stay unconsumed so that it can be read
// again with more data behind it.
TEST(DecodeEvents, LeavesACutRecordUnread) {
  std::string whole;
  put(whole, 5, IN_DELETE, 0, "kept", 16);
  const std::size_t first = whole.size();
  put(whole, 6, IN_DELETE, 0, "cut", 16);
  // Cut inside the second record's name, then inside its header.
  for (const std::size_t size : {whole.size() - 1, first + 3, first}) {
    std::size_t used = 0;
    const auto got = decode_all(std::string_view(whole).substr(0, size), &used);
    ASSERT_EQ(got.size(), 1u) << "size " << size;
    EXPECT_EQ(got[0].name, "kept");
    EXPECT_EQ(used, first);
  }
}

// The leading "x" moves the header to offset 1 of the string, where an inotify_event isn't
// aligned. Reading it through a cast pointer would be undefined behaviour, so the splitter has to
// cope with any start address.
TEST(DecodeEvents, ReadsAnUnalignedBuffer) {
  std::string bytes = "x";
  put(bytes, 9, IN_MODIFY, 0, "f", 16);
  const auto got = decode_all(std::string_view(bytes).substr(1));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Decoded{9, IN_MODIFY, 0, "f"}));
}

// The text depends on the call and the error together: ENOSPC names the watch limit for AddWatch
// but is an ordinary full disk for Other, and Init with ENOMEM gets no limit text. The path is put
// in front for ordinary errors, and an empty path leaves out the colon too.
TEST(InotifyErrorText, NamesTheLimitAndItsSetting) {
  struct Case {
    InotifyCall call;
    int err;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {InotifyCall::AddWatch, ENOSPC, "/x",
       "inotify watch limit reached (fs.inotify.max_user_watches): No space left on device "
       "(os error 28)"},
      {InotifyCall::Init, EMFILE, "",
       "inotify instance limit reached (fs.inotify.max_user_instances): Too many open files "
       "(os error 24)"},
      {InotifyCall::AddWatch, ENOENT, "/gone",
       "/gone: No such file or directory (os error 2)"},
      {InotifyCall::Other, ENOSPC, "/full", "/full: No space left on device (os error 28)"},
      {InotifyCall::Init, ENOMEM, "", "Cannot allocate memory (os error 12)"},
  };
  for (const Case& c : cases) EXPECT_EQ(inotify_error_text(c.call, c.err, c.path), c.want);
}

}  // namespace
}  // namespace norvane::watch
