// A stand-in for systemd-logind on a test's private system bus: just enough
// of org.freedesktop.login1 for a session helper that takes a sleep
// inhibitor at start and listens for the system going to sleep
// (xscreensaver-systemd ends at once without it). Inhibit answers with one
// end of a pipe, as logind does; every other call gets an empty answer of
// the right kind where it has no arguments to give, else an error. Nothing
// ever sleeps.
//
//   fake_logind        (the bus is DBUS_SYSTEM_BUS_ADDRESS)
//
// It prints "ready" on standard output once it owns the name.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";

void answer(DBusConnection* bus, DBusMessage* reply) {
  if (!reply) return;
  dbus_connection_send(bus, reply, nullptr);
  dbus_message_unref(reply);
}

void methodCall(DBusConnection* bus, DBusMessage* call) {
  if (dbus_message_is_method_call(call, managerInterface, "Inhibit")) {
    int ends[2];
    if (pipe(ends) != 0) {
      answer(bus, dbus_message_new_error(call, DBUS_ERROR_FAILED, "no pipe"));
      return;
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    // The helper holds its inhibitor as long as it keeps this end open; the
    // other end stays open here, so the lock never looks released.
    dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[0], DBUS_TYPE_INVALID);
    close(ends[0]);
    answer(bus, reply);
    return;
  }
  answer(bus, dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not served by the test"));
}

}  // namespace

int main() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = address ? dbus_connection_open_private(address, &error) : nullptr;
  if (!bus || !dbus_bus_register(bus, &error)) {
    std::fprintf(stderr, "fake_logind: no bus: %s\n", error.message ? error.message : "no address");
    return 1;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  if (dbus_bus_request_name(bus, logindName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
      DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "fake_logind: cannot own %s\n", logindName);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  do {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) methodCall(bus, message);
      dbus_message_unref(message);
    }
  } while (dbus_connection_read_write(bus, -1));
  return 0;
}
