// Private Xvfb servers, the test's connections to them, and the window manager.
#include "harness/core.h"
#include "harness/failure.h"
#include "harness/x_trap.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace harness {

// --------------------------------------------------------------------------- connections

namespace {

struct ConnectionRecord {
  Display* dpy;
  unsigned long errors;
  bool lost;
};

// The harness's connections. Tests are single-threaded, like Xlib here.
std::vector<ConnectionRecord>& connections() {
  static std::vector<ConnectionRecord> records;
  return records;
}

ConnectionRecord* recordOf(Display* dpy) {
  for (ConnectionRecord& record : connections())
    if (record.dpy == dpy) return &record;
  return nullptr;
}

XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIoErrorHandler = nullptr;

// X protocol errors on harness connections are counted (see XTrap), never
// fatal; other connections (the program's own in the gl tier) keep whatever
// handler they had.
int onXError(Display* dpy, XErrorEvent* event) {
  if (ConnectionRecord* record = recordOf(dpy)) {
    ++record->errors;
    return 0;
  }
  return previousErrorHandler ? previousErrorHandler(dpy, event) : 0;
}

// NOTE: Xlib ends the process after an I/O error unless both this handler
// and the per-connection exit handler return.
int onIoError(Display* dpy) {
  if (ConnectionRecord* record = recordOf(dpy)) {
    record->lost = true;
    return 0;
  }
  return previousIoErrorHandler ? previousIoErrorHandler(dpy) : 0;
}

void onIoErrorExit(Display* dpy, void*) {
  if (ConnectionRecord* record = recordOf(dpy)) record->lost = true;
}

void installIoErrorHandler() {
  XIOErrorHandler previous = XSetIOErrorHandler(onIoError);
  if (previous != onIoError) previousIoErrorHandler = previous;
}

}  // namespace

XTrap::XTrap(Display* dpy) : dpy_(dpy) {
  if (!dpy_) return;
  installIoErrorHandler();
  previous_ = XSetErrorHandler(onXError);
  if (previous_ != onXError) previousErrorHandler = previous_;
  // A connection the harness did not open (the program's own, in the gl
  // tier) is treated as the harness's while the trap lasts.
  if (!recordOf(dpy_)) {
    connections().push_back(ConnectionRecord{dpy_, 0, false});
    temporary_ = true;
  }
  ConnectionRecord* record = recordOf(dpy_);
  usable_ = !record->lost;
  if (usable_) XSync(dpy_, False);
  errorsBefore_ = record->errors;
}

XTrap::~XTrap() {
  if (!dpy_) return;
  if (usable()) XSync(dpy_, False);
  XSetErrorHandler(previous_);
  if (temporary_) {
    auto& records = connections();
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const ConnectionRecord& r) { return r.dpy == dpy_; }),
                  records.end());
  }
}

bool XTrap::usable() const {
  const ConnectionRecord* record = recordOf(dpy_);
  return usable_ && record && !record->lost;
}

bool XTrap::ok() {
  if (!usable()) return false;
  XSync(dpy_, False);
  const ConnectionRecord* record = recordOf(dpy_);
  return record && !record->lost && record->errors == errorsBefore_;
}

void DisplayCloser::operator()(Display* dpy) const {
  if (!dpy) return;
  // Closing syncs: errors still pending are counted, not fatal, and a server
  // that has gone only marks the connection lost.
  installIoErrorHandler();
  const XErrorHandler previous = XSetErrorHandler(onXError);
  if (previous != onXError) previousErrorHandler = previous;
  XCloseDisplay(dpy);
  XSetErrorHandler(previous);
  auto& records = connections();
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const ConnectionRecord& r) { return r.dpy == dpy; }),
                records.end());
}

DisplayPtr openDisplay(const std::string& name) {
  // Writing to a server that has gone must not end the test process;
  // children get the default disposition back before exec.
  static const bool ignoringSigpipe = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignoringSigpipe;
  installIoErrorHandler();
  Display* dpy = XOpenDisplay(name.c_str());
  if (!dpy) return nullptr;
  connections().push_back(ConnectionRecord{dpy, 0, false});
  XSetIOErrorExitHandler(dpy, onIoErrorExit, nullptr);
  return DisplayPtr(dpy);
}

