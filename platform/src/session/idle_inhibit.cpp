// Idle inhibition on the session bus, with libdbus on a thread of its own.
//
// The thread connects to the session bus (a private connection: nothing else
// in the process shares it, and losing it never ends the process), asks the
// desktop portal for an idle inhibition and, where the portal is missing,
// refuses or reports that its backend failed, asks org.freedesktop.ScreenSaver
// instead. While it holds one it sleeps in poll() on the connection and on a
// wake-up pipe, so it costs no wake-ups; it handles the portal's late answer
// and the bus going away. At exit the window thread asks it to release what it
// holds and waits a bounded time for that.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else the per-user
// bus socket in XDG_RUNTIME_DIR. NOTE: libdbus's own look-up would fall back
// to "autolaunch:", which starts a bus daemon through the X server that
// outlives the program; a desktop without a session bus has nobody to inhibit.
#include "idle_inhibit.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "posix/program_path.h"

namespace {

constexpr const char* inhibitReason = "Playing";

constexpr const char* portalName = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInhibitInterface = "org.freedesktop.portal.Inhibit";
constexpr const char* portalRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* portalRequestPrefix = "/org/freedesktop/portal/desktop/request/";
// The portal names its request object after the caller and this token, so
// the answer can be listened for before the call is made.
constexpr const char* portalRequestToken = "idle_inhibit";
constexpr dbus_uint32_t portalInhibitIdle = 8;

constexpr const char* screenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverInterface = "org.freedesktop.ScreenSaver";
// GNOME and current KDE serve the interface on the first path; KDE has long
// served it on the second, and some services only there.
constexpr const char* screenSaverPaths[] = {"/org/freedesktop/ScreenSaver", "/ScreenSaver"};

// A portal being started by bus activation may take seconds to answer; the
// calls run off the window thread, so waiting that long costs no frame.
constexpr int callTimeoutMs = 10000;
// Releasing at exit: the call's own limit, and how long exit waits for it.
constexpr int releaseTimeoutMs = 400;
constexpr auto releaseWait = std::chrono::milliseconds(500);

enum class Held { Nothing, PortalRequest, ScreenSaverCookie };

struct Inhibitor {
  // Shared between the window thread and the bus thread, under `mutex`.
  std::mutex mutex;
  std::condition_variable finished;
  bool releaseAsked = false;
  bool done = false;  // the bus thread has ended: released, or never held anything
  int wakeRead = -1;
  int wakeWrite = -1;

  // Set before the bus thread starts, read-only after.
  std::string parentWindow;
  std::string appName;

  // The bus thread's own.
  DBusConnection* bus = nullptr;
  Held held = Held::Nothing;
  std::string requestPath;      // the portal's request object, while it is held
  bool portalFailed = false;    // the portal answered that it could not inhibit
  std::string screenSaverPath;  // where the screen saver service took the cookie
  dbus_uint32_t cookie = 0;
};

// NOTE: never freed. The bus thread may still be inside a call to a hung bus
// while exit() destroys the program's statics; a heap object outlives that.
Inhibitor* inhibitor = nullptr;

bool isUserSocket(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

// The session bus's address, or "" when there is none.
std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtimeDir || *runtimeDir != '/') return {};
  const std::string socketPath = std::string(runtimeDir) + "/bus";
  if (!isUserSocket(socketPath)) return {};
  char* escaped = dbus_address_escape_value(socketPath.c_str());
  if (!escaped) return {};
  std::string result = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return result;
}

// The portal's request object for a caller's unique name (":1.42" gives
// ".../request/1_42/TOKEN").
std::string portalRequestPathFor(const char* uniqueName) {
  std::string sender = uniqueName && *uniqueName == ':' ? uniqueName + 1 : (uniqueName ? uniqueName : "");
  for (char& c : sender)
    if (c == '.') c = '_';
  return portalRequestPrefix + sender + "/" + portalRequestToken;
}

// Sends `call` (and drops it) and waits for the answer; null, with the
// error's name in `errorName` when asked, for an error or no answer.
DBusMessage* callAndWait(DBusConnection* bus, DBusMessage* call, int timeoutMs,
                         std::string* errorName = nullptr) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, timeoutMs, &error);
  dbus_message_unref(call);
  if (!reply && errorName && error.name) *errorName = error.name;
  dbus_error_free(&error);
  return reply;
}

bool appendStringOption(DBusMessageIter* options, const char* key, const char* value) {
  DBusMessageIter entry, variant;
  return dbus_message_iter_open_container(options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
         dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
         dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant) &&
         dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value) &&
         dbus_message_iter_close_container(&entry, &variant) &&
         dbus_message_iter_close_container(options, &entry);
}

