/*
 * Parses the compiled-in JSON, copies its keys into the configuration and package records, and
 * joins them with the page assets, the icon and the permission data in one context. Keys that are
 * absent or null leave the record's own default in place. Malformed JSON, a refused dev server
 * address or a refused version is reported and gives an empty result. An exception, such as one
 * for a value of the wrong JSON type, passes through to the caller.
 */
#include "shell/context.hpp"

#include "shell/app_config.hpp"
#include "shell/embedded.hpp"
#include "shell/manifests.hpp"
#include "util/fatal.hpp"
#include "vellum/semver.hpp"

namespace norvane::shell {
namespace {

using vellum::Json;

template <class T>
void read(const Json& object, const char* key, T& into) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) into = it->get<T>();
}
// Partial ordering picks this overload for optional fields, so the value is asked for as the
// contained type rather than as an optional.
template <class T>
void read(const Json& object, const char* key, std::optional<T>& into) {
  if (auto it = object.find(key); it != object.end() && !it->is_null()) into = it->get<T>();
}

vellum::WindowConfig read_window(const Json& w) {
  vellum::WindowConfig c;
  read(w, "label", c.label);
  read(w, "create", c.create);
  read(w, "url", c.url);
  read(w, "title", c.title);
  read(w, "width", c.width);
  read(w, "height", c.height);
  read(w, "minWidth", c.min_width);
  read(w, "minHeight", c.min_height);
  read(w, "maxWidth", c.max_width);
  read(w, "maxHeight", c.max_height);
  read(w, "resizable", c.resizable);
  read(w, "center", c.center);
  return c;
}

// A failed step of the configuration thread: its report, then nothing.
std::nullopt_t fail(const Error& error, std::source_location where = std::source_location::current()) {
  write_failure_report("unexpected error result: " + error.message, where);
  return std::nullopt;
}

}  // namespace

std::optional<vellum::AppContext> build_context(vellum::AssetTable assets) {
  // With exceptions switched off, malformed text comes back as a discarded value, which the next
  // line tests.
  const Json source = Json::parse(app_config_json(), nullptr, false);
  if (source.is_discarded()) return fail(make_error("config/app.json is not valid JSON"));

  vellum::Config config;
  read(source, "productName", config.product_name);
  read(source, "version", config.version);
  read(source, "identifier", config.identifier);
  // A missing list becomes an empty array, so the loop runs zero times and adds no window.
  const Json windows = source.value("windows", Json::array());
  for (const auto& w : windows) config.app.windows.push_back(read_window(w));

  const Json security = source.value("security", Json::object());
  read(security, "csp", config.app.security.csp);
  read(security, "pattern", config.app.security.pattern);
  read(security, "capabilities", config.app.security.capabilities);

  const Json build = source.value("build", Json::object());
  auto dev_server = vellum::parse_address(build.value("devServer", std::string()));
  if (!dev_server) return fail(dev_server.error());
  config.build.dev_server = std::move(dev_server.value());
  read(build, "frontendDir", config.build.frontend_dir);

  read(source.value("packaging", Json::object()), "icons", config.packaging.icons);
  // items() only refers to the object it walks, so that object is a named local that outlives the
  // loop.
  const Json plugins = source.value("plugins", Json::object());
  for (const auto& [name, settings] : plugins.items()) config.plugins.emplace(name, settings);

  // Name and version are taken from config here, before config is moved into the context further
  // down.
  vellum::PackageInfo package;
  package.name = config.product_name.value_or("");
  auto version = vellum::parse_semver(config.version.value_or(""));
  if (!version) return fail(version.error());
  package.version = std::move(version.value());
  const Json pkg = source.value("package", Json::object());
  // The package section's own name goes to package_name; package.name holds the product name.
  read(pkg, "name", package.package_name);
  read(pkg, "authors", package.authors);
  read(pkg, "description", package.description);

  vellum::AppContext context;
  context.config = std::move(config);
  context.assets = std::make_unique<vellum::AssetTable>(std::move(assets));
  context.default_window_icon = vellum::Icon{icon_rgba(), kIconWidth, kIconHeight};
  context.package_info = std::move(package);
  context.authority = std::make_unique<vellum::PermissionAuthority>(build_manifests(), build_grants());
  return context;
}

}  // namespace norvane::shell
