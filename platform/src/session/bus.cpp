// The session bus connection and its thread, with libdbus.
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
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace sessionbus {
namespace {

// How long exit waits for the bus thread, and the time its calls are given.
constexpr auto exitWait = std::chrono::milliseconds(500);
constexpr int exitCallsMs = 400;

std::int64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
  bool done = false;  // the bus thread has ended
  int wakeRead = -1;
  int wakeWrite = -1;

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
  char* escaped = dbus_address_escape_value(socketPath.c_str());
  if (!escaped) return {};
  std::string result = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return result;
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
  const int type = dbus_message_get_type(message);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const auto it = s.calls.find(dbus_message_get_reply_serial(message));
    if (it == s.calls.end()) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    PendingCall call = std::move(it->second);
    s.calls.erase(it);
    if (type == DBUS_MESSAGE_TYPE_ERROR) {
      const char* name = dbus_message_get_error_name(message);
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

bool connectToSessionBus(Service& s) {
  const std::string address = sessionBusAddress();
  if (address.empty()) return false;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  if (!bus) {
    dbus_error_free(&error);
    return false;
  }
  // A bus that goes away takes only what was held on it, never the program.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  if (!dbus_bus_register(bus, &error) || !dbus_connection_add_filter(bus, onMessage, nullptr, nullptr)) {
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return false;
  }
  s.bus = bus;
  return true;
}

// The bus went away: every call still waiting fails, and from now on there
// is no bus.
void loseBus(Service& s) {
  dbus_connection_close(s.bus);
  dbus_connection_unref(s.bus);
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
      while (dbus_connection_dispatch(s.bus) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      if (!dbus_connection_get_is_connected(s.bus)) loseBus(s);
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
    if (!s.bus || !dbus_connection_get_socket(s.bus, &busFd)) busFd = -1;
    const short busEvents =
        static_cast<short>(POLLIN | (s.bus && dbus_connection_has_messages_to_send(s.bus) ? POLLOUT : 0));
    pollfd fds[2] = {{s.wakeRead, POLLIN, 0}, {busFd, busEvents, 0}};
    if (poll(fds, busFd >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) return;
    if (fds[0].revents) drainWakePipe(s.wakeRead);
    if (busFd >= 0 && fds[1].revents) dbus_connection_read_write(s.bus, 0);
  }
}

void* runService(void*) {
  Service& s = *service;
  dbus_threads_init_default();
  connectToSessionBus(s);
  serve(s);
  if (s.bus) {
    dbus_connection_close(s.bus);
    dbus_connection_unref(s.bus);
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

void call(DBusMessage* message, int timeoutMs, Answer answer) {
  Service& s = *service;
  const bool atExit = s.exitRunning;
  dbus_uint32_t serial = 0;
  if (!s.bus || !dbus_connection_send(s.bus, message, &serial)) {
    dbus_message_unref(message);
    if (answer) answer(nullptr, DBUS_ERROR_DISCONNECTED);
    return;
  }
  dbus_message_unref(message);
  if (atExit) ++s.exitCallsLeft;
  s.calls[serial] = PendingCall{nowMs() + timeoutMs, std::move(answer), atExit};
}

void send(DBusMessage* message) {
  Service& s = *service;
  dbus_message_set_no_reply(message, TRUE);
  if (s.bus) dbus_connection_send(s.bus, message, nullptr);
  dbus_message_unref(message);
}

int watchSignals(const std::string& matchRule, SignalHandler handler) {
  Service& s = *service;
  if (!s.bus) return 0;
  // Without an error to fill in this does not wait: the bus handles it
  // before any call that follows on the same connection.
  dbus_bus_add_match(s.bus, matchRule.c_str(), nullptr);
  const int id = s.nextWatch++;
  s.watches[id] = Watch{matchRule, std::move(handler)};
  return id;
}

void unwatchSignals(int id) {
  Service& s = *service;
  const auto it = s.watches.find(id);
  if (it == s.watches.end()) return;
  if (s.bus) dbus_bus_remove_match(s.bus, it->second.rule.c_str(), nullptr);
  s.watches.erase(it);
}

void after(int ms, std::function<void()> fn) { service->timers.emplace(nowMs() + ms, std::move(fn)); }

void onExit(std::function<void()> step) { service->exitSteps.push_back(std::move(step)); }

bool appendStringOptions(DBusMessageIter* args, std::initializer_list<std::pair<const char*, const char*>> options) {
  DBusMessageIter array;
  if (!dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "{sv}", &array)) return false;
  for (const auto& [key, value] : options) {
    DBusMessageIter entry, variant;
    if (!dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) ||
        !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &variant) ||
        !dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &value) ||
        !dbus_message_iter_close_container(&entry, &variant) ||
        !dbus_message_iter_close_container(&array, &entry)) {
      dbus_message_iter_abandon_container_if_open(args, &array);
      return false;
    }
  }
  return dbus_message_iter_close_container(args, &array);
}

}  // namespace sessionbus
