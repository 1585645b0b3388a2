#pragma once
// Reads named arguments of a page call, refusing with the texts pages already
// know from our layer: "invalid args `{key}` for command `{command}`: {inner}".
// No GTK here: commands and their tests use it on plain CommandRequests.
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "vellum/command.hpp"

namespace vellum {

// The whole refusal, the inner message wrapped with key and command name.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view inner);

// "invalid type: {value described}, expected {expected}".
std::string invalid_type_text(const Json& value, std::string_view expected);

// A value as refusals name it: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

// The value under key, or the inner message saying why there is none
// (the page sent raw bytes, or the arguments hold no such key).
norvane::Result<const Json*> find_arg(const CommandRequest& request, std::string_view key);

// Turns a found value into the type a command asks for; the error is the
// inner message. Each argument type we accept brings its own ArgDecoder.
template <class T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
  static norvane::Result<std::string> decode(const Json& value);
};

// The argument under key as T, or the full refusal text.
template <class T>
norvane::Result<T> arg(const CommandRequest& request, std::string_view key) {
  const auto refusal = [&](const norvane::Error& inner) {
    return norvane::Error{invalid_args_text(key, request.name, inner.message)};
  };
  auto found = find_arg(request, key);
  if (!found) return refusal(found.error());
  auto decoded = ArgDecoder<T>::decode(**found);
  if (!decoded) return refusal(decoded.error());
  return decoded;
}

inline norvane::Result<std::string> string_arg(const CommandRequest& request,
                                               std::string_view key) {
  return arg<std::string>(request, key);
}

}  // namespace vellum
