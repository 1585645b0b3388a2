// The compiled-in manifests: names, counts, the allow-/deny- rule, default sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/manifests.hpp"

namespace {

using norvane::shell::build_manifests;

// Built once, on the first call, and kept until the program ends, so references into the map stay
// valid across tests.
const vellum::ManifestMap& manifests() {
  static const vellum::ManifestMap map = build_manifests();
  return map;
}

// An unknown name throws from at(), which fails the test that asked.
const vellum::Manifest& manifest(const std::string& name) { return manifests().at(name); }

// Works on its own copy: "vellum_version" becomes "vellum-version" and the caller's string is
// untouched.
std::string kebab(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

// Iteration follows the map's own order, so this pins the ordering as well as the names. "core"
// comes first because a prefix sorts before any longer string that starts with it.
TEST(Manifests, TenNamesInByteOrder) {
  std::vector<std::string> keys;
  for (const auto& [name, m] : manifests()) keys.push_back(name);
  const std::vector<std::string> expected = {
      "core",      "core:app",       "core:event", "core:image",   "core:menu",
      "core:path", "core:resources", "core:tray",  "core:webview", "core:window"};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// The permissions figure counts allow- and deny- entries separately, so it is twice the number of
// commands: 36 for core:app means 18 commands.
struct Count {
  const char* name;
  std::size_t permissions;
  std::size_t default_members;
};

TEST(Manifests, CountsPerManifest) {
  const Count counts[] = {
      {"core", 0, 9},          {"core:app", 36, 8},      {"core:event", 8, 4},
      {"core:image", 10, 5},   {"core:menu", 44, 22},    {"core:path", 18, 9},
      {"core:resources", 2, 1}, {"core:tray", 32, 16},   {"core:webview", 36, 4},
      {"core:window", 158, 28},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.name);
    const vellum::Manifest& m = manifest(c.name);
    EXPECT_EQ(m.permissions.size(), c.permissions);
    // Stops the test here if the set is absent, since the next line reads through the optional.
    ASSERT_TRUE(m.default_set.has_value());
    EXPECT_EQ(m.default_set->permissions.size(), c.default_members);
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.global_scope_schema.has_value());
  }
}

// Every permission is "allow-"/"deny-" + the command in kebab case, allows or
// denies exactly that command and carries nothing else; each command has both.
TEST(Manifests, EveryPermissionFollowsTheRule) {
  // Totals over all manifests, compared after the loop.
  std::size_t permissions = 0, commands = 0, default_sets = 0;
  for (const auto& [name, m] : manifests()) {
    SCOPED_TRACE(name);
    std::vector<std::string> allowed, denied;
    for (const auto& [id, p] : m.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(p.identifier, id);
      // One check for all the optional fields: a single one being set makes the whole expression
      // true and fails it.
      EXPECT_FALSE(p.description || p.scope.allow || p.scope.deny || p.platforms || p.version);
      // A sum of one means exactly one of the two lists holds exactly one command. It must stop
      // the test on failure, because the branches below read element 0.
      ASSERT_EQ(p.commands.allow.size() + p.commands.deny.size(), 1u);
      if (!p.commands.allow.empty()) {
        EXPECT_EQ(id, "allow-" + kebab(p.commands.allow[0]));
        allowed.push_back(p.commands.allow[0]);
      } else {
        EXPECT_EQ(id, "deny-" + kebab(p.commands.deny[0]));
        denied.push_back(p.commands.deny[0]);
      }
    }
    // Map order puts every allow- before every deny-, each half ascending.
    EXPECT_EQ(allowed, denied);
    // The ids sort in kebab case and the commands with underscores, yet the order agrees here:
    // both '-' and '_' come before the lowercase letters.
    EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));
    // A sorted list may still hold equal neighbours; the set drops repeats, so equal sizes prove
    // that no command occurs twice.
    EXPECT_EQ(std::set<std::string>(allowed.begin(), allowed.end()).size(), allowed.size());
    permissions += m.permissions.size();
    commands += allowed.size();
    default_sets += m.default_set.has_value();
  }
  // Matches the sum of the per-manifest counts above, and is twice the 172 commands, one allow-
  // and one deny- each. A new command therefore moves this by two and the next figure by one.
  EXPECT_EQ(permissions, 344u);
  EXPECT_EQ(commands, 172u);
  EXPECT_EQ(default_sets, 10u);
}

