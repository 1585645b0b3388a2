/*
 * Decides whether a page's call may run and where it goes. check() fetches the matching grants and
 * the own_manifest flag in one locked step, refuses or admits the call on them, then splits a
 * plugin name into its two parts. Entries are matched by label and page kind, with denials weighed
 * before grants. The public queries take the mutex and then call lookup_locked(), which expects it
 * held, because a std::mutex must not be locked twice by one thread.
 */
#include "vellum/acl.hpp"

#include <algorithm>

namespace vellum {

namespace {

// An empty list matches nothing, so an entry with neither windows nor webviews applies to no page.
bool any_matches(const std::vector<std::string>& patterns, std::string_view text) noexcept {
  return std::any_of(patterns.begin(), patterns.end(),
                     [text](const std::string& p) { return pattern_matches(p, text); });
}

std::string fill(std::string_view before, std::string_view command, std::string_view after) {
  std::string text;
  text.reserve(before.size() + command.size() + after.size());
  text.append(before).append(command).append(after);
  return text;
}

}  // namespace

bool pattern_matches(std::string_view pattern, std::string_view text) noexcept {
  // Only a final star is special; one elsewhere is compared literally. With "main*" the text
  // "main-2" is cut to "main" and matches. substr() clamps when the text is shorter than the
  // prefix, so nothing throws out of this noexcept function.
  if (!pattern.empty() && pattern.back() == '*') {
    pattern.remove_suffix(1);
    return text.substr(0, pattern.size()) == pattern;
  }
  return pattern == text;
}

bool GrantEntry::applies_to(std::string_view window, std::string_view webview,
                            const PageClass& page) const noexcept {
  if (!any_matches(windows, window) && !any_matches(webviews, webview)) return false;
  if (pages == Pages::Local) return page.local;
  // Remote entries never cover a local page, whatever their URL patterns say.
  return !page.local && any_matches(remote_urls, page.url);
}

PermissionAuthority::PermissionAuthority(ManifestMap manifests, GrantTable grants) noexcept
    : manifests_(std::move(manifests)), grants_(std::move(grants)) {}

// A mutex cannot be moved, so this object keeps its own fresh one and needs only the source's
// lock.
PermissionAuthority::PermissionAuthority(PermissionAuthority&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  manifests_ = std::move(other.manifests_);
  grants_ = std::move(other.grants_);
}

PermissionAuthority& PermissionAuthority::operator=(PermissionAuthority&& other) noexcept {
  if (this != &other) {
    // scoped_lock takes both mutexes without risk of deadlock when two objects are assigned
    // crosswise. The self-assignment test must come first, or the same mutex would be locked
    // twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    manifests_ = std::move(other.manifests_);
    grants_ = std::move(other.grants_);
  }
  return *this;
}

std::optional<std::vector<GrantEntry>> PermissionAuthority::lookup_locked(
    std::string_view command, std::string_view window, std::string_view webview,
    const PageClass& page) const {
  const auto allowed = grants_.allowed_commands.find(command);
  if (allowed == grants_.allowed_commands.end()) return std::nullopt;

  // A matching denial wins over any number of matching grants.
  const auto denied = grants_.denied_commands.find(command);
  if (denied != grants_.denied_commands.end() &&
      std::any_of(denied->second.begin(), denied->second.end(),
                  [&](const GrantEntry& e) { return e.applies_to(window, webview, page); })) {
    return std::nullopt;
  }

  // Entries are copied out, so the caller can go on using them once the lock is released.
  std::vector<GrantEntry> matching;
  for (const GrantEntry& entry : allowed->second) {
    if (entry.applies_to(window, webview, page)) matching.push_back(entry);
  }
  // A present result is never an empty list; check() relies on that when it tests only whether
  // grants exist.
  if (matching.empty()) return std::nullopt;
  return matching;
}

std::optional<std::vector<GrantEntry>> PermissionAuthority::lookup(
    std::string_view command, std::string_view window, std::string_view webview,
    const PageClass& page) const {
  std::lock_guard lock(mutex_);
  return lookup_locked(command, window, webview, page);
}

bool PermissionAuthority::own_manifest() const {
  std::lock_guard lock(mutex_);
  return grants_.own_manifest;
}

PermissionAuthority::Access PermissionAuthority::access(std::string_view command,
                                                        std::string_view window,
                                                        std::string_view webview,
                                                        const PageClass& page) const {
  std::lock_guard lock(mutex_);
  return Access{lookup_locked(command, window, webview, page), grants_.own_manifest};
}

bool is_plugin_command(std::string_view command) noexcept {
  return command.substr(0, kPluginPrefix.size()) == kPluginPrefix;
}

Decision check(const PermissionAuthority& authority, std::string_view command,
               std::string_view window, std::string_view webview, const PageClass& page) {
  PermissionAuthority::Access access = authority.access(command, window, webview, page);
  const bool framework = is_plugin_command(command);
  // A local page calling a plain command such as "save" needs no grant while own_manifest is
  // false; the same call from a remote page does.
  const bool grant_required = framework || !page.local || access.own_manifest;

  Decision decision;
  // The fetch command stays open to every page: without it no page could
  // collect a large reply to a call it was allowed to make.
  if (grant_required && !access.grants && command != kChannelFetchCommand) {
    decision.route = Decision::Route::Refuse;
    decision.refusal = not_allowed_text(command);
    return decision;
  }

  if (access.grants) decision.grants = std::move(*access.grants);
  if (framework) {
    // For "plugin:vellum-channel|fetch" the bar is at index 14 of the rest, giving
    // "vellum-channel" and "fetch". Without a bar, find() yields npos and the whole rest becomes
    // the plugin name. Further bars stay in the plugin command.
    const std::string_view rest = command.substr(kPluginPrefix.size());
    const std::size_t bar = rest.find('|');
    decision.route = Decision::Route::Plugin;
    decision.plugin = rest.substr(0, bar);
    if (bar != std::string_view::npos) decision.plugin_command = rest.substr(bar + 1);
  } else {
    decision.route = Decision::Route::Handler;
  }
  return decision;
}

std::string not_allowed_text(std::string_view command) {
  return fill("Command ", command, " not allowed by ACL");
}

std::string not_found_text(std::string_view command) {
  return fill("Command ", command, " not found");
}

}  // namespace vellum
