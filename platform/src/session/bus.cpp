// The session bus connection and its thread, with libdbus (loaded by the
// thread, through the table of bus.h).
//
// The thread connects to the session bus (a private connection: nothing else
// in the process shares it, and losing it never ends the process), then runs
// the jobs posted to it and serves the connection. It sleeps in poll() on the
// connection and on a wake-up pipe, with the nearest deadline of a call as
// its timeout, so an idle bus costs no wake-ups.
//
// Replies are matched to their calls by serial in the connection's filter;
// libdbus's pending calls are not used, since their time limits need a main
// loop's timeout handling, and the deadlines here are kept by the loop itself.
#include "bus.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "posix/clock.h"
#include "posix/system_library.h"

namespace sessionbus {
namespace {

// How long exit waits for the bus thread, and the time its calls are given.
constexpr auto exitWait = std::chrono::milliseconds(500);
constexpr int exitCallsMs = 400;

std::int64_t nowMs() { return monotonicNs() / 1'000'000; }

struct PendingCall {
  std::int64_t deadlineMs;
  Answer answer;
  bool atExit;  // made by an exit step: exit waits for it
};

struct Watch {
  std::string rule;
  SignalHandler handler;
};

struct Service {
  // Shared between the posting threads and the bus thread, under `mutex`.
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<std::function<void()>> jobs;
  bool exiting = false;
  bool done = false;  // no bus thread runs: it has ended, or none was started
  int wakeRead = -1;
  int wakeWrite = -1;

  std::string address;  // the session bus's, set before the thread starts

