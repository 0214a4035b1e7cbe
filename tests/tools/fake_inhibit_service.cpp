// A stand-in for the desktop's idle-inhibition services on a test's private
// session bus: the desktop portal's Inhibit (org.freedesktop.portal.Desktop),
// the screen saver service (org.freedesktop.ScreenSaver) and GNOME's session
// manager (org.gnome.SessionManager: Inhibit, Uninhibit, IsInhibited), each
// present and granting, present and refusing, or absent. Every call is
// written to a log file as one line of key=value fields, and so is the
// disappearance of a caller that still held an inhibition (what the real
// services take as its release).
//
//   fake_inhibit_service --log FILE [--portal grant|refuse|fail|absent]
//                        [--screensaver grant|refuse|absent] [--screensaver-paths both|kde]
//                        [--session-manager grant|deny|refuse|absent]
//
// The bus is DBUS_SESSION_BUS_ADDRESS. "fail" answers the portal call with a
// request object and then a Response of 2, as the portal does when its
// backend fails. "kde" serves the screen saver only on /ScreenSaver. The
// session manager's IsInhibited(8) is true while it holds an inhibition of
// its own, and, with "grant", also while the portal or the screen saver holds
// one (as GNOME's, which they pass theirs on to); with "deny" they pass
// nothing on. The log's first line is "ready" once the names are owned.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// screenSaver and sessionManager each serve as both the bus name and the interface name. The
// portal has one bus name but two interfaces: portalInhibit on the fixed portalPath, and
// portalRequest on the path of each open request.
constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* portalRequest = "org.freedesktop.portal.Request";
constexpr const char* screenSaver = "org.freedesktop.ScreenSaver";
constexpr const char* sessionManager = "org.gnome.SessionManager";
constexpr const char* sessionManagerPath = "/org/gnome/SessionManager";

// One set of modes for all three services. A present service grants unless its mode is Refuse.
// Fail changes only the portal's Response code, and Deny changes only whether IsInhibited counts
// the holds of the other two services.
enum class Mode { Absent, Grant, Refuse, Fail, Deny };

// The whole state of the process, passed by reference to each handler. The three maps are the
// inhibitions held now: a granted call adds an entry, and a release or the caller's departure
// removes it. Their values are the callers' unique bus names, which is what nameVanished compares.
struct Service {
  FILE* log = nullptr;
  DBusConnection* bus = nullptr;
  Mode portal = Mode::Absent;
  Mode screenSaver = Mode::Absent;
  Mode sessionManager = Mode::Absent;
  std::set<std::string> screenSaverPaths;
  // The screen saver and the session manager both draw from this counter, so a cookie number in
  // the log points to one hold, whichever service gave it.
  dbus_uint32_t nextCookie = 4242;
  // Used up only by portal calls that bring no handle_token.
  int nextRequest = 1;
  // Open portal requests by object path, and their callers.
  std::map<std::string, std::string> requests;
  // Screen saver and session manager cookies and their callers.
  std::map<dbus_uint32_t, std::string> cookies;
  // Kept apart from cookies because IsInhibited must tell the session manager's own holds from
  // those passed on, and so that a release at one service cannot end a hold at the other.
  std::map<dbus_uint32_t, std::string> sessionCookies;
};

// Flushes after each line, so a test can follow the log while this process is still running.
void record(Service& s, const std::string& line) {
  std::fprintf(s.log, "%s\n", line.c_str());
  std::fflush(s.log);
}

// libdbus returns null for a header field that a message lacks, and building a std::string from
// null is undefined, so such values pass through here first.
std::string text(const char* value) { return value ? value : ""; }

// dbus_connection_send takes its own reference to the queued message, so the one made here is
// dropped straight after. The other senders below follow the same pattern.
void replyError(Service& s, DBusMessage* call, const char* name, const char* message) {
  DBusMessage* reply = dbus_message_new_error(call, name, message);
  dbus_connection_send(s.bus, reply, nullptr);
  dbus_message_unref(reply);
}

void replyEmpty(Service& s, DBusMessage* call) {
  DBusMessage* reply = dbus_message_new_method_return(call);
  dbus_connection_send(s.bus, reply, nullptr);
  dbus_message_unref(reply);
}