bool connectionLost(Display* dpy) {
  const ConnectionRecord* record = recordOf(dpy);
  return !record || record->lost;
}

// --------------------------------------------------------------------------- XServer

namespace {

// Reads the display number Xvfb writes to -displayfd once it accepts clients.
std::string readDisplayNumber(int fd, Millis timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!text.empty() && text.back() == '\n') {
      text.pop_back();
      return text;
    }
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return {};
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[32];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};  // the server ended before it was ready
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// NOTE: openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its event
// loop runs, and a window mapped in between may never be managed. Proof that
// it manages: a probe window of our own gets framed. A probe that is not
// framed soon is replaced by a new one until `deadline`.
bool confirmManaging(Display* dpy, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    ::Window probe = 0;
    {
      XTrap trap(dpy);
      if (!trap.usable()) return false;
      probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 16, 16, 0, 0, 0);
      XMapWindow(dpy, probe);
    }
    ::Window frame = 0;
    const bool framed = waitUntil(
        [&] {
          frame = topLevelOf(dpy, probe);
          return frame != 0 && frame != probe;
        },
        500ms);
    {
      XTrap trap(dpy);
      XDestroyWindow(dpy, probe);
    }
    if (framed) {
      // The manager drops the frame once it sees the probe go.
      waitUntil([&] { return !windowExists(dpy, frame); }, 2000ms);
      return true;
    }
  }
  return false;
}

}  // namespace

XServer::~XServer() {
  display_.reset();
  if (wm_.started()) stopWindowManager(SIGTERM);
  // SIGTERM lets Xvfb remove its lock file and socket.
  if (xvfb_.started()) xvfb_.stop(5000ms);
}

bool XServer::start(const ServerOptions& options) {
  if (xvfb_.started()) {
    Failure() << "this XServer was already started";
    return false;
  }
  options_ = options;
  if (!dir_.valid()) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Failure() << "pipe: " << std::strerror(errno);
    return false;
  }
  ProcessOptions spawn;
  spawn.path = "Xvfb";
  spawn.args = {"-displayfd", "3", "-screen", "0",
                std::to_string(options.width) + "x" + std::to_string(options.height) + "x" +
                    std::to_string(options.depth),
                "-nolisten", "tcp", "-noreset"};
  spawn.args.insert(spawn.args.end(), options.extraArgs.begin(), options.extraArgs.end());
  spawn.stderrPath = dir_.file("xvfb.log");
  spawn.passFds = {{fds[1], 3}};
  const bool started = xvfb_.start(spawn);
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return false;
  }
  const std::string number = readDisplayNumber(fds[0], options.timeout);
  close(fds[0]);
  if (number.empty()) {
    ExitStatus status = xvfb_.status();
    Failure() << "Xvfb did not become ready (" << status << "); its log:\n" << lastLines(log());
    xvfb_.kill();
    return false;
  }
  name_ = ":" + number;
  display_ = openDisplay(name_);
  if (!display_) {
    Failure() << "cannot connect to Xvfb on " << name_ << "; its log:\n" << lastLines(log());
    return false;
  }
  if (options.windowManager) return startWindowManager(options.timeout);
  return true;
}

Window XServer::root() const { return display_ ? DefaultRootWindow(display_.get()) : 0; }

Environment XServer::clientEnvironment() const { return {{"DISPLAY", name_}}; }

