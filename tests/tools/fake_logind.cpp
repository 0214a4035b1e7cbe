// A stand-in for systemd-logind and LightDM on a test's private system bus:
// just enough of org.freedesktop.login1 and org.freedesktop.DisplayManager
// for the real idle managers' session helpers (xscreensaver-systemd takes a
// sleep inhibitor at start and ends without one; light-locker and xss-lock
// look up their session; light-locker locks the screen by asking LightDM's
// seat to lock). Nothing ever sleeps.
//
//   fake_logind        (the bus is DBUS_SYSTEM_BUS_ADDRESS)
//
// Every call is written to standard output as one line, "call PATH
// INTERFACE.MEMBER", after "ready" once the names are owned. Inhibit answers
// with one end of a pipe, as logind does; the session look-ups answer with
// one session (c1, active, of the caller's seat); the seat's Lock and every
// other call without arguments to give answer empty; properties are read as
// logind would give them for a graphical session.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* displayManagerName = "org.freedesktop.DisplayManager";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* sessionPath = "/org/freedesktop/login1/session/c1";

std::string text(const char* value) { return value ? value : ""; }

void answer(DBusConnection* bus, DBusMessage* reply) {
  if (!reply) return;
  dbus_connection_send(bus, reply, nullptr);
  dbus_message_unref(reply);
}

void answerPath(DBusConnection* bus, DBusMessage* call, const char* path) {
  DBusMessage* reply = dbus_message_new_method_return(call);
  dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
  answer(bus, reply);
}

// A property of the session (or anything else) as a graphical session's.
void answerProperty(DBusConnection* bus, DBusMessage* call) {
  const char* interface = nullptr;
  const char* name = nullptr;
  dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
  const std::string property = text(name);
  DBusMessage* reply = dbus_message_new_method_return(call);
  DBusMessageIter args, variant;
  dbus_message_iter_init_append(reply, &args);
  if (property == "Active" || property == "Remote" || property == "IdleHint" || property == "LockedHint") {
    const dbus_bool_t value = property == "Active";
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
  } else if (property == "Id" || property == "Type" || property == "Class" || property == "State") {
    const char* value = property == "Id" ? "c1" : property == "Type" ? "x11" : property == "Class" ? "user" : "active";
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value);
  } else if (property == "Seat") {
    // LightDM's session names its seat.
    const char* value = "/org/freedesktop/DisplayManager/Seat0";
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_OBJECT_PATH_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_OBJECT_PATH, &value);
  } else {
    dbus_message_unref(reply);
    answer(bus, dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "not served by the test"));
    return;
  }
  dbus_message_iter_close_container(&args, &variant);
  answer(bus, reply);
}

void methodCall(DBusConnection* bus, DBusMessage* call) {
  const std::string member = text(dbus_message_get_member(call));
  std::printf("call %s %s.%s\n", text(dbus_message_get_path(call)).c_str(),
              text(dbus_message_get_interface(call)).c_str(), member.c_str());
  std::fflush(stdout);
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
  if (dbus_message_is_method_call(call, managerInterface, "GetSession") ||
      dbus_message_is_method_call(call, managerInterface, "GetSessionByPID")) {
    answerPath(bus, call, sessionPath);
    return;
  }
  if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get")) {
    answerProperty(bus, call);
    return;
  }
  if (std::strlen(dbus_message_get_signature(call)) == 0 || member == "SetIdleHint" || member == "SetLockedHint") {
    answer(bus, dbus_message_new_method_return(call));
    return;
  }
  answer(bus, dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not served by the test"));
}

bool own(DBusConnection* bus, const char* name) {
  DBusError error;
  dbus_error_init(&error);
  const bool owned = dbus_bus_request_name(bus, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                     DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
  dbus_error_free(&error);
  return owned;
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
  if (!own(bus, logindName) || !own(bus, displayManagerName)) {
    std::fprintf(stderr, "fake_logind: cannot own the names\n");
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
