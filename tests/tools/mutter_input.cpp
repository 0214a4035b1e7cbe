// Input for a headless mutter, as GNOME's remote desktop gives it: one
// remote desktop session (org.gnome.Mutter.RemoteDesktop on the session bus
// of DBUS_SESSION_BUS_ADDRESS), held for as long as this program runs
// (mutter ends the session when its caller goes), driven by lines on
// standard input:
//
//   key KEYSYM        a key pressed and released (X key symbol, decimal or 0x...)
//   move DX DY        the pointer moved by DX, DY logical pixels
//   button down|up    the left button
//
// Each line is answered "ok" or "failed ..." on standard output once mutter
// has taken it; "ready" comes first, once the session has started.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* service = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* sessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr int timeoutMs = 10000;

DBusConnection* bus = nullptr;
std::string sessionPath;

// Calls the method and waits for its answer; false (with why) on an error.
bool call(DBusMessage* message, std::string* why, DBusMessage** replyOut = nullptr) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, timeoutMs, &error);
  dbus_message_unref(message);
  if (!reply) {
    *why = error.message ? error.message : "no answer";
    dbus_error_free(&error);
    return false;
  }
  if (replyOut)
    *replyOut = reply;
  else
    dbus_message_unref(reply);
  return true;
}

DBusMessage* sessionCall(const char* method) {
  return dbus_message_new_method_call(service, sessionPath.c_str(), sessionInterface, method);
}

bool key(dbus_uint32_t keysym, std::string* why) {
  for (dbus_bool_t pressed : {TRUE, FALSE}) {
    DBusMessage* m = sessionCall("NotifyKeyboardKeysym");
    dbus_message_append_args(m, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_BOOLEAN, &pressed, DBUS_TYPE_INVALID);
    if (!call(m, why)) return false;
  }
  return true;
}

bool move(double dx, double dy, std::string* why) {
  DBusMessage* m = sessionCall("NotifyPointerMotionRelative");
  dbus_message_append_args(m, DBUS_TYPE_DOUBLE, &dx, DBUS_TYPE_DOUBLE, &dy, DBUS_TYPE_INVALID);
  return call(m, why);
}

bool button(bool down, std::string* why) {
  const dbus_int32_t left = 0x110;  // BTN_LEFT
  const dbus_bool_t pressed = down ? TRUE : FALSE;
  DBusMessage* m = sessionCall("NotifyPointerButton");
  dbus_message_append_args(m, DBUS_TYPE_INT32, &left, DBUS_TYPE_BOOLEAN, &pressed, DBUS_TYPE_INVALID);
  return call(m, why);
}

}  // namespace

int main() {
  DBusError error;
  dbus_error_init(&error);
  bus = dbus_bus_get(DBUS_BUS_SESSION, &error);
  if (!bus) {
    std::printf("failed %s\n", error.message ? error.message : "no session bus");
    return 1;
  }
  std::string why;
  DBusMessage* reply = nullptr;
  if (!call(dbus_message_new_method_call(service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession"), &why,
            &reply)) {
    std::printf("failed %s\n", why.c_str());
    return 1;
  }
  const char* path = nullptr;
  dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
  sessionPath = path ? path : "";
  dbus_message_unref(reply);
  if (sessionPath.empty() || !call(sessionCall("Start"), &why)) {
    std::printf("failed %s\n", why.empty() ? "no session" : why.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    bool done = false;
    why.clear();
    if (verb == "key") {
      std::string value;
      words >> value;
      done = key(static_cast<dbus_uint32_t>(std::strtoul(value.c_str(), nullptr, 0)), &why);
    } else if (verb == "move") {
      double dx = 0, dy = 0;
      words >> dx >> dy;
      done = move(dx, dy, &why);
    } else if (verb == "button") {
      std::string state;
      words >> state;
      done = button(state == "down", &why);
    } else {
      why = "unknown line: " + line;
    }
    if (done)
      std::printf("ok\n");
    else
      std::printf("failed %s\n", why.c_str());
    std::fflush(stdout);
  }
  return 0;
}
