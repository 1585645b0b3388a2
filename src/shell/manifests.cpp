/*
 * Holds the command and default-permission names of the built-in plugins as constant tables and
 * expands them at run time into the manifests that the permission authority is built from. Each
 * command, say get_by_id, gives two permissions, allow-get-by-id and deny-get-by-id. A
 * static_assert runs the constexpr checks over the same tables, so their order and the references
 * in the default sets are settled before the building code relies on them. The builders keep no
 * state and return a fresh result on each call.
 */
#include "shell/manifests.hpp"

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace norvane::shell {

namespace {

using Names = std::span<const std::string_view>;

// Commands of each built-in plugin, ascending in byte order; the default-set
// members in the order the default sets list them.

constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
    "fetch_data_store_identifiers", "fetch_profile_identifiers", "identifier", "name",
    "register_listener", "remove_data_store", "remove_listener", "remove_profile",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "vellum_version",
    "version"};
// Leaves out ten of the eighteen commands, among them exit, app_hide and set_app_theme; these get
// permissions but are not in the default set.
constexpr std::string_view kAppDefaults[] = {
    "allow-version", "allow-name", "allow-vellum-version", "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows"};

constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kEventDefaults[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                               "allow-emit-to"};

constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefaults[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                               "allow-rgba", "allow-size"};

constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view kMenuDefaults[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked", "allow-set-checked", "allow-set-icon"};

constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory", "resolve_external_bin"};
constexpr std::string_view kPathDefaults[] = {
    "allow-resolve-directory", "allow-resolve-external-bin", "allow-resolve",
    "allow-normalize", "allow-join", "allow-dirname", "allow-extname", "allow-basename",
    "allow-is-absolute"};

constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefaults[] = {"allow-close"};

constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
    "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible", "show_menu"};
constexpr std::string_view kTrayDefaults[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-templated", "allow-set-native-icon", "allow-set-show-menu-on-left-click",
    "allow-set-show-menu-on-right-click", "allow-show-menu", "allow-set-icon-as-template",
    "allow-set-icon-with-as-template"};

constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
    "webview_position", "webview_show", "webview_size"};
// Only four of the eighteen commands; creating, closing or resizing a webview is not in the
// default set.
constexpr std::string_view kWebviewDefaults[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools"};

constexpr std::string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
    "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
    "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
    "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor",
    "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
    "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
    "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"};
// 28 of the 79 window commands. No set_ command is here, so changing a title or a size needs a
// permission outside the default set.
constexpr std::string_view kWindowDefaults[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};

// The umbrella manifest only gathers the plugins' default sets.
constexpr std::string_view kCoreDefaults[] = {
    "core:path:default",   "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",      "core:image:default",
    "core:resources:default", "core:menu:default",   "core:tray:default"};

// One manifest in table form. The spans point at the constant arrays above, so nothing is copied
// until build_manifest runs. An empty commands span marks the umbrella entry: defaults_resolve
// then reads its members as names of other manifests' default sets.
struct ManifestTable {
  std::string_view name;
  Names commands;
  Names defaults;
};

// In byte order of the names, so each insertion lands at the end of the map.
constexpr ManifestTable kManifests[] = {
    {"core", {}, kCoreDefaults},
    {"core:app", kAppCommands, kAppDefaults},
    {"core:event", kEventCommands, kEventDefaults},
    {"core:image", kImageCommands, kImageDefaults},
    {"core:menu", kMenuCommands, kMenuDefaults},
    {"core:path", kPathCommands, kPathDefaults},
    {"core:resources", kResourcesCommands, kResourcesDefaults},
    {"core:tray", kTrayCommands, kTrayDefaults},
    {"core:webview", kWebviewCommands, kWebviewDefaults},
    {"core:window", kWindowCommands, kWindowDefaults},
};

// Used by both defaults_resolve and add_permissions, so the prefix checked is the prefix built.
// The default tables spell it out themselves, so changing it here alone makes the static_assert
// fail.
constexpr std::string_view kAllow = "allow-";
constexpr std::string_view kDeny = "deny-";

// --- Checks on the tables, so a slip in editing them fails the build. ---

constexpr bool strictly_ascending(Names names) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    // Equal neighbours fail too, so a command listed twice stops the build.
    if (!(names[i - 1] < names[i])) return false;
  }
  return true;
}

// Does `suffix` equal the command with "_" written as "-"?
constexpr bool kebab_equals(std::string_view command, std::string_view suffix) {
  // The replacement is one byte for one byte, so names of unequal length cannot match, and past
  // this test one index serves both views. For example, get_by_id and get-by-id are both nine
  // bytes.
  if (command.size() != suffix.size()) return false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i] == '_' ? '-' : command[i];
    if (c != suffix[i]) return false;
  }
  return true;
}

