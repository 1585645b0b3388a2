// Texts shared by the layers: OS error display text, lossy UTF-8, versions, addresses.
#include <gtest/gtest.h>

#include <csignal>
#include <new>

#include "util/os_error.hpp"
#include "util/utf8.hpp"
#include "vellum/semver.hpp"

namespace {

// The numbers are Linux errno values: 17 is EEXIST, 20 is ENOTDIR and 13 is EACCES. The program
// test looks for the second text in real output.
TEST(OsErrorText, IsTheLibraryMessageAndTheNumber) {
  EXPECT_EQ(norvane::os_error_text(17), "File exists (os error 17)");
  EXPECT_EQ(norvane::os_error_text(20), "Not a directory (os error 20)");
  EXPECT_EQ(norvane::os_error_text(13), "Permission denied (os error 13)");
}

// Bytes that begin a valid sequence but are cut short become one replacement together; a byte that
// can't begin or continue one is replaced by itself. So E2 82 gives one mark, while F0 80 80 gives
// three.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
  struct Case {
    std::string in, out;
  };
  // The UTF-8 form of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  // Literals such as "\xFF" "b" are split because a hex escape takes in every hex digit that
  // follows, and b is one.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                        // truncated three-byte sequence: one
      {"\xE2\x82" "x", r + "x"},
      {"\xF0\x80\x80", r + r + r},            // F0 80 is never valid: three
      {"\xED\xA0\x80", r + r + r},            // surrogates are not UTF-8
      {"\xC0\xAF", r + r},                    // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {"\xF0\x9F\x98", r},                    // truncated four-byte sequence: one
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(norvane::utf8_lossy(c.in), c.out) << c.in;
}

TEST(SemVer, ParsesAndRefuses) {
  auto v = vellum::parse_semver("0.1.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 1u);
  auto full = vellum::parse_semver("1.2.3-rc.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pre_release, "rc.1");
  EXPECT_EQ(full->build_metadata, "build.5");
  // Refused are missing or non-numeric parts, a leading zero, and a - or + with nothing after it.
  for (const char* bad : {"", "1", "1.2", "01.2.3", "1.2.3-", "1.2.x", "1.2.3+", "a.b.c"})
    EXPECT_FALSE(vellum::parse_semver(bad)) << bad;
}

TEST(Address, ParsesWithGUri) {
  auto a = vellum::parse_address("http://localhost:3010");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 3010);
  // The input has no path, yet the parsed address has "/".
  EXPECT_EQ(a->path, "/");
  EXPECT_FALSE(vellum::parse_address("not an address"));
}

}  // namespace

namespace {

// 1 << 62 is 4611686018427387904, more than a process can address, so the request fails without
// using up memory. The ^ and $ in the pattern demand that stderr holds this one line and nothing
// else.
TEST(OutOfMemory, SaysHowMuchAndAborts) {
  EXPECT_EXIT(static_cast<void>(::operator new(std::size_t{1} << 62)), testing::KilledBySignal(SIGABRT),
              "^memory allocation of 4611686018427387904 bytes failed\n$");
}

}  // namespace
