#pragma once
// The permission authority: which commands exist as permissions (the
// manifests) and which are granted to which pages (the grant table), plus the
// decision the bridge takes for every page call once the bridge key matched.
// Kept free of GTK so the rules can be tested without a display.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellum/json.hpp"

namespace vellum {

// Names a page sends for commands of our own plugins start with this; the
// plugin name follows, then "|" and the plugin's command.
inline constexpr std::string_view kPluginPrefix = "plugin:";

// The channel plugin's command that hands out a parked large reply. Every page
// may call it: a page only ever collects replies to calls it was allowed to make.
inline constexpr std::string_view kChannelFetchCommand = "plugin:vellum-channel|fetch";

// Ordered maps with std::less<> so lookups by string_view need no temporary
// string; std::string compares as unsigned bytes, so iteration is byte order.
template <class Value>
using TextMap = std::map<std::string, Value, std::less<>>;

enum class Platform { Linux, Windows, MacOs, Android, Ios };

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Scope values are free-form JSON; absent means "no scope said anything",
// which differs from an empty list.
struct PermissionScope {
  std::optional<std::vector<Json>> allow;
  std::optional<std::vector<Json>> deny;
};

struct Permission {
  std::string identifier;  // equal to its key in Manifest::permissions
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<Platform>> platforms;
  std::optional<std::uint64_t> version;  // positive when present
};

struct PermissionSet {
  std::string identifier;
  std::string description;  // always present, may be empty
  // Bare identifiers name permissions of the same manifest ("allow-listen");
  // "manifest:set" names a set of another one ("core:event:default").
  std::vector<std::string> permissions;
};

struct Manifest {
  std::optional<PermissionSet> default_set;
  TextMap<Permission> permissions;
  TextMap<PermissionSet> permission_sets;
  std::optional<Json> global_scope_schema;
};

using ManifestMap = TextMap<Manifest>;

// A pattern matches a text when equal to it, or, when it ends in "*", when
// the text starts with what precedes the star ("*" alone matches anything).
// Remote URL patterns should therefore end in "/*" after the host, so that
// "https://vault.example/*" cannot match "https://vault.example.evil/".
bool pattern_matches(std::string_view pattern, std::string_view text) noexcept;

// How the bridge classed the page that sent a call.
struct PageClass {
  bool local = true;
  std::string url;  // the page's address; only read for remote pages

  static PageClass local_page() { return PageClass{true, {}}; }
  static PageClass remote_page(std::string address) { return PageClass{false, std::move(address)}; }
};

// One grant (or denial) of a command to a group of pages.
struct GrantEntry {
  enum class Pages { Local, Remote };

  // The entry applies to a page whose window label matches one of `windows`
  // or whose web-view label matches one of `webviews`.
  std::vector<std::string> windows = {};
  std::vector<std::string> webviews = {};
  // Local: pages on the application origin only. Remote: only remote pages
  // whose address matches one of `remote_urls`.
  Pages pages = Pages::Local;
  std::vector<std::string> remote_urls = {};
  std::optional<std::uint64_t> scope = {};  // key into GrantTable::command_scopes

  bool applies_to(std::string_view window, std::string_view webview,
                  const PageClass& page) const noexcept;
};

struct ResolvedScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

// Keyed by the command name exactly as a page sends it.
using CommandGrants = TextMap<std::vector<GrantEntry>>;

struct GrantTable {
  CommandGrants allowed_commands;
  CommandGrants denied_commands;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  TextMap<ResolvedScope> global_scopes;  // by plugin name
  // The program defines permissions of its own, so its commands need a grant
  // from local pages too.
  bool own_manifest = false;
};

// Built once at start-up and read-only afterwards. The lock guards lookups
// because the authority sits in state shared with other threads; only the
// main thread's permission check takes it.
class PermissionAuthority {
 public:
  PermissionAuthority(ManifestMap manifests, GrantTable grants) noexcept;

  // Moves hand the authority from the context builder to the framework's
  // state; they happen before anyone looks anything up.
  PermissionAuthority(PermissionAuthority&& other) noexcept;
  PermissionAuthority& operator=(PermissionAuthority&& other) noexcept;
  PermissionAuthority(const PermissionAuthority&) = delete;
  PermissionAuthority& operator=(const PermissionAuthority&) = delete;

  // The allowed entries for `command` that apply to the page; nullopt when
  // none applies, or when any denied entry for it applies.
  std::optional<std::vector<GrantEntry>> lookup(std::string_view command,
                                                std::string_view window,
                                                std::string_view webview,
                                                const PageClass& page) const;
  bool own_manifest() const;

  // lookup() and own_manifest() under one acquisition of the lock, as the
  // permission check needs them.
  struct Access {
    std::optional<std::vector<GrantEntry>> grants;
    bool own_manifest = false;
  };
  Access access(std::string_view command, std::string_view window,
                std::string_view webview, const PageClass& page) const;

  // Never changed after construction, so reading needs no lock.
  const ManifestMap& manifests() const noexcept { return manifests_; }
  const GrantTable& grants() const noexcept { return grants_; }

 private:
  std::optional<std::vector<GrantEntry>> lookup_locked(std::string_view command,
                                                       std::string_view window,
                                                       std::string_view webview,
                                                       const PageClass& page) const;

  mutable std::mutex mutex_;
  ManifestMap manifests_;
  GrantTable grants_;
};

// Where an admitted call goes, or why it was refused.
struct Decision {
  enum class Route { Refuse, Plugin, Handler };

  Route route = Route::Refuse;
  std::string plugin;          // Route::Plugin: between "plugin:" and the first "|"
  std::string plugin_command;  // Route::Plugin: after that bar; empty if there is none
  std::string refusal;         // Route::Refuse: the text the page's call rejects with
  std::vector<GrantEntry> grants;  // the entries that admitted the call, if any
};

// True when the name's first seven bytes are exactly "plugin:" (case matters).
bool is_plugin_command(std::string_view command) noexcept;

// The permission check for a call whose bridge key already matched.
Decision check(const PermissionAuthority& authority, std::string_view command,
               std::string_view window, std::string_view webview, const PageClass& page);

// Refusal texts; the name is filled in exactly as the page sent it.
std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace vellum
