// Idle inhibition on the session bus (session/bus.h), as a small state
// machine on the bus thread: what the window thread wants (held or not),
// what is held now, and the one attempt that may be under way. Every step of
// an attempt is an answer to a call, so nothing here waits on the bus.
#include "idle_inhibit.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "posix/program_path.h"
#include "session/bus.h"

namespace {

using sessionbus::dbus;

constexpr const char* inhibitReason = "Playing";

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInhibitInterface = "org.freedesktop.portal.Inhibit";
constexpr const char* portalRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* portalRequestPrefix = "/org/freedesktop/portal/desktop/request/";
// The portal names its request object after the caller and this token, so
// the answer can be listened for before the call is made.
constexpr const char* portalRequestToken = "idle_inhibit";

constexpr const char* screenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverInterface = "org.freedesktop.ScreenSaver";
// GNOME and current KDE serve the interface on the first path; KDE has long
// served it on the second, and some services only there.
constexpr const char* screenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

constexpr const char* sessionManagerName = "org.gnome.SessionManager";
constexpr const char* sessionManagerPath = "/org/gnome/SessionManager";
constexpr const char* sessionManagerInterface = "org.gnome.SessionManager";

// The "idle" flag, the same for the portal and GNOME's session manager.
constexpr dbus_uint32_t inhibitIdle = 8;

// A portal or screen saver being started by bus activation may take seconds
// to answer; the calls run off the window thread, so waiting costs no frame.
constexpr int callTimeoutMs = 10000;
// How long a portal's request may stay without its Response before the
// request is taken as granted.
constexpr int portalResponseMs = 10000;

enum class Way { Portal, ScreenSaver, SessionManager };
enum class Held { Nothing, PortalRequest, ScreenSaverCookie, SessionManagerCookie };

// Inside Flatpak the portal knows the application (and the sandbox may let
// nothing else through); outside it the portal has no application to name,
// and GNOME's session manager refuses what the portal passes on, so it is
// not asked there.
std::vector<Way> waysToTry(bool sandboxed) {
  if (sandboxed) return {Way::Portal, Way::ScreenSaver, Way::SessionManager};
  return {Way::ScreenSaver, Way::SessionManager};
}

bool runsInFlatpak() { return access("/.flatpak-info", F_OK) == 0; }

// The bus thread's own.
struct Inhibitor {
  bool wanted = false;
  bool attempting = false;
  int attempt = 0;  // which attempt a late answer belongs to
  std::vector<Way> ways;
  std::size_t way = 0;
  std::string parentWindow;
  std::string appName;