// Listens for the portal's Response on a request object.
void listenForPortalResponse(DBusConnection* bus, const std::string& requestPath) {
  const std::string rule = std::string("type='signal',sender='") + portalName + "',interface='" +
                           portalRequestInterface + "',member='Response',path='" + requestPath + "'";
  // Without an error to fill in this does not wait: the bus handles it
  // before the call that follows on the same connection.
  dbus_bus_add_match(bus, rule.c_str(), nullptr);
}

// Sends a call whose answer nobody waits for.
void sendWithoutAnswer(DBusConnection* bus, DBusMessage* call) {
  dbus_message_set_no_reply(call, TRUE);
  dbus_connection_send(bus, call, nullptr);
  dbus_message_unref(call);
}

bool inhibitThroughPortal(Inhibitor& in) {
  const std::string expectedPath = portalRequestPathFor(dbus_bus_get_unique_name(in.bus));
  listenForPortalResponse(in.bus, expectedPath);

  DBusMessage* call = dbus_message_new_method_call(portalName, portalPath, portalInhibitInterface, "Inhibit");
  if (!call) return false;
  // The bus takes only valid UTF-8; a window we cannot name is no window.
  const char* window = dbus_validate_utf8(in.parentWindow.c_str(), nullptr) ? in.parentWindow.c_str() : "";
  const dbus_uint32_t flags = portalInhibitIdle;
  DBusMessageIter args, options;
  dbus_message_iter_init_append(call, &args);
  if (!dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &window) ||
      !dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags) ||
      !dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &options) ||
      !appendStringOption(&options, "handle_token", portalRequestToken) ||
      !appendStringOption(&options, "reason", inhibitReason) ||
      !dbus_message_iter_close_container(&args, &options)) {
    dbus_message_unref(call);
    return false;
  }
  DBusMessage* reply = callAndWait(in.bus, call, callTimeoutMs);
  if (!reply) return false;
  const char* requestPath = nullptr;
  const bool answered = dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &requestPath,
                                              DBUS_TYPE_INVALID) != 0;
  if (answered) {
    in.requestPath = requestPath;
    // Older portals ignore the token and pick a path of their own.
    if (in.requestPath != expectedPath) listenForPortalResponse(in.bus, in.requestPath);
    in.held = Held::PortalRequest;
  }
  dbus_message_unref(reply);
  return answered;
}

bool inhibitThroughScreenSaver(Inhibitor& in) {
  const char* app = in.appName.c_str();
  const char* reason = inhibitReason;
  for (const char* path : screenSaverPaths) {
    DBusMessage* call = dbus_message_new_method_call(screenSaverName, path, screenSaverInterface, "Inhibit");
    if (!call) return false;
    if (!dbus_message_append_args(call, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID)) {
      dbus_message_unref(call);
      return false;
    }
    std::string errorName;
    DBusMessage* reply = callAndWait(in.bus, call, callTimeoutMs, &errorName);
    if (reply) {
      dbus_uint32_t cookie = 0;
      const bool answered = dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID) != 0;
      dbus_message_unref(reply);
      if (!answered) return false;
      in.held = Held::ScreenSaverCookie;
      in.screenSaverPath = path;
      in.cookie = cookie;
      return true;
    }
    // Only a service without this object is worth asking on the other path.
    if (errorName != DBUS_ERROR_UNKNOWN_OBJECT && errorName != DBUS_ERROR_UNKNOWN_METHOD &&
        errorName != DBUS_ERROR_UNKNOWN_INTERFACE)
      return false;
  }
  return false;
}

// Messages that reach the connection while an inhibition is held: only the
// portal's Response matters, and only one that says it failed.
DBusHandlerResult onBusMessage(DBusConnection*, DBusMessage* message, void* data) {
  Inhibitor& in = *static_cast<Inhibitor*>(data);
  if (in.held != Held::PortalRequest || !dbus_message_is_signal(message, portalRequestInterface, "Response") ||
      !dbus_message_has_path(message, in.requestPath.c_str()))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  dbus_uint32_t response = 0;
  if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &response, DBUS_TYPE_INVALID) && response != 0)
    in.portalFailed = true;
  return DBUS_HANDLER_RESULT_HANDLED;
}

// After a failed Response the portal may still keep the request; it is closed
// so that nothing is left behind, and the screen saver service is asked.
void fallBackFromPortal(Inhibitor& in) {
  in.portalFailed = false;
  if (DBusMessage* close = dbus_message_new_method_call(portalName, in.requestPath.c_str(),
                                                        portalRequestInterface, "Close"))
    sendWithoutAnswer(in.bus, close);
  in.held = Held::Nothing;
  in.requestPath.clear();
  inhibitThroughScreenSaver(in);
}

