/*
 * Reads the desktop's colour-scheme setting over D-Bus on a detached thread and sets GTK's dark
 * preference from it. query_color_scheme opens its own connection, sends one Read call and turns a
 * failed step into -1. follow_desktop_theme acts on 1 and 2 only, through run_on_main, because GTK
 * belongs to the main thread. The setting is read once per call; later changes are not followed.
 */
#include "vellum/theme.hpp"

#include <dbus/dbus.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "vellum/main_loop.hpp"

namespace vellum {
namespace {

// Longest wait for the portal's reply, in milliseconds; it holds up only the worker thread.
constexpr int kTimeoutMs = 2000;

// libdbus wants a private connection closed before its last reference goes. A shared connection
// must not be closed this way, so this deleter suits only dbus_connection_open_private.
struct ConnectionCloser {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using ConnectionPtr = std::unique_ptr<DBusConnection, ConnectionCloser>;
using MessagePtr = std::unique_ptr<DBusMessage, MessageUnref>;

// The session bus, without letting libdbus autolaunch a bus of its own.
std::string session_bus_address() {
  // An empty variable counts as unset. Otherwise a runtime folder of /run/user/1000 gives
  // unix:path=/run/user/1000/bus, provided that socket exists.
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return env;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string socket = std::string(runtime) + "/bus";
    if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) return "unix:path=" + socket;
  }
  return {};
}

// The variant nesting depends on the portal version: unwrap until a uint32.
bool read_uint32(DBusMessageIter* it, dbus_uint32_t* out) {
  // Four looks allow for a number inside at most three variants; deeper nesting or another type
  // counts as no answer.
  for (int depth = 0; depth < 4; ++depth) {
    const int type = dbus_message_iter_get_arg_type(it);
    if (type == DBUS_TYPE_UINT32) {
      dbus_message_iter_get_basic(it, out);
      return true;
    }
    if (type != DBUS_TYPE_VARIANT) return false;
    DBusMessageIter inner;
    dbus_message_iter_recurse(it, &inner);
    *it = inner;
  }
  return false;
}

// 0: no preference, 1: dark, 2: light; -1: no answer.
int query_color_scheme() {
  const std::string address = session_bus_address();
  if (address.empty()) return -1;
  DBusError error;
  dbus_error_init(&error);
  ConnectionPtr bus(dbus_connection_open_private(address.c_str(), &error));
  // A privately opened connection has to register with the bus before it may send other messages.
  if (!bus || !dbus_bus_register(bus.get(), &error)) {
    dbus_error_free(&error);
    return -1;
  }
  MessagePtr call(dbus_message_new_method_call("org.freedesktop.portal.Desktop",
                                               "/org/freedesktop/portal/desktop",
                                               "org.freedesktop.portal.Settings", "Read"));
  // The append call takes the address of each string pointer, so both need a variable.
  const char* ns = "org.freedesktop.appearance";
  const char* key = "color-scheme";
  dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key,
                           DBUS_TYPE_INVALID);
  MessagePtr reply(dbus_connection_send_with_reply_and_block(bus.get(), call.get(), kTimeoutMs, &error));
  // A null reply already tells of failure, so the error text is dropped here; freeing an unset
  // error does nothing.
  dbus_error_free(&error);
  if (!reply) return -1;
  DBusMessageIter it;
  dbus_uint32_t value = 0;
  if (!dbus_message_iter_init(reply.get(), &it) || !read_uint32(&it, &value)) return -1;
  return static_cast<int>(value);
}

}  // namespace

void follow_desktop_theme() {
  try {
    // The thread captures nothing, so it can outlive this call.
    std::thread([] {
    const int scheme = query_color_scheme();
    if (scheme != 1 && scheme != 2) return;
    run_on_main([dark = scheme == 1] {
      if (GtkSettings* settings = gtk_settings_get_default())
          g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
      });
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no theme: the default stands.
  }
}

}  // namespace vellum
