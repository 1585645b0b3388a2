// The permission check: who may call what, under the compiled-in grants and
// under grants made up for the test.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "shell/manifests.hpp"
#include "vellum/acl.hpp"

namespace {

using vellum::Decision;
using vellum::GrantEntry;
using vellum::PageClass;
using Route = Decision::Route;

const PageClass kLocal = PageClass::local_page();
const PageClass kRemote = PageClass::remote_page("http://localhost:3010/");

// Builds a fresh authority from the same manifests and grants the program uses, so a change to
// either shows up in the tests that call this.
vellum::PermissionAuthority compiled_in() {
  return {norvane::shell::build_manifests(), norvane::shell::build_grants()};
}

// What a call should come to: a refusal text, a plugin and its command, or the handler.
struct Outcome {
  Route route;
  std::string detail;  // refusal text, or plugin name
  // The default lets refusals and handler outcomes be written with two values; only plugin routes
  // fill in the third.
  std::string plugin_command = {};
};

// The name goes into the text unchanged, so a refused call must echo exactly what was asked for,
// capitals included.
Outcome refused(const std::string& name) { return {Route::Refuse, "Command " + name + " not allowed by ACL"}; }
Outcome handler() { return {Route::Handler, ""}; }

// The wanted route picks which fields are compared. Refusals compare the text, plugin routes the
// plugin and its command, and a handler outcome nothing beyond the route, so its empty detail is
// not checked.
void expect(const Decision& d, const Outcome& want) {
  EXPECT_EQ(d.route, want.route);
  switch (want.route) {
    case Route::Refuse: EXPECT_EQ(d.refusal, want.detail); break;
    case Route::Plugin:
      EXPECT_EQ(d.plugin, want.detail);
      EXPECT_EQ(d.plugin_command, want.plugin_command);
      break;
    case Route::Handler: break;
  }
}

Decision check(const vellum::PermissionAuthority& a, std::string_view name, const PageClass& page,
               std::string_view window = "main") {
  // The fourth argument stays "main" in these tests; only the window before it can be varied by a
  // caller.
  return vellum::check(a, name, window, "main", page);
}

struct Case {
  std::string name;
  Outcome local;
  Outcome remote;
};

// Runs each name from a local and a remote page. With no grants compiled in, a local page reaches
// the handler with any name that lacks the exact prefix "plugin:", while a remote page is refused
// everything but the channel fetch command.
TEST(Check, CompiledInGrants) {
  const Outcome fetch{Route::Plugin, "vellum-channel", "fetch"};
  // The near misses mark the edges of the prefix rule: "Plugin:event|listen" has a capital and
  // "plugin" has no colon, so both count as program commands, while a bare "plugin:" is refused as
  // a plugin call. Adding "x" to the fetch command loses its admission, so that name must match
  // whole.
  const Case cases[] = {
      {"get_desktop_info", handler(), refused("get_desktop_info")},
      {"watch_sync_folder", handler(), refused("watch_sync_folder")},
      {"whatever_else", handler(), refused("whatever_else")},
      {"plugin:event|listen", refused("plugin:event|listen"), refused("plugin:event|listen")},
      {"plugin:nope|x", refused("plugin:nope|x"), refused("plugin:nope|x")},
      {"Plugin:event|listen", handler(), refused("Plugin:event|listen")},
      {"", handler(), {Route::Refuse, "Command  not allowed by ACL"}},
      {"plugin:", refused("plugin:"), refused("plugin:")},
      {"plugin", handler(), refused("plugin")},
      {std::string(vellum::kChannelFetchCommand), fetch, fetch},
      {std::string(vellum::kChannelFetchCommand) + "x", refused("plugin:vellum-channel|fetchx"),
       refused("plugin:vellum-channel|fetchx")},
  };
  const vellum::PermissionAuthority authority = compiled_in();
  for (const Case& c : cases) {
    SCOPED_TRACE("command \"" + c.name + "\"");
    expect(check(authority, c.name, kLocal), c.local);
    expect(check(authority, c.name, kRemote), c.remote);
    // Lookup finds no grant even for names that check admits, which shows that the handler and
    // fetch routes above do not come from a grant entry.
    EXPECT_FALSE(authority.lookup(c.name, "main", "main", kLocal));
  }
  // This flag being off is what lets ungranted program commands through from a local page; a later
  // test turns it on.
  EXPECT_FALSE(authority.own_manifest());
  EXPECT_EQ(vellum::kChannelFetchCommand, "plugin:vellum-channel|fetch");
}

// The name is inserted as given, so an empty one leaves two spaces in a row in both texts.
TEST(Check, RefusalTexts) {
  EXPECT_EQ(vellum::not_allowed_text(""), "Command  not allowed by ACL");
  EXPECT_EQ(vellum::not_found_text(""), "Command  not found");
  EXPECT_EQ(vellum::not_found_text("Plugin:event|listen"), "Command Plugin:event|listen not found");
}

// Only the window is set; the tests below rely on the entry's other defaults admitting the local
// page and not the remote one.
vellum::GrantTable listen_grant() {
  vellum::GrantTable grants;
  grants.allowed_commands["plugin:event|listen"] = {GrantEntry{.windows = {"main"}}};
  return grants;
}

// After the admitted call, each refusal changes one thing only: the window, the page, or the
// command. A failure therefore points to the condition that was not applied.
TEST(Check, GrantAdmitsListenToItsPagesOnly) {
  const vellum::PermissionAuthority authority(norvane::shell::build_manifests(), listen_grant());
  const Decision d = check(authority, "plugin:event|listen", kLocal);
  expect(d, {Route::Plugin, "event", "listen"});
  EXPECT_EQ(d.grants.size(), 1u);
  expect(check(authority, "plugin:event|listen", kLocal, "other"), refused("plugin:event|listen"));
  expect(check(authority, "plugin:event|listen", kRemote), refused("plugin:event|listen"));
  expect(check(authority, "plugin:event|unlisten", kLocal), refused("plugin:event|unlisten"));
}

// The grant matches by window and the denial by webview, so both cover the same call although they
// name different fields. The denial has to win, both in lookup and in check.
TEST(Check, DenialOverridesGrant) {
  vellum::GrantTable grants = listen_grant();
  grants.denied_commands["plugin:event|listen"] = {GrantEntry{.webviews = {"*"}}};
  const vellum::PermissionAuthority authority({}, std::move(grants));
  EXPECT_FALSE(authority.lookup("plugin:event|listen", "main", "main", kLocal));
  expect(check(authority, "plugin:event|listen", kLocal), refused("plugin:event|listen"));
}

// With own_manifest set, program commands lose their free pass: get_desktop_info still reaches the
// handler because it is granted, but watch_sync_folder, which a local page could call under the
// compiled-in grants, is now refused.
TEST(Check, OwnManifestMakesProgramCommandsNeedAGrant) {
  vellum::GrantTable grants;
  grants.own_manifest = true;
  grants.allowed_commands["get_desktop_info"] = {GrantEntry{.windows = {"main"}}};
  const vellum::PermissionAuthority authority({}, std::move(grants));
  EXPECT_TRUE(authority.own_manifest());
  expect(check(authority, "get_desktop_info", kLocal), handler());
  expect(check(authority, "watch_sync_folder", kLocal), refused("watch_sync_folder"));
  // The channel fetch command needs no entry even in this stricter mode.
  expect(check(authority, vellum::kChannelFetchCommand, kLocal),
         {Route::Plugin, "vellum-channel", "fetch"});
}

// The window pattern admits every window, so the page alone decides. The pattern covers paths
// below one host: a longer host that merely starts with the same text is refused, and so is the
// right host under another scheme. A local page gains nothing from an entry meant for remote ones.
TEST(Check, RemoteGrantMatchesItsAddressesOnly) {
  vellum::GrantTable grants;
  grants.allowed_commands["plugin:event|listen"] = {
      GrantEntry{.windows = {"*"}, .pages = GrantEntry::Pages::Remote,
                 .remote_urls = {"https://vault.example/*"}}};
  const vellum::PermissionAuthority authority({}, std::move(grants));
  const Outcome admitted{Route::Plugin, "event", "listen"};
  const Outcome refusal = refused("plugin:event|listen");
  const std::pair<PageClass, const Outcome*> pages[] = {
      {PageClass::remote_page("https://vault.example/app/"), &admitted},
      {PageClass::remote_page("https://vault.example.evil/"), &refusal},
      {PageClass::remote_page("http://vault.example/"), &refusal},
      {kLocal, &refusal},
  };
  for (const auto& [page, want] : pages) {
    SCOPED_TRACE(page.url);
    expect(check(authority, "plugin:event|listen", page), *want);
  }
}

// The decision is made after the move, through the second authority, so anything it still kept in
// the first would show here. The manifest count and the granted call cover both halves of the
// data.
TEST(Check, AuthorityKeepsItsDataWhenMoved) {
  vellum::PermissionAuthority first(norvane::shell::build_manifests(), listen_grant());
  vellum::PermissionAuthority second(std::move(first));
  EXPECT_EQ(second.manifests().size(), 10u);
  expect(check(second, "plugin:event|listen", kLocal), {Route::Plugin, "event", "listen"});
}

}  // namespace
