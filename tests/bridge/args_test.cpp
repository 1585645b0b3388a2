// Refusal texts of the argument reader, as a page calling watch_sync_folder sees them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/dispatch.hpp"
#include "recorders.hpp"
#include "vellum/args.hpp"

namespace bridge_test {
namespace {

// One row of the table: what the page sends and how the refusal ends.
struct Refusal {
  // Becomes part of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  std::optional<std::string> args_json;  // none: the page sent raw bytes
  std::string inner;
};

// Arguments that are not an object are refused as if the key were missing. A value of the wrong
// type is named with its content: 1e2 stays a floating point number and reads `100.0`, and -1e-7
// is written out without an exponent.
const Refusal kRefusals[] = {
    {"missing_key", R"({"folder":"/tmp/x"})",
     "command watch_sync_folder missing required key folderPath"},
    {"args_an_array", R"(["/tmp/x"])", "command watch_sync_folder missing required key folderPath"},
    {"args_a_string", R"("/tmp/x")", "command watch_sync_folder missing required key folderPath"},
    {"args_null", "null", "command watch_sync_folder missing required key folderPath"},
    {"null", R"({"folderPath":null})", "invalid type: null, expected a string"},
    {"true", R"({"folderPath":true})", "invalid type: boolean `true`, expected a string"},
    {"false", R"({"folderPath":false})", "invalid type: boolean `false`, expected a string"},
    {"integer", R"({"folderPath":5})", "invalid type: integer `5`, expected a string"},
    {"negative", R"({"folderPath":-3})", "invalid type: integer `-3`, expected a string"},
    {"largest_unsigned", R"({"folderPath":18446744073709551615})",
     "invalid type: integer `18446744073709551615`, expected a string"},
    {"float", R"({"folderPath":2.5})", "invalid type: floating point `2.5`, expected a string"},
    {"whole_float", R"({"folderPath":1e2})",
     "invalid type: floating point `100.0`, expected a string"},
    {"tiny_float", R"({"folderPath":-1e-7})",
     "invalid type: floating point `-0.0000001`, expected a string"},
    {"array", R"({"folderPath":["/tmp/x"]})", "invalid type: sequence, expected a string"},
    {"object", R"({"folderPath":{"path":"/tmp/x"}})", "invalid type: map, expected a string"},
    {"raw_bytes", std::nullopt,
     "command watch_sync_folder expected a value for key folderPath but the IPC call used a "
     "bytes payload"},
};

// Found by GoogleTest through the argument's namespace; failures then show the label instead of
// raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

class ArgumentRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ArgumentRefusal, RejectsWithTheFrameworkText) {
  const Refusal& c = GetParam();
  Call call;
  // Kept only by the row without JSON, which tests the bytes payload.
  vellum::Payload args = vellum::Bytes{'/', 't', 'm', 'p'};
  if (c.args_json) args = vellum::Json::parse(*c.args_json);  // numbers keep their JSON kind

  auto request = call.request("watch_sync_folder", std::move(args));
  // True even for a refusal: the name was recognised, and the error travels through the reply.
  EXPECT_TRUE(norvane::bridge::dispatch_command(std::move(request)));

  const std::string text = "invalid args `folderPath` for command `watch_sync_folder`: " + c.inner;
  // Read without waiting, so the refusal must be sent before dispatch_command returns, and exactly
  // once.
  EXPECT_EQ(call.replies->answers(), std::vector{rejected(text)});
  EXPECT_TRUE(call.events->emitted().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ArgumentRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StringArg, ReadsTheKeyOfAnyCommand) {
  Call call;
  // Never dispatched, so no such command has to exist; string_arg takes the name for its message
  // from the request.
  const auto request = call.request("rename", vellum::Json{{"from", "a"}, {"to", "b"}});

  const auto to = vellum::string_arg(request, "to");
  ASSERT_TRUE(to.ok());
  EXPECT_EQ(to.value(), "b");

  // The refusal names both the key and the command twice, once in the outer text and once in the
  // inner.
  const auto missing = vellum::string_arg(request, "into");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message,
            "invalid args `into` for command `rename`: command rename missing required key into");
}

}  // namespace
}  // namespace bridge_test