// The string values of an a{sv} as " key=value" fields.
std::string stringOptions(DBusMessageIter* array) {
  // For example, {"reason": "game", "handle_token": "t7"} gives " reason=game handle_token=t7".
  // Each field starts with a space, so the result can be appended to a log line as it is, and
  // portalInhibitCall relies on that space to find the token.
  std::string fields;
  DBusMessageIter entry;
  dbus_message_iter_recurse(array, &entry);
  while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter pair, variant;
    dbus_message_iter_recurse(&entry, &pair);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&pair, &key);
    dbus_message_iter_next(&pair);
    dbus_message_iter_recurse(&pair, &variant);
    // Values of other types are passed over, leaving no field in the log. The string read here
    // belongs to the message, and append copies it.
    if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
      const char* value = nullptr;
      dbus_message_iter_get_basic(&variant, &value);
      fields.append(" ").append(text(key)).append("=").append(text(value));
    }
    dbus_message_iter_next(&entry);
  }
  return fields;
}

// Builds the path by the portal's convention, which lets a caller work it out beforehand and
// listen for the Response before it calls. Sender ":1.42" with token "t7" loses its colon and has
// its dot replaced, as object paths allow neither, and gives
// /org/freedesktop/portal/desktop/request/1_42/t7.
std::string requestPathFor(const std::string& sender, const std::string& token) {
  std::string part = sender.empty() ? sender : sender.substr(1);
  for (char& c : part)
    if (c == '.') c = '_';
  return std::string(portalPath) + "/request/" + part + "/" + token;
}

void emitResponse(Service& s, const std::string& path, dbus_uint32_t response) {
  DBusMessage* signal = dbus_message_new_signal(path.c_str(), portalRequest, "Response");
  DBusMessageIter args, results;
  dbus_message_iter_init_append(signal, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &response);
  // The Response signature is ua{sv}, so the results dictionary has to be there even with nothing
  // in it; opening and closing the container writes an empty one.
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &results);
  dbus_message_iter_close_container(&args, &results);
  dbus_connection_send(s.bus, signal, nullptr);
  dbus_message_unref(signal);
  record(s, "portal.Response path=" + path + " response=" + std::to_string(response));
}

void portalInhibitCall(Service& s, DBusMessage* call, const std::string& sender) {
  DBusMessageIter args;
  const char* window = nullptr;
  dbus_uint32_t flags = 0;
  std::string options;
  std::string token;
  // Each argument's type is checked before it is read, and an iterator past the end reports an
  // invalid type. A call with missing or wrong arguments therefore keeps the defaults and is still
  // logged, with its signature to show what was sent.
  if (dbus_message_iter_init(call, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
    dbus_message_iter_get_basic(&args, &window);
    dbus_message_iter_next(&args);
    if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_UINT32) dbus_message_iter_get_basic(&args, &flags);
    dbus_message_iter_next(&args);
    if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY) options = stringOptions(&args);
  }
  // The 14 characters skipped are " handle_token=". With options " handle_token=t7 reason=game",
  // the rest is "t7 reason=game", and cutting at the first space leaves "t7". When the token comes
  // last, find returns npos and substr keeps all of it.
  if (const std::size_t at = options.find(" handle_token="); at != std::string::npos) {
    token = options.substr(at + 14);
    token = token.substr(0, token.find(' '));
  }
  // Logged before the mode is looked at, so a refused call leaves this same line.
  record(s, "portal.Inhibit sender=" + sender + " signature=" + text(dbus_message_get_signature(call)) +
                " window=" + text(window) + " flags=" + std::to_string(flags) + options);
  if (s.portal == Mode::Refuse) {
    replyError(s, call, "org.freedesktop.portal.Error.NotAllowed", "refused by the test");
    return;
  }
  // A caller that repeats a token gets the same path again, so the map keeps one entry for it and
  // one Close ends it.
  const std::string path =
      requestPathFor(sender, token.empty() ? std::string("t").append(std::to_string(s.nextRequest++)) : token);
  s.requests[path] = sender;
  DBusMessage* reply = dbus_message_new_method_return(call);
  const char* pathText = path.c_str();
  dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &pathText, DBUS_TYPE_INVALID);
  dbus_connection_send(s.bus, reply, nullptr);
  dbus_message_unref(reply);
  // Sent after the method return on the same connection, so the caller receives the request's path
  // before the signal about it.
  emitResponse(s, path, s.portal == Mode::Fail ? 2 : 0);
}