  // The bus thread's own.
  DBusConnection* bus = nullptr;
  std::map<dbus_uint32_t, PendingCall> calls;  // by serial
  std::multimap<std::int64_t, std::function<void()>> timers;  // by deadline
  std::map<int, Watch> watches;
  int nextWatch = 1;
  std::vector<std::function<void()>> exitSteps;
  bool exitRunning = false;  // the exit steps have run: calls now are theirs
  int exitCallsLeft = 0;
};

// NOTE: never freed. The bus thread may still be inside libdbus while exit()
// destroys the program's statics; a heap object outlives that.
Service* service = nullptr;
std::once_flag started;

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
  return "unix:path=" + escapeAddressValue(socketPath);
}

void wake(Service& s) {
  const char byte = 1;
  if (write(s.wakeWrite, &byte, 1) < 0) {
    // A full pipe already holds a wake-up.
  }
}

void drainWakePipe(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Answers a call taken out of the table; the answer may make new calls.
void answerCall(PendingCall call, DBusMessage* reply, const std::string& errorName) {
  if (call.atExit) --service->exitCallsLeft;
  if (call.answer) call.answer(reply, errorName);
}

DBusHandlerResult onMessage(DBusConnection*, DBusMessage* message, void*) {
  Service& s = *service;
  const int type = dbus().messageGetType(message);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const auto it = s.calls.find(dbus().messageGetReplySerial(message));
    if (it == s.calls.end()) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    PendingCall call = std::move(it->second);
    s.calls.erase(it);
    if (type == DBUS_MESSAGE_TYPE_ERROR) {
      const char* name = dbus().messageGetErrorName(message);
      answerCall(std::move(call), nullptr, name ? name : DBUS_ERROR_FAILED);
    } else {
      answerCall(std::move(call), message, {});
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
    // The bus delivers only what some rule selected; each handler checks the
    // signal itself before acting on it. A handler may watch or unwatch, so
    // this goes by ids, not by the table itself.
    std::vector<int> ids;
    for (const auto& [id, watch] : s.watches) ids.push_back(id);
    for (int id : ids) {
      const auto it = s.watches.find(id);
      if (it == s.watches.end()) continue;
      SignalHandler handler = it->second.handler;
      handler(message);
    }
  }
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

DBusCalls calls{};

// libdbus's calls, loaded once; false when the library is missing or is not
// the one the table was written for.
bool loadDBus() {
#define DBUS_CALL(member, function) libraryCall<decltype(&function)>(#function, calls.member)
  return loadSystemLibrary("libdbus-1.so.3",
                           {
                               DBUS_CALL(threadsInitDefault, dbus_threads_init_default),
                               DBUS_CALL(errorInit, dbus_error_init),
                               DBUS_CALL(errorFree, dbus_error_free),
                               DBUS_CALL(connectionOpenPrivate, dbus_connection_open_private),
                               DBUS_CALL(connectionSetExitOnDisconnect, dbus_connection_set_exit_on_disconnect),
                               DBUS_CALL(busRegister, dbus_bus_register),
                               DBUS_CALL(connectionAddFilter, dbus_connection_add_filter),
                               DBUS_CALL(connectionClose, dbus_connection_close),
                               DBUS_CALL(connectionUnref, dbus_connection_unref),
                               DBUS_CALL(connectionDispatch, dbus_connection_dispatch),
                               DBUS_CALL(connectionGetIsConnected, dbus_connection_get_is_connected),
                               DBUS_CALL(connectionGetSocket, dbus_connection_get_socket),
                               DBUS_CALL(connectionHasMessagesToSend, dbus_connection_has_messages_to_send),
                               DBUS_CALL(connectionReadWrite, dbus_connection_read_write),
                               DBUS_CALL(connectionSend, dbus_connection_send),
                               DBUS_CALL(busGetUniqueName, dbus_bus_get_unique_name),
                               DBUS_CALL(busAddMatch, dbus_bus_add_match),
                               DBUS_CALL(busRemoveMatch, dbus_bus_remove_match),
                               DBUS_CALL(messageNewMethodCall, dbus_message_new_method_call),
                               DBUS_CALL(messageUnref, dbus_message_unref),
                               DBUS_CALL(messageGetType, dbus_message_get_type),
                               DBUS_CALL(messageGetReplySerial, dbus_message_get_reply_serial),
                               DBUS_CALL(messageGetErrorName, dbus_message_get_error_name),
                               DBUS_CALL(messageIsSignal, dbus_message_is_signal),
                               DBUS_CALL(messageHasPath, dbus_message_has_path),
                               DBUS_CALL(messageSetNoReply, dbus_message_set_no_reply),
                               DBUS_CALL(messageSetAutoStart, dbus_message_set_auto_start),
                               DBUS_CALL(messageAppendArgs, dbus_message_append_args),
                               DBUS_CALL(messageGetArgs, dbus_message_get_args),
                               DBUS_CALL(messageIterInitAppend, dbus_message_iter_init_append),
                               DBUS_CALL(messageIterAppendBasic, dbus_message_iter_append_basic),
                               DBUS_CALL(messageIterOpenContainer, dbus_message_iter_open_container),
                               DBUS_CALL(messageIterCloseContainer, dbus_message_iter_close_container),
                               DBUS_CALL(messageIterAbandonContainerIfOpen,
                                         dbus_message_iter_abandon_container_if_open),
                           }) != nullptr;
#undef DBUS_CALL
}

// Connects to the session bus at its address, loading libdbus first; false
// when the library is missing or the bus cannot be reached.
bool connectToSessionBus(Service& s) {
  if (!loadDBus()) return false;
  dbus().threadsInitDefault();
  DBusError error;
  dbus().errorInit(&error);
  DBusConnection* bus = dbus().connectionOpenPrivate(s.address.c_str(), &error);
  if (!bus) {
    dbus().errorFree(&error);
    return false;
  }
  // A bus that goes away takes only what was held on it, never the program.
  dbus().connectionSetExitOnDisconnect(bus, FALSE);
  if (!dbus().busRegister(bus, &error) || !dbus().connectionAddFilter(bus, onMessage, nullptr, nullptr)) {
    dbus().errorFree(&error);
    dbus().connectionClose(bus);
    dbus().connectionUnref(bus);
    return false;
  }
  s.bus = bus;
  return true;
}

// The bus went away: every call still waiting fails, and from now on there
// is no bus.
void loseBus(Service& s) {
  dbus().connectionClose(s.bus);
  dbus().connectionUnref(s.bus);
  s.bus = nullptr;
  s.watches.clear();
  while (!s.calls.empty()) {
    PendingCall call = std::move(s.calls.begin()->second);
    s.calls.erase(s.calls.begin());
    answerCall(std::move(call), nullptr, DBUS_ERROR_DISCONNECTED);
  }
}

void expireCalls(Service& s, std::int64_t now) {
  for (auto it = s.calls.begin(); it != s.calls.end();) {
    if (it->second.deadlineMs > now) {
      ++it;
      continue;
    }
    PendingCall call = std::move(it->second);
    it = s.calls.erase(it);
    answerCall(std::move(call), nullptr, DBUS_ERROR_NO_REPLY);
    // The answer may have changed the table.
    it = s.calls.begin();
  }
}

void runTimers(Service& s, std::int64_t now) {
  while (!s.timers.empty() && s.timers.begin()->first <= now) {
    std::function<void()> fn = std::move(s.timers.begin()->second);
    s.timers.erase(s.timers.begin());
    fn();
  }
}

std::vector<std::function<void()>> takeJobs(Service& s) {
  std::lock_guard lock(s.mutex);
  return std::exchange(s.jobs, {});
}

bool exitAsked(Service& s) {
  std::lock_guard lock(s.mutex);
  return s.exiting;
}

void serve(Service& s) {
  std::int64_t exitDeadline = 0;
  for (;;) {
    for (auto& job : takeJobs(s)) job();
    if (s.bus) {
      while (dbus().connectionDispatch(s.bus) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      if (!dbus().connectionGetIsConnected(s.bus)) loseBus(s);
    }
    const std::int64_t now = nowMs();
    expireCalls(s, now);
    runTimers(s, now);

    if (!s.exitRunning && exitAsked(s)) {
      exitDeadline = now + exitCallsMs;
      // Calls made from here on are the exit steps' own, and waited for.
      s.exitRunning = true;
      std::vector<std::function<void()>> steps = std::exchange(s.exitSteps, {});
      for (auto& step : steps) step();
      continue;
    }
    if (s.exitRunning && (s.exitCallsLeft <= 0 || now >= exitDeadline)) return;

    std::int64_t deadline = s.exitRunning ? exitDeadline : INT64_MAX;
    for (const auto& [serial, call] : s.calls) deadline = std::min(deadline, call.deadlineMs);
    if (!s.timers.empty()) deadline = std::min(deadline, s.timers.begin()->first);
    const int timeout = deadline == INT64_MAX ? -1 : static_cast<int>(std::clamp<std::int64_t>(deadline - now, 0, 60000));

    int busFd = -1;
    if (!s.bus || !dbus().connectionGetSocket(s.bus, &busFd)) busFd = -1;
    const short busEvents =
        static_cast<short>(POLLIN | (s.bus && dbus().connectionHasMessagesToSend(s.bus) ? POLLOUT : 0));
    pollfd fds[2] = {{s.wakeRead, POLLIN, 0}, {busFd, busEvents, 0}};
    if (poll(fds, busFd >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents) drainWakePipe(s.wakeRead);
    if (busFd >= 0 && fds[1].revents) dbus().connectionReadWrite(s.bus, 0);
  }
}

void* runService(void*) {
  Service& s = *service;
  connectToSessionBus(s);
  serve(s);
  if (s.bus) {
    dbus().connectionClose(s.bus);
    dbus().connectionUnref(s.bus);
    s.bus = nullptr;
  }
  std::lock_guard lock(s.mutex);
  s.done = true;
  s.finished.notify_all();
  return nullptr;
}

// Runs at exit(): lets the exit steps run and waits for them, briefly.
void finishAtExit() {
  Service& s = *service;
  std::unique_lock lock(s.mutex);
  if (s.done) return;
  s.exiting = true;
  wake(s);
  s.finished.wait_for(lock, exitWait, [&] { return s.done; });
}

void start() {
  service = new Service;
  // Without a bus to talk to there is no thread (and no libdbus): the jobs
  // posted would find nothing, so none is taken.
  service->address = sessionBusAddress();
  if (service->address.empty()) {
    service->done = true;
    return;
  }
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    service->done = true;
    return;
  }
  service->wakeRead = pipeFds[0];
  service->wakeWrite = pipeFds[1];
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool running = pthread_create(&thread, &attributes, runService, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  if (!running) {
    service->done = true;
    return;
  }
  std::atexit(finishAtExit);
}

}  // namespace

void post(std::function<void()> job) {
  std::call_once(started, start);
  Service& s = *service;
  std::lock_guard lock(s.mutex);
  if (s.done || s.exiting) return;
  s.jobs.push_back(std::move(job));
  wake(s);
}

DBusConnection* connection() { return service->bus; }

const DBusCalls& dbus() { return calls; }

bool busTakesString(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence, and the least value it may stand for.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF8 || i + length > text.size()) return false;
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // NOTE: older libdbus also refuses the noncharacters (U+FDD0 to U+FDEF,
    // and the last two of every plane); nothing here needs them.
    const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || nonCharacter) return false;
    i += length;
  }
  return true;
}

std::string escapeAddressValue(std::string_view value) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '_' || b == '/' || b == '\\' || b == '*' || b == '.';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0xF];
    }
  }
  return out;
}

