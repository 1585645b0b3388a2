/*
 * Turns version texts and addresses into structs, answering bad input with an error value that
 * quotes it. parse_semver cuts from the back: build metadata first, then the pre-release, and what
 * remains must be three numbers. parse_address leaves the syntax to GUri and copies the parts out.
 */
#include "vellum/semver.hpp"

#include <glib.h>

#include <charconv>

#include "vellum/gobject.hpp"

namespace vellum {
namespace {

// Takes "0" and "10" but refuses "", "01" and signs. The end check refuses "1x", and a value
// beyond 64 bits comes back as an error from from_chars.
bool parse_number(std::string_view part, std::uint64_t* out) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *out);
  return ec == std::errc() && end == part.data() + part.size();
}

bool valid_identifiers(std::string_view dotted) {
  if (dotted.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = dotted.find('.', start);
    // For the last identifier dot is npos, and substr clamps the huge length to the end. "a.1"
    // gives "a", then "1"; "a." leaves an empty identifier and is refused.
    const std::string_view id = dotted.substr(start, dot - start);
    if (id.empty()) return false;
    for (char c : id)
      if (!g_ascii_isalnum(c) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

norvane::Result<SemVer> parse_semver(std::string_view text) {
  auto fail = [&](const char* why) {
    return norvane::make_error("Error(\"" + std::string(why) + "\") parsing version \"" +
                               std::string(text) + "\"");
  };
  SemVer v;
  std::string_view core = text;
  // The plus is cut first because build metadata may hold dashes: "1.2.3+a-b" has no pre-release,
  // but looking for the dash first would find one.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build_metadata = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build_metadata)) return fail("invalid build metadata");
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre_release)) return fail("invalid pre-release");
  }
  const std::size_t d1 = core.find('.');
  const std::size_t d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos || !parse_number(core.substr(0, d1), &v.major) ||
      !parse_number(core.substr(d1 + 1, d2 - d1 - 1), &v.minor) ||
      !parse_number(core.substr(d2 + 1), &v.patch))
    return fail("expected MAJOR.MINOR.PATCH");
  return v;
}

norvane::Result<Address> parse_address(std::string_view text) {
  GErrorOut error;
  GUriPtr uri(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!uri)
    return norvane::make_error("UriError { text: \"" + std::string(text) + "\", reason: \"" +
                               error.message() + "\" }");
  Address a;
  a.scheme = g_uri_get_scheme(uri.get());
  // GUri gives null for an address without a host, and a std::string must not be built from null.
  // The port is -1 when none is written.
  a.host = g_uri_get_host(uri.get()) ? g_uri_get_host(uri.get()) : "";
  a.port = g_uri_get_port(uri.get());
  a.path = g_uri_get_path(uri.get());
  if (a.path.empty() && (a.scheme == "http" || a.scheme == "https")) a.path = "/";
  return a;
}

}  // namespace vellum