void screenSaverInhibitCall(Service& s, DBusMessage* call, const std::string& sender, const std::string& path) {
  const char* app = nullptr;
  const char* reason = nullptr;
  // Arguments are checked before the mode, so a malformed call gets the invalid-arguments error
  // even from a service set to refuse. The strings stay owned by the call message.
  if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID)) {
    record(s, "screensaver.Inhibit sender=" + sender + " path=" + path + " bad-arguments");
    replyError(s, call, DBUS_ERROR_INVALID_ARGS, "expected (ss)");
    return;
  }
  if (s.screenSaver == Mode::Refuse) {
    record(s, "screensaver.Inhibit sender=" + sender + " path=" + path + " app=" + text(app) +
                  " reason=" + text(reason) + " refused");
    replyError(s, call, DBUS_ERROR_ACCESS_DENIED, "refused by the test");
    return;
  }
  const dbus_uint32_t cookie = s.nextCookie++;
  s.cookies[cookie] = sender;
  record(s, "screensaver.Inhibit sender=" + sender + " path=" + path + " app=" + text(app) +
                " reason=" + text(reason) + " cookie=" + std::to_string(cookie));
  DBusMessage* reply = dbus_message_new_method_return(call);
  dbus_message_append_args(reply, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
  dbus_connection_send(s.bus, reply, nullptr);
  dbus_message_unref(reply);
}

void replyUint(Service& s, DBusMessage* call, dbus_uint32_t value) {
  DBusMessage* reply = dbus_message_new_method_return(call);
  dbus_message_append_args(reply, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
  dbus_connection_send(s.bus, reply, nullptr);
  dbus_message_unref(reply);
}

void sessionManagerCall(Service& s, DBusMessage* call, const std::string& sender, const std::string& member) {
  if (member == "Inhibit") {
    const char* app = nullptr;
    const char* reason = nullptr;
    dbus_uint32_t window = 0, flags = 0;
    if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &app, DBUS_TYPE_UINT32, &window, DBUS_TYPE_STRING,
                               &reason, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID)) {
      record(s, "sessionmanager.Inhibit sender=" + sender + " bad-arguments");
      replyError(s, call, DBUS_ERROR_INVALID_ARGS, "expected (susu)");
      return;
    }
    std::string line = "sessionmanager.Inhibit sender=" + sender + " app=" + text(app) +
                       " window=" + std::to_string(window) + " reason=" + text(reason) +
                       " flags=" + std::to_string(flags);
    // An empty application name is refused in every mode. app can be read here because the
    // arguments parsed as strings.
    if (s.sessionManager == Mode::Refuse || !*app) {
      record(s, line + " refused");
      replyError(s, call, "org.gnome.SessionManager.GeneralError", "refused by the test");
      return;
    }
    const dbus_uint32_t cookie = s.nextCookie++;
    s.sessionCookies[cookie] = sender;
    record(s, line + " cookie=" + std::to_string(cookie));
    replyUint(s, call, cookie);
    return;
  }
  if (member == "Uninhibit") {
    dbus_uint32_t cookie = 0;
    // If the argument cannot be read, cookie stays 0. Erasing a cookie that is not held does
    // nothing, and the caller gets an empty reply either way; the log line shows which number was
    // sent.
    dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    record(s, "sessionmanager.Uninhibit sender=" + sender + " cookie=" + std::to_string(cookie));
    s.sessionCookies.erase(cookie);
    replyEmpty(s, call);
    return;
  }
  if (member == "IsInhibited") {
    dbus_uint32_t flags = 0;
    dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
    // With "grant", a single screen saver cookie makes IsInhibited(8) true though sessionCookies
    // is empty. With "deny" the same question is answered false until the session manager itself
    // is asked to inhibit.
    const bool passedOn = s.sessionManager == Mode::Grant && (!s.cookies.empty() || !s.requests.empty());
    // Must be dbus_bool_t, not bool: libdbus reads four bytes through the pointer for
    // DBUS_TYPE_BOOLEAN. Flags without bit 8, such as 4, give false whatever is held.
    const dbus_bool_t inhibited = (flags & 8) && (!s.sessionCookies.empty() || passedOn);
    record(s, "sessionmanager.IsInhibited sender=" + sender + " flags=" + std::to_string(flags) +
                  " answer=" + (inhibited ? "true" : "false"));
    DBusMessage* reply = dbus_message_new_method_return(call);
    dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &inhibited, DBUS_TYPE_INVALID);
    dbus_connection_send(s.bus, reply, nullptr);
    dbus_message_unref(reply);
    return;
  }
  replyError(s, call, DBUS_ERROR_UNKNOWN_METHOD, "not served by the test");
}

