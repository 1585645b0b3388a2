// Routing by name, and get_desktop_info's answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/desktop_info.hpp"
#include "bridge/dispatch.hpp"
#include "recorders.hpp"

namespace bridge_test {
namespace {

using norvane::bridge::dispatch_command;

// Compared byte for byte, so the order of the keys and the lack of spaces count too. The chunk
// size is 4 * 1024 * 1024.
const std::string kDesktopInfoJson =
    R"({"app":"Norvane Drive Desktop","version":"0.1.0","chunk_size_bytes":4194304,"os":"linux"})";

struct Route {
  const char* label;
  std::string name;
  std::optional<Answer> answer;  // none: declined
};

// The declined names are near misses: a comparison that ignored case, trimmed spaces or matched
// only a prefix would accept one of them.
const Route kRoutes[] = {
    {"get_desktop_info", "get_desktop_info", Answer{true, kDesktopInfoJson}},
    // Empty arguments reach the command, which refuses them itself.
    {"watch_sync_folder", "watch_sync_folder",
     rejected("invalid args `folderPath` for command `watch_sync_folder`: "
              "command watch_sync_folder missing required key folderPath")},
    {"capitalised", "Get_desktop_info", std::nullopt},
    {"trailing_space", "get_desktop_info ", std::nullopt},
    {"camel_case", "getDesktopInfo", std::nullopt},
    {"digit_appended", "watch_sync_folder1", std::nullopt},
    {"letter_appended", "get_desktop_infox", std::nullopt},
    {"empty", "", std::nullopt},
};

// The quotes make the trailing space and the empty name visible in a failure.
void PrintTo(const Route& route, std::ostream* os) { *os << '"' << route.name << '"'; }

class Dispatch : public testing::TestWithParam<Route> {};

TEST_P(Dispatch, RoutesOnlyTheExactName) {
  const Route& c = GetParam();
  Call call;

  // Through the handler type our layer stores it as.
  const vellum::CommandHandler handler = dispatch_command;
  const bool taken = handler(call.request(c.name, vellum::Json::object()));

  // The return value says whether the name was taken, not whether the command succeeded.
  EXPECT_EQ(taken, c.answer.has_value());
  if (c.answer) {
    EXPECT_EQ(call.replies->answers(), std::vector{*c.answer});
  } else {
    // A declined call leaves the reply untouched: neither marked as answered nor passed on to the
    // recorder.
    EXPECT_FALSE(call.reply.answered());
    EXPECT_TRUE(call.replies->answers().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Dispatch, testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DesktopInfo, SameBytesWhateverTheArguments) {
  // JSON with and without content, JSON null and raw bytes: none may change the answer or be
  // refused.
  const vellum::Payload kArguments[] = {
      vellum::Json::object(),
      vellum::Json{{"folderPath", "/tmp"}, {"verbose", true}},
      vellum::Json(nullptr),
      vellum::Bytes{0x00, 0xff, 0x7b},
  };
  for (const auto& args : kArguments) {
    for (int time = 0; time < 2; ++time) {
      // A fresh call each time, since the recorder keeps its answers and a second one would make
      // the list too long.
      Call call;
      ASSERT_TRUE(dispatch_command(call.request("get_desktop_info", args)));
      // The inner parentheses keep the preprocessor from splitting the macro argument at the
      // comma.
      EXPECT_EQ(call.replies->answers(), std::vector{(Answer{true, kDesktopInfoJson})});
    }
  }
}

TEST(DesktopInfo, ChunkSizeIsAnUnsignedNumber) {
  const vellum::Json json = norvane::bridge::to_json(norvane::bridge::DesktopInfo{});
  // A signed number would print the same digits, so the text alone could not show the difference.
  EXPECT_TRUE(json.at("chunk_size_bytes").is_number_unsigned());
  EXPECT_EQ(vellum::dump(json), kDesktopInfoJson);
}

}  // namespace
}  // namespace bridge_test