// The window manager's check window when one manages the screen now: the root's
// _NET_SUPPORTING_WM_CHECK names a live window whose own property names
// itself, and WM_S0 has an owner. A killed manager leaves a stale root
// property behind; the window it names is gone.
Window XServer::wmCheckWindow() const {
  Display* dpy = display_.get();
  if (!dpy) return 0;
  XTrap trap(dpy);
  if (!trap.usable()) return 0;
  std::vector<long> fromRoot = cardinalProperty(dpy, root(), "_NET_SUPPORTING_WM_CHECK");
  if (fromRoot.size() != 1 || fromRoot[0] == 0) return 0;
  const Window check = static_cast<Window>(fromRoot[0]);
  std::vector<long> fromCheck = cardinalProperty(dpy, check, "_NET_SUPPORTING_WM_CHECK");
  if (fromCheck.size() != 1 || static_cast<Window>(fromCheck[0]) != check) return 0;
  const std::string selection = "WM_S" + std::to_string(DefaultScreen(dpy));
  const Atom wmSelection = XInternAtom(dpy, selection.c_str(), False);
  if (XGetSelectionOwner(dpy, wmSelection) == None) return 0;
  return trap.ok() ? check : 0;
}

bool XServer::windowManagerManaging() const { return wmCheckWindow() != 0; }

bool XServer::startWindowManager(Millis timeout) {
  if (!display_) {
    Failure() << "start the X server before the window manager";
    return false;
  }
  if (wm_.running()) {
    Failure() << "a window manager already runs on " << name_;
    return false;
  }
  // Folders of its own, all empty: openbox falls back to its built-in
  // defaults (focus new windows, click to focus and raise) and reads no
  // configuration of the user who runs the tests.
  const std::string home = dir_.file("wm-home");
  const std::string xdgDirs = dir_.file("wm-xdg");
  std::error_code ignored;
  std::filesystem::create_directories(home + "/.config", ignored);
  std::filesystem::create_directories(home + "/.cache", ignored);
  std::filesystem::create_directories(home + "/.local/share", ignored);
  std::filesystem::create_directories(xdgDirs, ignored);

  ProcessOptions spawn;
  spawn.path = "openbox";
  spawn.args = {"--sm-disable"};
  spawn.env = {{"DISPLAY", name_},
               {"HOME", home},
               {"XDG_CONFIG_HOME", home + "/.config"},
               {"XDG_CONFIG_DIRS", xdgDirs},
               {"XDG_CACHE_HOME", home + "/.cache"},
               {"XDG_DATA_HOME", home + "/.local/share"}};
  spawn.unsetEnv = {"SESSION_MANAGER", "DESKTOP_STARTUP_ID", "WAYLAND_DISPLAY"};
  spawn.workDir = home;
  spawn.stdoutPath = dir_.file("openbox.out");
  spawn.stderrPath = dir_.file("openbox.log");
  if (!wm_.start(spawn)) return false;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool managing =
      waitUntil([&] { return windowManagerManaging() || !wm_.running(); }, timeout) &&
      windowManagerManaging() && confirmManaging(display_.get(), deadline);
  if (!managing) {
    Failure() << "openbox did not take over " << name_ << " (" << wm_.status()
                  << "); its log:\n"
                  << lastLines(readTextFile(spawn.stderrPath));
    wm_.kill();
    return false;
  }
  return true;
}

ExitStatus XServer::stopWindowManager(int sig) {
  if (!wm_.started()) return wm_.status();
  if (wm_.signal(sig) && wm_.wait(5000ms).running()) wm_.kill();
  const ExitStatus status = wm_.status();
  // The manager has gone once the server has dropped its check window.
  if (display_) waitUntil([&] { return !windowManagerManaging(); }, 5000ms);
  return status;
}

bool XServer::restartWindowManager(Millis timeout) {
  stopWindowManager(SIGTERM);
  return startWindowManager(timeout);
}

ExitStatus XServer::kill() {
  const pid_t pid = xvfb_.pid();
  const ExitStatus status = xvfb_.kill();
  // A killed server leaves its lock file and socket behind; remove them
  // when they are still this server's.
  if (!name_.empty() && pid > 0) {
    const std::string number = name_.substr(1);
    const std::string lock = "/tmp/.X" + number + "-lock";
    std::string owner = readTextFile(lock);
    owner.erase(std::remove(owner.begin(), owner.end(), ' '), owner.end());
    if (!owner.empty() && owner.back() == '\n') owner.pop_back();
    if (owner == std::to_string(pid)) {
      unlink(("/tmp/.X11-unix/X" + number).c_str());
      unlink(lock.c_str());
    }
  }
  return status;
}

}  // namespace harness