// One connection owns all the names, so calls to every service arrive here and the destination
// tells them apart. A call addressed to the connection's unique name matches no service and ends
// in the "other" line.
void methodCall(Service& s, DBusMessage* call) {
  const std::string sender = text(dbus_message_get_sender(call));
  const std::string path = text(dbus_message_get_path(call));
  const std::string interface = text(dbus_message_get_interface(call));
  const std::string member = text(dbus_message_get_member(call));
  const std::string destination = text(dbus_message_get_destination(call));

  if (destination == portalName && path == portalPath && interface == portalInhibit && member == "Inhibit") {
    portalInhibitCall(s, call, sender);
    return;
  }
  // Only an open request has an object to close. A second Close on the same path falls through to
  // the end, is logged as "other" and gets the unknown-object error.
  if (destination == portalName && interface == portalRequest && member == "Close" && s.requests.count(path)) {
    record(s, "portal.Close sender=" + sender + " path=" + path);
    s.requests.erase(path);
    replyEmpty(s, call);
    return;
  }
  if (destination == screenSaver && s.screenSaverPaths.count(path) && interface == screenSaver) {
    if (member == "Inhibit") {
      screenSaverInhibitCall(s, call, sender, path);
      return;
    }
    if (member == "UnInhibit") {
      dbus_uint32_t cookie = 0;
      dbus_message_get_args(call, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
      record(s, "screensaver.UnInhibit sender=" + sender + " path=" + path + " cookie=" + std::to_string(cookie));
      s.cookies.erase(cookie);
      replyEmpty(s, call);
      return;
    }
  }
  if (destination == sessionManager && path == sessionManagerPath && interface == sessionManager) {
    sessionManagerCall(s, call, sender, member);
    return;
  }
  record(s, "other sender=" + sender + " destination=" + destination + " path=" + path +
                " interface=" + interface + " member=" + member);
  // A path that is served gets "unknown method" and one that is not gets "unknown object", so a
  // client can tell a missing member from a missing object.
  const bool known = path == portalPath || s.requests.count(path) || s.screenSaverPaths.count(path);
  replyError(s, call, known ? DBUS_ERROR_UNKNOWN_METHOD : DBUS_ERROR_UNKNOWN_OBJECT, "not served by the test");
}

// A caller left the bus: what it still held goes with it.
void nameVanished(Service& s, const std::string& name) {
  std::string holding;
  // Erasing invalidates the iterator, so the loop goes on from the one erase returns and steps
  // forward only when nothing was removed. The two loops below do the same.
  for (auto it = s.requests.begin(); it != s.requests.end();)
    if (it->second == name) {
      holding += " portal=" + it->first;
      it = s.requests.erase(it);
    } else {
      ++it;
    }
  for (auto it = s.cookies.begin(); it != s.cookies.end();)
    if (it->second == name) {
      holding += " cookie=" + std::to_string(it->first);
      it = s.cookies.erase(it);
    } else {
      ++it;
    }
  for (auto it = s.sessionCookies.begin(); it != s.sessionCookies.end();)
    if (it->second == name) {
      holding += " session-cookie=" + std::to_string(it->first);
      it = s.sessionCookies.erase(it);
    } else {
      ++it;
    }
  // Callers that had released everything, or never held anything, leave no line.
  if (!holding.empty()) record(s, "vanished sender=" + name + holding);
}

bool ownName(Service& s, const char* name) {
  DBusError error;
  dbus_error_init(&error);
  // Without DO_NOT_QUEUE a taken name would put this connection in the queue for it. With it the
  // request fails at once, and anything but primary ownership counts as failure.
  const int result = dbus_bus_request_name(s.bus, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
  dbus_error_free(&error);
  return result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

bool parseMode(const char* value, Mode* mode) {
  const std::string v = text(value);
  if (v == "grant") *mode = Mode::Grant;
  else if (v == "refuse") *mode = Mode::Refuse;
  else if (v == "fail") *mode = Mode::Fail;
  else if (v == "deny") *mode = Mode::Deny;
  else if (v == "absent") *mode = Mode::Absent;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Service s;
  const char* logPath = nullptr;
  std::string paths = "both";
  // Options are read as pairs, and the bound i + 1 < argc keeps argv[i + 1] a real value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    bool ok = true;
    if (option == "--log") logPath = argv[i + 1];
    else if (option == "--portal") ok = parseMode(argv[i + 1], &s.portal);
    else if (option == "--screensaver") ok = parseMode(argv[i + 1], &s.screenSaver);
    else if (option == "--screensaver-paths") paths = argv[i + 1];
    else if (option == "--session-manager") ok = parseMode(argv[i + 1], &s.sessionManager);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "fake_inhibit_service: bad option %s %s\n", argv[i], argv[i + 1]);
      return 2;
    }
  }
  if (!logPath || !(s.log = std::fopen(logPath, "a"))) {
    std::fprintf(stderr, "fake_inhibit_service: --log FILE is needed\n");
    return 2;
  }
  if (paths != "kde") s.screenSaverPaths.insert("/org/freedesktop/ScreenSaver");
  s.screenSaverPaths.insert("/ScreenSaver");

  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  DBusError error;
  dbus_error_init(&error);
  // A private connection is not registered with the bus on opening. dbus_bus_register does that
  // and obtains the unique name, which must happen before any other message is sent.
  s.bus = address ? dbus_connection_open_private(address, &error) : nullptr;
  if (!s.bus || !dbus_bus_register(s.bus, &error)) {
    std::fprintf(stderr, "fake_inhibit_service: no bus: %s\n", error.message ? error.message : "no address");
    return 1;
  }
  // Keeps libdbus from ending the process itself when the bus goes away; the loop below then ends
  // and main returns 0.
  dbus_connection_set_exit_on_disconnect(s.bus, FALSE);
  // Subscribed before the names are owned, so no caller can take an inhibition and leave
  // unnoticed. With a null error libdbus does not wait for the bus to answer.
  dbus_bus_add_match(s.bus,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged'",
                     nullptr);
  // An absent service is skipped by never asking for its name. "ready" follows only when every
  // wanted name is owned, so a test that waits for it can call at once.
  if ((s.portal != Mode::Absent && !ownName(s, portalName)) ||
      (s.screenSaver != Mode::Absent && !ownName(s, screenSaver)) ||
      (s.sessionManager != Mode::Absent && !ownName(s, sessionManager))) {
    std::fprintf(stderr, "fake_inhibit_service: cannot own the service names\n");
    return 1;
  }
  record(s, "ready");

  // The queue is emptied before the first wait, because the blocking name requests above may
  // already have read other messages into it. read_write then waits without a timeout and returns
  // false once the connection is lost.
  do {
    while (DBusMessage* message = dbus_connection_pop_message(s.bus)) {
      if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        methodCall(s, message);
      } else if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        // An empty new owner means the name has left the bus. The signal also comes for well-known
        // names, but those match nothing in the maps, which hold unique names.
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                  DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
            !*newOwner)
          nameVanished(s, name);
      }
      // A popped message belongs to this loop. The handlers keep only copies of its strings, so it
      // can be released here.
      dbus_message_unref(message);
    }
  } while (dbus_connection_read_write(s.bus, -1));
  return 0;
}
