/*
 * Finds a command's arguments in its request and words the errors for those that are absent or of
 * the wrong type. find_arg() yields a pointer into the request's JSON, which a decoder turns into
 * a C++ value; on a mismatch, invalid_type_text() names the kind found through describe_value().
 * invalid_args_text() puts such an inner error under the names of the argument and command.
 */
#include "vellum/args.hpp"

#include <charconv>
#include <string>

namespace vellum {
namespace {

// Shortest text that reads back as the same double, written out without an
// exponent and always with a decimal point ("100.0", "0.0000001").
std::string plain_decimal(double value) {
  // The longest shortest-form double takes 24 characters, such as "-1.7976931348623157e+308", so
  // 32 are enough.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";  // JSON carries no such number; keeps the text total
  std::string_view text(buf, static_cast<std::size_t>(end - buf));  // [-]d[.ddd]e±xx
  std::string out;
  if (text.front() == '-') {
    out = "-";
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits(1, text.front());
  // The digits are gathered without their point: "1.25e+02" gives "125". A single digit as in
  // "1e-07" has its "e" at index 1 and no fraction to add.
  if (e > 1) digits.append(text.substr(2, e - 2));
  int exponent = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // The decimal point goes after this many digits.
  const int point = exponent + 1;
  // Three layouts follow. "1e-07" has point -6, giving "0." with six zeros and "1"; "1e+02" has
  // point 3 and one digit, giving "100.0"; "1.25e+01" has point 2 within three digits, giving
  // "12.5". Zero, "0e+00", takes the middle branch as "0.0".
  const auto count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + '.' +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view inner) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(inner);
  return text;
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  std::string text = "invalid type: " + describe_value(value) + ", expected ";
  text.append(expected);
  return text;
}

std::string describe_value(const Json& value) {
  using T = Json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + '`';
    // Unsigned values are read in their own type, so those above the signed 64-bit maximum keep
    // their value.
    case T::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + '`';
    case T::number_float:
      return "floating point `" + plain_decimal(value.get<double>()) + '`';
    case T::string:
      return "string " + dump(value);
    case T::binary:
      return "byte array";
    // Containers are named by kind only, which keeps their contents out of the message.
    case T::array:
      return "sequence";
    case T::object:
      return "map";
  }
  return "null";  // not reached: every kind of value is named above
}

// The pointer is borrowed and valid only while the request and its arguments stay unchanged. A key
// present with a null value counts as found, leaving its decoder to judge it.
norvane::Result<const Json*> find_arg(const CommandRequest& request, std::string_view key) {
  const std::string& command = request.name;
  const auto* json = std::get_if<Json>(&request.args);
  if (!json) {
    std::string inner = "command " + command + " expected a value for key ";
    inner.append(key).append(" but the IPC call used a bytes payload");
    return norvane::Error{std::move(inner)};
  }
  // JSON that is not an object, such as an array, falls through to the missing-key error.
  if (json->is_object()) {
    if (const auto it = json->find(key); it != json->end()) return &*it;
  }
  std::string inner = "command " + command + " missing required key ";
  inner.append(key);
  return norvane::Error{std::move(inner)};
}

norvane::Result<std::string> ArgDecoder<std::string>::decode(const Json& value) {
  // Nothing is converted: the number 5 is rejected with "invalid type: integer `5`, expected a
  // string".
  if (!value.is_string()) return norvane::Error{invalid_type_text(value, "a string")};
  return value.get<std::string>();
}

}  // namespace vellum