  Held held = Held::Nothing;
  std::string heldPath;  // the portal's request, or where the screen saver took the cookie
  dbus_uint32_t cookie = 0;
  int responseWatch = 0;
};

Inhibitor* inhibitor = nullptr;

// What the window thread last asked for.
bool holding = false;

void tryWay(Inhibitor& in);
void release(Inhibitor& in);

// The portal's request object for a caller's unique name (":1.42" gives
// ".../request/1_42/TOKEN").
std::string portalRequestPathFor(const char* uniqueName) {
  std::string sender = uniqueName && *uniqueName == ':' ? uniqueName + 1 : (uniqueName ? uniqueName : "");
  for (char& c : sender)
    if (c == '.') c = '_';
  return portalRequestPrefix + sender + "/" + portalRequestToken;
}

DBusMessage* methodCall(const char* name, const char* path, const char* interface, const char* member,
                        bool activate = true) {
  DBusMessage* call = dbus().messageNewMethodCall(name, path, interface, member);
  // A check or a session manager that is not running is not started for it.
  if (call && !activate) dbus().messageSetAutoStart(call, FALSE);
  return call;
}

// Ends the attempt; what it took is kept only while still wanted.
void finishAttempt(Inhibitor& in) {
  in.attempting = false;
  if (!in.wanted) release(in);
}

void nextWay(Inhibitor& in) {
  ++in.way;
  tryWay(in);
}

// Where GNOME's session manager runs, a grant counts once it says that idling
// is inhibited; elsewhere there is nothing to ask, and a grant counts as it is.
void confirm(Inhibitor& in) {
  DBusMessage* call = methodCall(sessionManagerName, sessionManagerPath, sessionManagerInterface,
                                 "IsInhibited", false);
  if (!call || !dbus().messageAppendArgs(call, DBUS_TYPE_UINT32, &inhibitIdle, DBUS_TYPE_INVALID)) {
    if (call) dbus().messageUnref(call);
    finishAttempt(in);
    return;
  }
  const int attempt = in.attempt;
  sessionbus::call(call, callTimeoutMs, [&in, attempt](DBusMessage* reply, const std::string&) {
    if (attempt != in.attempt) return;
    dbus_bool_t inhibited = TRUE;
    if (reply && dbus().messageGetArgs(reply, nullptr, DBUS_TYPE_BOOLEAN, &inhibited, DBUS_TYPE_INVALID) &&
        !inhibited) {
      release(in);
      nextWay(in);
      return;
    }
    finishAttempt(in);
  });
}

void stopWatchingResponse(Inhibitor& in) {
  if (in.responseWatch) sessionbus::unwatchSignals(in.responseWatch);
  in.responseWatch = 0;
}

// The portal answers a request with a Response signal on its object: 0 when
// it holds the inhibition, anything else when its backend could not.
void onPortalResponse(Inhibitor& in, int attempt, DBusMessage* signal) {
  if (attempt != in.attempt || !in.attempting || in.held != Held::PortalRequest ||
      !dbus().messageIsSignal(signal, portalRequestInterface, "Response") ||
      !dbus().messageHasPath(signal, in.heldPath.c_str()))
    return;
  stopWatchingResponse(in);
  dbus_uint32_t response = 0;
  if (dbus().messageGetArgs(signal, nullptr, DBUS_TYPE_UINT32, &response, DBUS_TYPE_INVALID) && response == 0) {
    confirm(in);
    return;
  }
  release(in);
  nextWay(in);
}

void inhibitThroughPortal(Inhibitor& in) {
  DBusConnection* bus = sessionbus::connection();
  const std::string expectedPath = portalRequestPathFor(bus ? dbus().busGetUniqueName(bus) : nullptr);
  const int attempt = in.attempt;
  // Listened for before the call, so that no Response can come first.
  const auto watchResponse = [&in, attempt](const std::string& path) {
    return sessionbus::watchSignals(std::string("type='signal',sender='") + portalName + "',interface='" +
                                        portalRequestInterface + "',member='Response',path='" + path + "'",
                                    [&in, attempt](DBusMessage* signal) { onPortalResponse(in, attempt, signal); });
  };
  in.responseWatch = watchResponse(expectedPath);

  DBusMessage* call = methodCall(portalName, portalPath, portalInhibitInterface, "Inhibit");
  // The bus takes only valid UTF-8; a window we cannot name is no window.
  const char* window = sessionbus::busTakesString(in.parentWindow) ? in.parentWindow.c_str() : "";
  DBusMessageIter args;
  if (call) dbus().messageIterInitAppend(call, &args);
  if (!call || !dbus().messageIterAppendBasic(&args, DBUS_TYPE_STRING, &window) ||
      !dbus().messageIterAppendBasic(&args, DBUS_TYPE_UINT32, &inhibitIdle) ||
      !sessionbus::appendStringOptions(&args, {{"handle_token", portalRequestToken}, {"reason", inhibitReason}})) {
    if (call) dbus().messageUnref(call);
    stopWatchingResponse(in);
    nextWay(in);
    return;
  }
  sessionbus::call(call, callTimeoutMs, [&in, attempt, expectedPath, watchResponse](DBusMessage* reply,
                                                                                   const std::string&) {
    if (attempt != in.attempt) return;
    const char* requestPath = nullptr;
    if (!reply || !dbus().messageGetArgs(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &requestPath, DBUS_TYPE_INVALID)) {
      stopWatchingResponse(in);
      nextWay(in);
      return;
    }
    in.held = Held::PortalRequest;
    in.heldPath = requestPath;
    // Older portals ignore the token and pick a path of their own.
    if (in.heldPath != expectedPath) {
      stopWatchingResponse(in);
      in.responseWatch = watchResponse(in.heldPath);
    }
    // A portal that never answers is taken at its word.
    sessionbus::after(portalResponseMs, [&in, attempt] {
      if (attempt != in.attempt || !in.attempting || in.held != Held::PortalRequest || !in.responseWatch) return;
      stopWatchingResponse(in);
      confirm(in);
    });
  });
}

void inhibitThroughScreenSaver(Inhibitor& in, std::size_t pathIndex) {
  const char* path = screenSaverPaths[pathIndex];
  DBusMessage* call = methodCall(screenSaverName, path, screenSaverInterface, "Inhibit");
  const char* app = in.appName.c_str();
  const char* reason = inhibitReason;
  if (!call || !dbus().messageAppendArgs(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID)) {
    if (call) dbus().messageUnref(call);
    nextWay(in);
    return;
  }
  const int attempt = in.attempt;
  sessionbus::call(call, callTimeoutMs, [&in, attempt, pathIndex, path](DBusMessage* reply,
                                                                      const std::string& error) {
    if (attempt != in.attempt) return;
    dbus_uint32_t cookie = 0;
    if (reply && dbus().messageGetArgs(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
      in.held = Held::ScreenSaverCookie;
      in.heldPath = path;
      in.cookie = cookie;
      confirm(in);
      return;
    }
    // Only a service without this object is worth asking on the other path.
    const bool noSuchObject = error == DBUS_ERROR_UNKNOWN_OBJECT || error == DBUS_ERROR_UNKNOWN_METHOD ||
                              error == DBUS_ERROR_UNKNOWN_INTERFACE;
    if (noSuchObject && pathIndex + 1 < std::size(screenSaverPaths)) {
      inhibitThroughScreenSaver(in, pathIndex + 1);
      return;
    }
    nextWay(in);
  });
}

void inhibitThroughSessionManager(Inhibitor& in) {
  DBusMessage* call = methodCall(sessionManagerName, sessionManagerPath, sessionManagerInterface, "Inhibit", false);
  const char* app = in.appName.c_str();
  const dbus_uint32_t window = static_cast<dbus_uint32_t>(x11WindowOf(in.parentWindow));
  const char* reason = inhibitReason;
  if (!call || !dbus().messageAppendArgs(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_UINT32, &window, DBUS_TYPE_STRING,
                                         &reason, DBUS_TYPE_UINT32, &inhibitIdle, DBUS_TYPE_INVALID)) {
    if (call) dbus().messageUnref(call);
    nextWay(in);
    return;
  }
  const int attempt = in.attempt;
  sessionbus::call(call, callTimeoutMs, [&in, attempt](DBusMessage* reply, const std::string&) {
    if (attempt != in.attempt) return;
    dbus_uint32_t cookie = 0;
    if (reply && dbus().messageGetArgs(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
      // The session manager's own grant needs no confirming.
      in.held = Held::SessionManagerCookie;
      in.cookie = cookie;
      finishAttempt(in);
      return;
    }
    nextWay(in);
  });
}

void tryWay(Inhibitor& in) {
  if (!in.wanted || in.way >= in.ways.size()) {
    finishAttempt(in);
    return;
  }
  switch (in.ways[in.way]) {
    case Way::Portal:
      inhibitThroughPortal(in);
      break;
    case Way::ScreenSaver:
      inhibitThroughScreenSaver(in, 0);
      break;
    case Way::SessionManager:
      inhibitThroughSessionManager(in);
      break;
  }
}

// Gives back what is held. The answer is not needed, but at exit it is
// waited for (briefly) so the release has surely been handled before the
// process, and with it the connection, goes.
void release(Inhibitor& in) {
  DBusMessage* call = nullptr;
  switch (in.held) {
    case Held::Nothing:
      return;
    case Held::PortalRequest:
      stopWatchingResponse(in);
      call = methodCall(portalName, in.heldPath.c_str(), portalRequestInterface, "Close");
      break;
    case Held::ScreenSaverCookie:
      call = methodCall(screenSaverName, in.heldPath.c_str(), screenSaverInterface, "UnInhibit");
      if (call && !dbus().messageAppendArgs(call, DBUS_TYPE_UINT32, &in.cookie, DBUS_TYPE_INVALID)) {
        dbus().messageUnref(call);
        call = nullptr;
      }
      break;
    case Held::SessionManagerCookie:
      call = methodCall(sessionManagerName, sessionManagerPath, sessionManagerInterface, "Uninhibit", false);
      if (call && !dbus().messageAppendArgs(call, DBUS_TYPE_UINT32, &in.cookie, DBUS_TYPE_INVALID)) {
        dbus().messageUnref(call);
        call = nullptr;
      }
      break;
  }
  in.held = Held::Nothing;
  in.heldPath.clear();
  if (call) sessionbus::call(call, callTimeoutMs, nullptr);
}

void stopWanting(Inhibitor& in) {
  in.wanted = false;
  // An attempt under way gives back what it takes when it ends.
  if (!in.attempting) release(in);
}

Inhibitor& inhibitorOnBus() {
  if (!inhibitor) {
    inhibitor = new Inhibitor;
    inhibitor->appName = inhibitingApplicationName(programName());
    inhibitor->ways = waysToTry(runsInFlatpak());
    // At exit an attempt still under way ends as after a release: what it
    // takes in the time left is given back at once.
    sessionbus::onExit([] { stopWanting(*inhibitor); });
  }
  return *inhibitor;
}

void hold(const std::string& parentWindow) {
  Inhibitor& in = inhibitorOnBus();
  in.wanted = true;
  in.parentWindow = parentWindow;
  if (in.attempting || in.held != Held::Nothing || !sessionbus::connection()) return;
  in.attempting = true;
  ++in.attempt;
  in.way = 0;
  tryWay(in);
}

void letGo() { stopWanting(inhibitorOnBus()); }

}  // namespace

void holdIdleInhibition(const std::string& parentWindow) {
  if (holding) return;
  holding = true;
  sessionbus::post([parentWindow] { hold(parentWindow); });
}

void releaseIdleInhibition() {
  if (!holding) return;
  holding = false;
  sessionbus::post(letGo);
}

std::string inhibitingApplicationName(std::string_view programFile) {
  const std::size_t slash = programFile.rfind('/');
  std::string name(slash == std::string_view::npos ? programFile : programFile.substr(slash + 1));
  if (sessionbus::busTakesString(name)) return name;
  // A file name in another encoding: its ASCII survives, the rest is marked.
  for (char& c : name)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return name;
}

unsigned long x11WindowOf(std::string_view parentWindow) {
  if (!parentWindow.starts_with("x11:") || parentWindow.size() == 4) return 0;
  const std::string hex(parentWindow.substr(4));
  char* end = nullptr;
  const unsigned long id = std::strtoul(hex.c_str(), &end, 16);
  return end && *end == '\0' ? id : 0;
}