void call(DBusMessage* message, int timeoutMs, Answer answer) {
  Service& s = *service;
  const bool atExit = s.exitRunning;
  dbus_uint32_t serial = 0;
  if (!s.bus || !dbus().connectionSend(s.bus, message, &serial)) {
    dbus().messageUnref(message);
    if (answer) answer(nullptr, DBUS_ERROR_DISCONNECTED);
    return;
  }
  dbus().messageUnref(message);
  if (atExit) ++s.exitCallsLeft;
  s.calls[serial] = PendingCall{nowMs() + timeoutMs, std::move(answer), atExit};
}

void send(DBusMessage* message) {
  Service& s = *service;
  dbus().messageSetNoReply(message, TRUE);
  if (s.bus) dbus().connectionSend(s.bus, message, nullptr);
  dbus().messageUnref(message);
}

int watchSignals(const std::string& matchRule, SignalHandler handler) {
  Service& s = *service;
  if (!s.bus) return 0;
  // Without an error to fill in this does not wait: the bus handles it
  // before any call that follows on the same connection.
  dbus().busAddMatch(s.bus, matchRule.c_str(), nullptr);
  const int id = s.nextWatch++;
  s.watches[id] = Watch{matchRule, std::move(handler)};
  return id;
}

void unwatchSignals(int id) {
  Service& s = *service;
  const auto it = s.watches.find(id);
  if (it == s.watches.end()) return;
  if (s.bus) dbus().busRemoveMatch(s.bus, it->second.rule.c_str(), nullptr);
  s.watches.erase(it);
}

void after(int ms, std::function<void()> fn) { service->timers.emplace(nowMs() + ms, std::move(fn)); }

void onExit(std::function<void()> step) { service->exitSteps.push_back(std::move(step)); }

bool appendStringOptions(DBusMessageIter* args, std::initializer_list<std::pair<const char*, const char*>> options) {
  DBusMessageIter array;
  if (!dbus().messageIterOpenContainer(args, DBUS_TYPE_ARRAY, "{sv}", &array)) return false;
  for (const auto& [key, value] : options) {
    DBusMessageIter entry, variant;
    if (!dbus().messageIterOpenContainer(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !dbus().messageIterAppendBasic(&entry, DBUS_TYPE_STRING, &key) ||
        !dbus().messageIterOpenContainer(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant) ||
        !dbus().messageIterAppendBasic(&variant, DBUS_TYPE_STRING, &value) ||
        !dbus().messageIterCloseContainer(&entry, &variant) ||
        !dbus().messageIterCloseContainer(&array, &entry)) {
      dbus().messageIterAbandonContainerIfOpen(args, &array);
      return false;
    }
  }
  return dbus().messageIterCloseContainer(args, &array);
}

}  // namespace sessionbus