// Spells out one pair literally, without the kebab helper, and checks that each permission leaves
// its opposite list empty.
TEST(Manifests, ExitPermissions) {
  const auto& perms = manifest("core:app").permissions;
  const vellum::Permission& allow = perms.at("allow-exit");
  EXPECT_EQ(allow.commands.allow, std::vector<std::string>{"exit"});
  EXPECT_TRUE(allow.commands.deny.empty());
  const vellum::Permission& deny = perms.at("deny-exit");
  EXPECT_TRUE(deny.commands.allow.empty());
  EXPECT_EQ(deny.commands.deny, std::vector<std::string>{"exit"});
}

// "vellum" and "version" first differ at the third letter, and 'l' comes before 'r'.
TEST(Manifests, FrameworkVersionSortsBeforeVersion) {
  std::vector<std::string> ids;
  for (const auto& [id, p] : manifest("core:app").permissions) ids.push_back(id);
  const std::size_t at = static_cast<std::size_t>(
      std::find(ids.begin(), ids.end(), "allow-supports-multiple-windows") - ids.begin());
  // If the id is not found, at equals ids.size() and this stops the test before the two reads
  // below could run past the end.
  ASSERT_LT(at + 2, ids.size());
  EXPECT_EQ(ids[at + 1], "allow-vellum-version");
  EXPECT_EQ(ids[at + 2], "allow-version");
  // The identifier uses hyphens, but the command it denies keeps its underscore.
  EXPECT_EQ(manifest("core:app").permissions.at("deny-vellum-version").commands.deny,
            std::vector<std::string>{"vellum_version"});
}

TEST(Manifests, DefaultSets) {
  for (const auto& [name, m] : manifests()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(m.default_set->identifier, "default");
    EXPECT_EQ(m.default_set->description, "");
    // Members name a permission of the manifest, or (for "core") another
    // manifest's default set.
    for (const std::string& member : m.default_set->permissions) {
      if (name == "core") {
        // Must hold before the substr below: a member shorter than eight characters would make the
        // subtraction wrap around.
        ASSERT_TRUE(member.ends_with(":default")) << member;
        // Eight is the length of ":default", so "core:path:default", 17 characters long, is cut to
        // the manifest name "core:path".
        EXPECT_TRUE(manifests().contains(member.substr(0, member.size() - 8))) << member;
      } else {
        EXPECT_TRUE(m.permissions.contains(member)) << member;
      }
    }
  }

  using Members = std::vector<std::string>;
  // Compared as a vector, so the order counts too, and it is not the map's order: core:path leads
  // here. The nine members are the default sets of every manifest except "core" itself.
  EXPECT_EQ(manifest("core").default_set->permissions,
            (Members{"core:path:default", "core:event:default", "core:window:default",
                     "core:webview:default", "core:app:default", "core:image:default",
                     "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Again an exact order, which is not alphabetical; sorting the members would break this.
  EXPECT_EQ(manifest("core:app").default_set->permissions,
            (Members{"allow-version", "allow-name", "allow-vellum-version", "allow-identifier",
                     "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                     "allow-supports-multiple-windows"}));
  EXPECT_EQ(manifest("core:event").default_set->permissions,
            (Members{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
}

// These empty tables are the reason a plugin command other than the channel fetch is refused under
// the compiled-in grants. Adding a grant changes the expectations here and may change those in the
// permission check tests.
TEST(Manifests, GrantsAreEmpty) {
  const vellum::GrantTable grants = norvane::shell::build_grants();
  EXPECT_TRUE(grants.allowed_commands.empty());
  EXPECT_TRUE(grants.denied_commands.empty());
  EXPECT_TRUE(grants.command_scopes.empty());
  EXPECT_TRUE(grants.global_scopes.empty());
  EXPECT_FALSE(grants.own_manifest);
}

}  // namespace