// Every default member of a plugin is the allow- permission of one of its
// commands; every member of "core" names another manifest's default set.
constexpr bool defaults_resolve(const ManifestTable& m) {
  for (std::string_view member : m.defaults) {
    bool found = false;
    // The umbrella has no commands, so each member must be another manifest's name followed by
    // ":default", which is 8 bytes. For core:path:default, 17 bytes, the entry core:path matches
    // with 9 + 8. The name test keeps the umbrella from matching itself.
    if (m.commands.empty()) {
      for (const ManifestTable& other : kManifests) {
        found = found || (other.name != m.name && !other.defaults.empty() &&
                          member.size() == other.name.size() + 8 &&
                          member.substr(0, other.name.size()) == other.name &&
                          member.substr(other.name.size()) == ":default");
      }
    } else if (member.substr(0, kAllow.size()) == kAllow) {
      for (std::string_view c : m.commands) found = found || kebab_equals(c, member.substr(kAllow.size()));
    }
    // A plugin member without the allow- prefix, a deny- one included, gets here with found still
    // false.
    if (!found) return false;
  }
  return true;
}

// Replacing "_" by "-" must keep the commands' order, so that walking the
// commands yields each half of the permissions in ascending identifier order.
// Both bytes sort below the lower-case letters the commands are made of, so it
// does; checked here rather than assumed.
constexpr bool kebab_keeps_order(Names names) {
  for (std::size_t i = 1; i < names.size(); ++i) {
    std::string_view a = names[i - 1], b = names[i];
    // k becomes the index of the first differing byte. For set_max_size and set_maximizable it is
    // 7, where '_' becomes '-' and is compared with 'i'.
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    // When one name is a prefix of the other, as set_icon is of set_icon_as_template, there is no
    // such byte; the shorter one sorts first in either spelling.
    if (k < a.size() && k < b.size()) {
      const char x = a[k] == '_' ? '-' : a[k];
      const char y = b[k] == '_' ? '-' : b[k];
      // Equality fails as well: two commands that differ only in '_' against '-' would give the
      // same identifier.
      if (!(x < y)) return false;
    }
  }
  return true;
}

constexpr bool tables_sound() {
  std::size_t commands = 0;
  for (std::size_t i = 0; i < std::size(kManifests); ++i) {
    const ManifestTable& m = kManifests[i];
    if (i > 0 && !(kManifests[i - 1].name < m.name)) return false;
    if (!strictly_ascending(m.commands) || !kebab_keeps_order(m.commands)) return false;
    if (!defaults_resolve(m)) return false;
    commands += m.commands.size();
  }
  // In table order the plugins have 18 + 4 + 5 + 22 + 9 + 1 + 16 + 18 + 79 commands, and the
  // umbrella adds none. Adding or removing a command means changing this total too, or the build
  // stops.
  return commands == 172;
}
static_assert(tables_sound(), "manifest tables out of order, inconsistent or incomplete");

// --- Building. ---

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id;
  // Exact, since replacing characters does not change the length: allow- and get_by_id need 6 + 9
  // = 15.
  id.reserve(prefix.size() + command.size());
  id.append(prefix);
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

void add_permissions(vellum::TextMap<vellum::Permission>& permissions, Names commands,
                     bool allow) {
  for (std::string_view command : commands) {
    // Builds the key and an empty permission in place. The end hint fits as long as identifiers
    // arrive in ascending order, which the compile-time checks and the allow-before-deny calls in
    // build_manifest ensure.
    auto it = permissions.emplace_hint(permissions.end(), std::piecewise_construct,
                                       std::forward_as_tuple(permission_id(allow ? kAllow : kDeny, command)),
                                       std::forward_as_tuple());
    vellum::Permission& p = it->second;
    // The identifier has hyphens, but the command is stored below with its underscores, as the
    // tables spell it: allow-get-by-id allows get_by_id.
    p.identifier = it->first;
    (allow ? p.commands.allow : p.commands.deny).emplace_back(command);
  }
}

vellum::Manifest build_manifest(const ManifestTable& table) {
  vellum::Manifest manifest;
  vellum::PermissionSet& set = manifest.default_set.emplace();
  set.identifier = "default";
  set.permissions.assign(table.defaults.begin(), table.defaults.end());
  // Allow- identifiers all sort before deny- ones, and each half follows the
  // commands' order, so every insertion goes to the end of the map.
  add_permissions(manifest.permissions, table.commands, true);
  // After this core:resources holds allow-close and deny-close, while the umbrella, which has no
  // commands, holds no permissions, only its default set.
  add_permissions(manifest.permissions, table.commands, false);
  return manifest;
}

}  // namespace

vellum::ManifestMap build_manifests() {
  vellum::ManifestMap manifests;
  // The bare core sorts before core:app because a prefix precedes the longer string, so it is
  // inserted first.
  for (const ManifestTable& table : kManifests) {
    manifests.emplace_hint(manifests.end(), table.name, build_manifest(table));
  }
  return manifests;
}

// Value-initialised, so the absence of grants comes from GrantTable's own member defaults;
// build_context hands it to the authority together with the manifests.
vellum::GrantTable build_grants() { return vellum::GrantTable{}; }

}  // namespace norvane::shell
