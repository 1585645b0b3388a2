// The compiled-in application context and the configuration thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>

#include "shell/context.hpp"
#include "shell/embedded.hpp"
#include "shell/run.hpp"

namespace {

using norvane::shell::build_context;
using norvane::shell::embedded_assets;

// Pins the compiled-in values one by one, so an intended change of configuration has to be made
// here too. ASSERT guards the places where later lines dereference or index the checked value; the
// others use EXPECT so that one run reports every difference.
TEST(Context, CarriesTheConfiguredValues) {
  auto context = build_context(embedded_assets());
  ASSERT_TRUE(context);
  const vellum::Config& c = context->config;
  EXPECT_EQ(c.product_name, "Norvane Drive");
  EXPECT_EQ(c.version, "0.1.0");
  // Just the ending of the identifier is fixed here.
  ASSERT_TRUE(c.identifier.ends_with(".desktop"));
  EXPECT_FALSE(c.app.enable_gtk_app_id);
  EXPECT_TRUE(c.plugins.empty());
  EXPECT_EQ(c.build.frontend_dir, "../dist");
  ASSERT_TRUE(c.build.dev_server);
  EXPECT_EQ(c.build.dev_server->scheme, "http");
  EXPECT_EQ(c.build.dev_server->host, "localhost");
  EXPECT_EQ(c.build.dev_server->port, 3010);
  EXPECT_EQ(c.build.dev_server->path, "/");
  EXPECT_EQ(c.packaging.icons, std::vector<std::string>{"icons/icon.png"});

  const auto& s = c.app.security;
  EXPECT_FALSE(s.csp);
  EXPECT_FALSE(s.dev_csp);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.asset_protocol_enabled);
  EXPECT_EQ(s.pattern, "direct");
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_FALSE(s.headers);

  // Exactly one window is expected, and the check has to stop the test before windows[0] is read.
  ASSERT_EQ(c.app.windows.size(), 1u);
  const vellum::WindowConfig& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, "index.html");
  // The same title, 1280x820 size and 960x640 minimum are looked for on the real window in the
  // program test, so change both together.
  EXPECT_EQ(w.title, "Norvane Drive \xE2\x80\x94 Keystead E2EE Vault");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 640);
  // No maximum is configured; the program test sees the same as a missing PMaxSize flag.
  EXPECT_FALSE(w.max_width);
  EXPECT_FALSE(w.max_height);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_FALSE(w.incognito || w.fullscreen || w.maximized || w.center || w.javascript_disabled);

  const vellum::PackageInfo& p = context->package_info;
  EXPECT_EQ(p.name, "Norvane Drive");
  EXPECT_EQ(p.package_name, "norvane-drive-desktop");
  EXPECT_EQ(p.authors, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.version.major, 0u);
  EXPECT_EQ(p.version.minor, 1u);
  EXPECT_EQ(p.version.patch, 0u);
  EXPECT_EQ(p.version.pre_release, "");
  EXPECT_EQ(p.version.build_metadata, "");

  ASSERT_TRUE(context->default_window_icon);
  EXPECT_EQ(context->default_window_icon->width, 512);
  EXPECT_EQ(context->default_window_icon->height, 512);
  // Referenced where it is compiled in, not copied.
  EXPECT_EQ(context->default_window_icon->rgba.data(), norvane::shell::icon_rgba().data());
  // Four bytes for each pixel: 512 * 512 * 4 = 1048576.
  EXPECT_EQ(context->default_window_icon->rgba.size(), 1048576u);
  EXPECT_FALSE(context->app_icon);
  EXPECT_FALSE(context->plugin_scripts);
  ASSERT_TRUE(context->authority);
  // A plain count, so adding or removing a manifest means changing this number.
  EXPECT_EQ(context->authority->manifests().size(), 10u);
  EXPECT_TRUE(context->authority->grants().allowed_commands.empty());
  EXPECT_FALSE(context->authority->own_manifest());
}

// Builds the context twice from separately fetched assets and compares a few parts, so that a
// first build which used up or altered shared data would show.
TEST(Context, TwoBuildsAgree) {
  auto a = build_context(embedded_assets());
  auto b = build_context(embedded_assets());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->config.identifier, b->config.identifier);
  EXPECT_EQ(a->config.app.windows[0].title, b->config.app.windows[0].title);
  EXPECT_EQ(a->assets->list(), b->assets->list());
  EXPECT_EQ(a->authority->manifests().size(), b->authority->manifests().size());
}

// What the configuration thread saw of itself.
struct ThreadFacts {
  std::size_t stack = 0;
  // Linux limits a thread name to 16 bytes with its NUL, so 32 is enough.
  char name[32] = {};
};
ThreadFacts g_seen;  // written by the thread, read after the join

// Stands in as the builder passed to inner, so it runs on the configuration thread and can ask
// about pthread_self(). It then builds the real context, which lets inner return normally and the
// test check the result as well.
std::optional<vellum::AppContext> record_thread(vellum::AssetTable assets) {
  pthread_attr_t attr;
  // Fills attr from the running thread rather than with defaults, so the stack size is the one in
  // use; attr has to be destroyed afterwards.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &g_seen.stack);
  pthread_attr_destroy(&attr);
  pthread_getname_np(pthread_self(), g_seen.name, sizeof g_seen.name);
  return build_context(std::move(assets));
}

// The stack is 8 * 1024 * 1024 = 8388608 bytes. inner must return before g_seen is read, since the
// thread fills it in.
TEST(ConfigurationThread, Has8MiBStackAndItsName) {
  vellum::AppContext context = norvane::shell::inner(embedded_assets(), record_thread);
  EXPECT_EQ(g_seen.stack, 8388608u);
  EXPECT_STREQ(g_seen.name, norvane::shell::kConfigThreadName);
  EXPECT_EQ(context.config.product_name, "Norvane Drive");
}

// Ignores the assets and returns no context, which is how a builder reports failure to inner.
std::optional<vellum::AppContext> failing_builder(vellum::AssetTable) { return std::nullopt; }

TEST(ConfigurationThread, AFailingBuilderEndsTheProcessWith101) {
  // The statement runs in a child process, so the exit doesn't end the test program. The text is a
  // pattern searched for in the child's stderr, and 101 is the same status the program test
  // expects from fatal stops.
  EXPECT_EXIT(norvane::shell::inner(embedded_assets(), failing_builder), testing::ExitedWithCode(101),
              "the generated application context failed during its creation\n");
}

}  // namespace