void release(Inhibitor& in) {
  DBusMessage* call = nullptr;
  if (in.held == Held::PortalRequest) {
    call = dbus_message_new_method_call(portalName, in.requestPath.c_str(), portalRequestInterface, "Close");
  } else if (in.held == Held::ScreenSaverCookie) {
    call = dbus_message_new_method_call(screenSaverName, in.screenSaverPath.c_str(), screenSaverInterface,
                                        "UnInhibit");
    if (call && !dbus_message_append_args(call, DBUS_TYPE_UINT32, &in.cookie, DBUS_TYPE_INVALID)) {
      dbus_message_unref(call);
      call = nullptr;
    }
  }
  in.held = Held::Nothing;
  // The answer is waited for (briefly) so the release has surely been handled
  // before the process, and with it the connection, goes.
  if (call)
    if (DBusMessage* reply = callAndWait(in.bus, call, releaseTimeoutMs)) dbus_message_unref(reply);
}

bool releaseAsked(Inhibitor& in) {
  std::lock_guard lock(in.mutex);
  return in.releaseAsked;
}

void drainWakePipe(int fd) {
  char buffer[16];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Keeps the connection served while something is held, until exit asks for
// the release or the bus goes away (taking what was held with it).
void serveWhileHeld(Inhibitor& in) {
  int busFd = -1;
  if (!dbus_connection_get_socket(in.bus, &busFd)) busFd = -1;
  for (;;) {
    while (dbus_connection_dispatch(in.bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    if (in.portalFailed) fallBackFromPortal(in);
    if (!dbus_connection_get_is_connected(in.bus)) {
      in.held = Held::Nothing;
      return;
    }
    if (releaseAsked(in)) {
      release(in);
      return;
    }
    if (in.held == Held::Nothing) return;

    const short busEvents =
        static_cast<short>(POLLIN | (dbus_connection_has_messages_to_send(in.bus) ? POLLOUT : 0));
    pollfd fds[2] = {{busFd, busEvents, 0}, {in.wakeRead, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) dbus_connection_read_write(in.bus, 0);
    if (fds[1].revents) drainWakePipe(in.wakeRead);
  }
}

bool connectToSessionBus(Inhibitor& in) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return false;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  // A bus that goes away takes only the inhibition with it, never the program.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  if (!dbus_bus_register(bus, &error) || !dbus_connection_add_filter(bus, onBusMessage, &in, nullptr)) {
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return false;
  }
  in.bus = bus;
  return true;
}

void* runInhibitor(void* data) {
  Inhibitor& in = *static_cast<Inhibitor*>(data);
  dbus_threads_init_default();
  if (connectToSessionBus(in)) {
    if (!inhibitThroughPortal(in)) inhibitThroughScreenSaver(in);
    serveWhileHeld(in);
    dbus_connection_close(in.bus);
    dbus_connection_unref(in.bus);
    in.bus = nullptr;
  }
  std::lock_guard lock(in.mutex);
  in.done = true;
  in.finished.notify_all();
  return nullptr;
}

// Runs at exit(): asks the bus thread to release and waits for it, briefly.
void releaseAtExit() {
  Inhibitor& in = *inhibitor;
  std::unique_lock lock(in.mutex);
  if (in.done) return;
  in.releaseAsked = true;
  const char wake = 1;
  if (write(in.wakeWrite, &wake, 1) < 0) {
    // A full pipe already holds a wake-up.
  }
  in.finished.wait_for(lock, releaseWait, [&] { return in.done; });
}

bool startBusThread(Inhibitor& in) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  in.wakeRead = pipeFds[0];
  in.wakeWrite = pipeFds[1];
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, runInhibitor, &in) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    close(pipeFds[0]);
    close(pipeFds[1]);
  }
  return started;
}

}  // namespace

void holdIdleInhibition(const std::string& parentWindow) {
  if (inhibitor) return;
  inhibitor = new Inhibitor;
  inhibitor->parentWindow = parentWindow;
  inhibitor->appName = inhibitingApplicationName(programName());
  std::atexit(releaseAtExit);
  if (!startBusThread(*inhibitor)) inhibitor->done = true;
}

std::string inhibitingApplicationName(std::string_view programFile) {
  const std::size_t slash = programFile.rfind('/');
  std::string name(slash == std::string_view::npos ? programFile : programFile.substr(slash + 1));
  if (dbus_validate_utf8(name.c_str(), nullptr)) return name;
  // A file name in another encoding: its ASCII survives, the rest is marked.
  for (char& c : name)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return name;
}
