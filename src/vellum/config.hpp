/*
 * Plain records whose member initialisers hold the defaults and which together describe one
 * application. Config is the root: it holds the windows and security settings through AppSection,
 * with the build and packaging settings beside it. Nothing here parses or checks a value, so that
 * falls to whoever fills the records. An empty optional means "not set", which differs from a set
 * but empty string or list. PackageInfo is not part of Config; AppContext carries the two side by
 * side.
 */
#pragma once
// The application configuration record our layer runs from. Defaults are the
// layer's defaults; a program's configuration overrides what it needs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vellum/json.hpp"

namespace vellum {

// Left at its defaults, a record describes a visible, resizable 800 by 600 window. Two such
// records would share the label "main", and command permissions are checked by label, so further
// windows need labels of their own.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // relative to the application origin
  std::string title = "vellum app";
  double width = 800, height = 600;
  // Each bound stands alone: setting min_width leaves the other three unset.
  std::optional<double> min_width, min_height, max_width, max_height;
  // Unset is not the same as 0, which is a real coordinate.
  std::optional<double> x, y;
  bool center = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true;
  bool visible = true, focus = true, focusable = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false, content_protected = false;
  std::optional<std::string> theme, background_color;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  // Three states: on, off, and not stated, which a plain bool could not tell from off.
  std::optional<bool> devtools;
  std::optional<std::string> user_agent, proxy_url, additional_browser_args;
  bool incognito = false;
  std::optional<std::string> data_directory;
  bool javascript_disabled = false;
  std::optional<std::string> parent, on_new_window;
  bool browser_accelerator_keys = true, allow_link_preview = true, general_autofill_enabled = true;
  bool no_redirection_bitmap = false, hidden_title = false, accept_first_mouse = false;
  bool browser_extensions_enabled = false, use_https_scheme = false;
  bool disable_input_accessory_view = false, limit_navigations_to_app_bound_domains = false;
  // Settings of other platforms: carried, never read here.
  std::optional<Json> prevent_overflow, traffic_light_position, window_effects;
  std::optional<std::string> window_classname, tabbing_identifier, background_throttling;
  std::optional<std::string> data_store_identifier, profile_identifier, activity_name;
  std::optional<std::string> created_by_activity_name, requested_by_scene_identifier;
  int title_bar_style = 0;  // the first variant
  std::string scroll_bar_style = "default";
};

struct SecurityConfig {
  std::optional<std::string> csp, dev_csp;
  bool disable_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::string pattern = "direct";
  std::vector<std::string> capabilities;
  // The map compares names case-sensitively, so "X-A" and "x-a" would be two entries although HTTP
  // treats them as one header.
  std::optional<std::map<std::string, std::string>> headers;
  bool freeze_prototype = false;
};

struct AppSection {
  // Empty unless filled: a configuration that lists no windows does not get a default WindowConfig
  // here.
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<Json> tray_icon;
  std::optional<Json> directory_overrides;
  std::optional<std::string> note;
  bool enable_gtk_app_id = false;
  bool expose_global_script = false;
  bool private_platform_api = false;
};

struct Address {
  std::string scheme, host, path;
  // Outside the valid range of 0 to 65535, so it cannot be mistaken for a real port.
  int port = -1;
};

struct BuildConfig {
  std::optional<std::string> runner;
  std::optional<Address> dev_server;
  std::optional<std::string> frontend_dir;  // a folder of front-end files
  std::optional<std::string> before_dev, before_build, before_bundle;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> extra_watch_paths;
  bool ignore_default_paths = false;
  bool strip_unused_commands = true;
};

struct PackagingConfig {
  std::vector<std::string> icons;
  std::optional<Json> resources, file_associations;
  std::optional<std::string> publisher, homepage, copyright, category, short_description,
      long_description, license, license_file;
  std::optional<std::vector<std::string>> external_bin;
  // A default Json is null; starting from an empty object keeps the type an object even when
  // nothing is added.
  Json per_platform = Json::object();  // defaults of every platform's packaging
  int target_kind = 0;
  // std::uint8_t is a character type, so writing one of these to a stream prints a character;
  // convert to int first.
  std::uint8_t active = 1, create_updater_artifacts = 0, use_local_tools = 0;
};

struct Config {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSection app;
  BuildConfig build;
  PackagingConfig packaging;
  std::map<std::string, Json> plugins;
  std::optional<std::string> main_binary_name, schema;
};

// Defaults to 0.0.0 and has no comparison operators. Code that orders versions must follow the
// semantic versioning rules itself: 1.0.0-rc comes before 1.0.0, and build metadata does not
// count.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace vellum
