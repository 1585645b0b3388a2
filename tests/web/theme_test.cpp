// The window follows the desktop portal's colour scheme, and never waits for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "web.hpp"

namespace {

using testing_support::kLauncherUrl;
using testing_support::wait_for_page;

// A private session bus for the length of a test.
class SessionBus {
 public:
  // Returns once the daemon has printed its address line, so the bus can be reached as soon as the
  // object exists.
  SessionBus() {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", nullptr);
      // Reached only if execlp fails. _exit skips the exit handlers inherited from the test
      // process; the parent then reads end-of-file and address_ stays empty.
      _exit(127);
    }
    // While the parent held the write end open, a daemon that died early would leave the read
    // below waiting forever.
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address_.push_back(c);
    close(out[0]);
  }
  ~SessionBus() {
    kill(pid_, SIGTERM);
    // Reaps the daemon, so no zombie is left and the bus is gone before the next test starts its
    // own.
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

constexpr const char* kSettingsXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
  </interface></node>)";

// The desktop portal's Settings interface, answering color-scheme, or
// holding every call unanswered.
class FakePortal {
 public:
  FakePortal(const std::string& bus, bool answer, std::uint32_t scheme) : answer_(answer), scheme_(scheme) {
    vellum::GErrorOut error;
    // A connection of its own rather than the process-wide shared one, so the portal and the app
    // meet over the bus like two programs. The message-bus flag makes GDBus say Hello, without
    // which no name could be owned.
    connection_ = vellum::GRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        bus.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    EXPECT_TRUE(connection_) << error.message();
    node_ = g_dbus_node_info_new_for_xml(kSettingsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/portal/desktop", node_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    // Requested after the object is registered, so whoever finds the name also finds the object.
    g_bus_own_name_on_connection(connection_.get(), "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 nullptr, nullptr, nullptr, nullptr);
  }
  ~FakePortal() { g_dbus_node_info_unref(node_); }
  int calls() const { return calls_; }

 private:
  // Runs from the main loop, so calls are only counted and answered while a test spins it. The
  // arguments are ignored: whatever key is asked for gets the same answer.
  static void call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<FakePortal*>(self);
    ++portal->calls_;
    if (!portal->answer_) {
      // The extra reference keeps the call pending; returning without a reply leaves the caller
      // waiting.
      portal->held_.push_back(vellum::GRef<GDBusMethodInvocation>::ref(invocation));
      return;
    }
    // The "v" format boxes its argument, which is already a variant, so the number sits two layers
    // deep: scheme 1 goes out as (<<uint32 1>>), and the reader must unwrap twice.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(portal->scheme_))));
  }

  bool answer_;
  std::uint32_t scheme_;
  int calls_ = 0;
  vellum::GRef<GDBusConnection> connection_;
  GDBusNodeInfo* node_ = nullptr;
  // Declared after connection_, so the held calls are released before the connection is.
  std::vector<vellum::GRef<GDBusMethodInvocation>> held_;
};

bool prefers_dark() {
  // Has to be a gboolean: g_object_get writes a full int through the pointer, more than a bool can
  // hold.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark;
}

// GTK's settings outlive an app; every test starts from the light default.
class Theme : public testing::Test {
 protected:
  void SetUp() override {
    // The default settings need a display, so GTK comes first. A failed assertion here also keeps
    // the test body from running.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
  }
};

TEST_F(Theme, FollowsADarkDesktop) {
  SessionBus bus;
  // Set before the app exists, so that its search for the session bus leads to the private one.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  FakePortal portal(bus.address(), true, 1);
  testing_support::TestApp t;
  // The answer arrives through the main loop some time after start-up, so the theme has to be
  // waited for.
  EXPECT_TRUE(testing_support::spin_until([] { return prefers_dark(); }));
  EXPECT_EQ(portal.calls(), 1);
}

TEST_F(Theme, APortalThatNeverAnswersDelaysNothing) {
  SessionBus bus;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  FakePortal portal(bus.address(), false, 1);
  testing_support::TestApp t;
  // Waits until the question has really been asked; without this, the checks below could pass
  // before the portal was involved.
  ASSERT_TRUE(testing_support::spin_until([&] { return portal.calls() == 1; }));
  // The question is still open, and the page is up all the same.
  EXPECT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  EXPECT_EQ(portal.calls(), 1);
  EXPECT_FALSE(prefers_dark());
}

TEST_F(Theme, NoSessionBusLeavesTheDefault) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Without the address variable GLib falls back to a bus socket in the runtime directory, so that
  // way is closed too.
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  testing_support::TestApp t;
  EXPECT_TRUE(wait_for_page(t.view(), kLauncherUrl));
  EXPECT_FALSE(prefers_dark());
}

}  // namespace
