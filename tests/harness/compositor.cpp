// Private headless Wayland compositors (phoc, weston) and what tests do in
// them: pictures, keys, pointer input, toplevel windows, idle time.
#include "harness/compositor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "harness/wayland_client.h"

namespace harness {

namespace {

namespace fs = std::filesystem;

// The name the harness gives weston's socket; phoc takes the first free
// "wayland-N" of its runtime folder itself (it does not read WAYLAND_DISPLAY).
constexpr const char* kWestonSocket = "wayland-kwomp";

std::string sessionHelperPath() { return binDir() + "/kwomp_compositor_session"; }

// A word for /bin/sh: phoc runs its session command through the shell.
std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// "NAME=value" lines into a map-like lookup.
std::string lineValue(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
  }
  return {};
}

// weston names its XWayland display in its log: "xserver listening on display :N".
std::string westonX11Display(const std::string& log) {
  const std::string marker = "xserver listening on display ";
  const std::size_t at = log.find(marker);
  if (at == std::string::npos) return {};
  std::size_t end = at + marker.size();
  while (end < log.size() && log[end] != '\n' && log[end] != ' ') ++end;
  return log.substr(at + marker.size(), end - at - marker.size());
}

}  // namespace

const char* compositorName(CompositorKind kind) {
  return kind == CompositorKind::Phoc ? "phoc" : "weston";
}

std::ostream& operator<<(std::ostream& out, const Toplevel& t) {
  out << "toplevel \"" << t.title << "\" app id \"" << t.appId << "\"";
  if (t.fullscreen) out << " fullscreen";
  if (t.maximized) out << " maximized";
  if (t.minimized) out << " minimized";
  if (t.activated) out << " activated";
  for (const std::string& output : t.outputs) out << " on " << output;
  return out;
}

Compositor::Compositor() = default;

Compositor::~Compositor() { stop(); }

bool Compositor::fail(const std::string& why) {
  failure_ = std::string(compositorName(options_.kind)) + ": " + why;
  client_.reset();
  x11_.reset();
  if (compositor_.started()) {
    const pid_t pid = compositor_.pid();
    compositor_.kill();
    removeStaleX11Lock(pid);
  }
  return false;
}

bool Compositor::start(const CompositorOptions& options) {
  options_ = options;
  if (compositor_.started()) return fail("this Compositor was already started");
  if (!dir_.valid()) return fail("no temporary folder");
  if (options.width <= 0 || options.height <= 0 || options.scale <= 0 ||
      options.width % options.scale != 0 || options.height % options.scale != 0)
    return fail("the output's mode must be a whole multiple of its scale");
  const char* program = compositorName(options.kind);
  if (findProgram(program).empty())
    return fail(std::string(program) + " is not installed (Debian package " + program + ")");
  if (options.xwayland && findProgram("Xwayland").empty())
    return fail("Xwayland is not installed (Debian package xwayland)");

  // The runtime folder is the session's own: Wayland clients refuse one that
  // others can enter.
  runtimeDir_ = dir_.file("runtime");
  if (mkdir(runtimeDir_.c_str(), 0700) != 0 || chmod(runtimeDir_.c_str(), 0700) != 0)
    return fail("cannot make " + runtimeDir_ + ": " + std::strerror(errno));

  const bool started = options.kind == CompositorKind::Phoc ? startPhoc() : startWeston();
  if (!started) return false;
  if (!connectClient()) return false;
  if (options.xwayland) {
    if (x11Display_.empty()) return fail("XWayland's display was not announced; log:\n" + lastLines(log()));
    // Connecting starts XWayland where the compositor starts it on demand,
    // and proves that it answers.
    x11_ = openDisplay(x11Display_);
    if (!x11_) return fail("XWayland on " + x11Display_ + " does not answer; log:\n" + lastLines(log()));
  }
  return true;
}

// What either compositor starts with: the private runtime folder, a home and
// configuration folders of its own (empty: no user settings are read), no
// display or session bus of the test's.
ProcessOptions Compositor::compositorProcess() {
  const std::string home = dir_.file("home");
  std::error_code ignored;
  fs::create_directories(home, ignored);
  ProcessOptions spawn;
  spawn.env = {{"XDG_RUNTIME_DIR", runtimeDir_},
               {"HOME", home},
               {"XDG_CONFIG_HOME", home + "/.config"},
               {"XDG_DATA_HOME", home + "/.local/share"},
               {"XDG_CACHE_HOME", home + "/.cache"}};
  spawn.unsetEnv = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  spawn.workDir = dir_.path();
  spawn.stdoutPath = dir_.file("compositor.out");
  return spawn;
}

bool Compositor::startPhoc() {
  if (findProgram("phoc").empty()) return fail("phoc is not installed");
  if (access(sessionHelperPath().c_str(), X_OK) != 0)
    return fail(sessionHelperPath() + " is missing: build the tests");
  const std::string config = dir_.file("phoc.ini");
  // phoc 0.24 reads [core] xwayland (true: started at the first X client)
  // and, per output, mode (WIDTHxHEIGHT[@RATEHz]), scale, rotate, x, y,
  // enable; headless outputs are named HEADLESS-1, HEADLESS-2, ...
  const std::string ini = std::string("[core]\nxwayland=") + (options_.xwayland ? "true" : "false") +
                          "\n\n[output:HEADLESS-1]\nmode=" + std::to_string(options_.width) + "x" +
                          std::to_string(options_.height) +
                          "\nscale=" + std::to_string(options_.scale) + "\n";
  if (!writeTextFile(config, ini)) return fail("cannot write " + config);

  // phoc gives its session command WAYLAND_DISPLAY and DISPLAY once its
  // socket is up; the helper writes them down and holds the session open.
  const std::string announced = dir_.file("session.env");
  ProcessOptions spawn = compositorProcess();
  spawn.path = "phoc";
  // phoc runs the command through /bin/sh; exec makes the helper phoc's own
  // child, which ends with phoc.
  spawn.args = {"-C", config, "-E",
                "exec " + shellQuoted(sessionHelperPath()) + " " + shellQuoted(announced)};
  spawn.env.insert(spawn.env.end(), {{"WLR_BACKENDS", "headless"},
                                     {"WLR_RENDERER", "pixman"},
                                     {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                     // Settings in memory: nothing read from or
                                     // written to a dconf database.
                                     {"GSETTINGS_BACKEND", "memory"}});
  spawn.stderrPath = dir_.file("compositor.log");
  if (!compositor_.start(spawn)) return fail("cannot run phoc");

  std::string session;
  const bool ready = waitUntil(
      [&] {
        session = readTextFile(announced);
        return !session.empty() || !compositor_.running();
      },
      options_.timeout, 5ms);
  if (!ready || session.empty()) {
    const ExitStatus status = compositor_.status();
    return fail("did not start its session (" + status.describe() + "); log:\n" + lastLines(log()));
  }
  waylandDisplay_ = lineValue(session, "WAYLAND_DISPLAY");
  x11Display_ = options_.xwayland ? lineValue(session, "DISPLAY") : std::string();
  sessionPid_ = static_cast<pid_t>(std::atol(lineValue(session, "PID").c_str()));
  if (waylandDisplay_.empty()) return fail("its session got no WAYLAND_DISPLAY");
  return true;
}

bool Compositor::startWeston() {
  ProcessOptions spawn = compositorProcess();
  spawn.path = "weston";
  // --width and --height are the output's logical size (weston multiplies
  // them by --scale for the mode). --use-pixman: the headless backend draws
  // nothing without a renderer. --debug: lets weston-screenshooter take
  // pictures.
  spawn.args = {"--backend=headless-backend.so",
                "--width=" + std::to_string(options_.width / options_.scale),
                "--height=" + std::to_string(options_.height / options_.scale),
                "--scale=" + std::to_string(options_.scale),
                "--use-pixman",
                std::string("--socket=") + kWestonSocket,
                "--no-config",
                "--debug",
                "--log=" + dir_.file("compositor.log")};
  if (options_.xwayland) spawn.args.push_back("--xwayland");
  spawn.stderrPath = dir_.file("compositor.err");
  if (!compositor_.start(spawn)) return fail("cannot run weston");

  const std::string socket = runtimeDir_ + "/" + kWestonSocket;
  // The socket appears before weston's shell and XWayland are set up; the
  // log line about XWayland comes after both.
  const bool ready = waitUntil(
      [&] {
        if (!compositor_.running()) return true;
        if (access(socket.c_str(), F_OK) != 0) return false;
        return !options_.xwayland || !westonX11Display(log()).empty();
      },
      options_.timeout, 5ms);
  if (!ready || !compositor_.running()) {
    const ExitStatus status = compositor_.status();
    return fail("did not come up (" + status.describe() + "); log:\n" + lastLines(log()));
  }
  waylandDisplay_ = kWestonSocket;
  x11Display_ = options_.xwayland ? westonX11Display(log()) : std::string();
  return true;
}

bool Compositor::connectClient() {
  std::string why;
  client_ = WaylandClient::connect(runtimeDir_ + "/" + waylandDisplay_, &why);
  if (!client_) return fail(why + "; log:\n" + lastLines(log()));
  return true;
}

std::string Compositor::log() const {
  return readTextFile(dir_.file("compositor.out")) + readTextFile(dir_.file("compositor.err")) +
         readTextFile(dir_.file("compositor.log"));
}

Environment Compositor::clientEnvironment() const {
  Environment env = {{"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", waylandDisplay_}};
  if (!x11Display_.empty()) env.push_back({"DISPLAY", x11Display_});
  return env;
}

Environment Compositor::x11ClientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", runtimeDir_}, {"DISPLAY", x11Display_}};
}

// A compositor that did not end on its own leaves XWayland's lock file and
// socket behind; they are removed when the lock still names that compositor.
void Compositor::removeStaleX11Lock(pid_t owner) {
  if (x11Display_.size() < 2 || owner <= 0) return;
  const std::string number = x11Display_.substr(1);
  const std::string lock = "/tmp/.X" + number + "-lock";
  // The lock holds the process id in ten columns, then a newline (X
  // servers) or a NUL (wlroots).
  std::string text = readTextFile(lock);
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\0'; });
  if (text == std::to_string(owner)) {
    unlink(("/tmp/.X11-unix/X" + number).c_str());
    unlink(lock.c_str());
  }
}

ExitStatus Compositor::stop(Millis grace) {
  client_.reset();
  x11_.reset();
  if (!compositor_.started()) return compositor_.status();
  const pid_t pid = compositor_.pid();
  if (compositor_.running()) {
    if (options_.kind == CompositorKind::Phoc && sessionPid_ > 0) {
      // phoc ends, cleaning up, when its session command ends.
      ::kill(sessionPid_, SIGTERM);
      if (compositor_.wait(grace).running()) compositor_.kill();
    } else {
      compositor_.stop(grace);
    }
  }
  sessionPid_ = -1;
  removeStaleX11Lock(pid);
  return compositor_.status();
}

ExitStatus Compositor::kill() {
  const pid_t pid = compositor_.pid();
  const ExitStatus status = compositor_.kill();
  sessionPid_ = -1;
  removeStaleX11Lock(pid);
  return status;
}

std::vector<std::string> Compositor::globals() {
  if (!client_ || !client_->roundtrip()) return {};
  return client_->globals();
}

bool Compositor::offers(std::string_view interface) {
  const std::vector<std::string> names = globals();
  return std::find(names.begin(), names.end(), interface) != names.end();
}

std::optional<Image> Compositor::screenshot(std::string* why) {
  std::string ignored;
  std::string& reason = why ? *why : ignored;
  TempDir shots;
  ProcessOptions spawn;
  spawn.env = {{"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", waylandDisplay_}};
  spawn.unsetEnv = {"DISPLAY"};
  spawn.workDir = shots.path();
  spawn.stdoutPath = shots.file("stdout");
  spawn.stderrPath = shots.file("stderr");
  std::string picture;
  if (options_.kind == CompositorKind::Phoc) {
    // grim through wlr-screencopy: the layout at the highest output scale,
    // so an output's own pixels.
    if (findProgram("grim").empty()) {
      reason = "grim is not installed (Debian package grim)";
      return std::nullopt;
    }
    picture = shots.file("picture.png");
    spawn.path = "grim";
    spawn.args = {picture};
  } else {
    // weston's screenshooter writes wayland-screenshot-<time>.png into its
    // working folder (with weston's --debug only).
    spawn.path = "weston-screenshooter";
  }
  Process shooter;
  if (!shooter.start(spawn)) {
    reason = "cannot run " + spawn.path;
    return std::nullopt;
  }
  const ExitStatus status = shooter.wait(15000ms);
  if (!status.exitedWith(0)) {
    reason = spawn.path + " " + (status.running() ? shooter.kill() : status).describe() + ": " +
             shooter.stderrText();
    return std::nullopt;
  }
  if (picture.empty()) {
    for (const fs::directory_entry& file : fs::directory_iterator(shots.path()))
      if (file.path().extension() == ".png") picture = file.path().string();
  }
  std::optional<Image> image = picture.empty() ? std::nullopt : readPng(picture);
  if (!image) reason = spawn.path + " wrote no readable PNG";
  return image;
}

bool Compositor::wtype(const std::vector<std::string>& args) {
  if (findProgram("wtype").empty()) return false;
  TempDir logs;
  ProcessOptions spawn;
  spawn.path = "wtype";
  spawn.args = args;
  spawn.env = {{"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", waylandDisplay_}};
  spawn.unsetEnv = {"DISPLAY"};
  spawn.stderrPath = logs.file("stderr");
  Process typist;
  if (!typist.start(spawn)) return false;
  ExitStatus status = typist.wait(10000ms);
  if (status.running()) status = typist.kill();
  return status.exitedWith(0);
}

bool Compositor::pressKey(std::string_view keyName, const std::vector<std::string>& modifiers) {
  // NOTE: every wtype run is a new virtual keyboard whose keymap reaches
  // XWayland together with its first key, and XWayland drops that key's
  // press (its release still arrives). A Shift press and release goes first,
  // so the key that matters arrives whole; a Shift alone changes nothing.
  std::vector<std::string> args = {"-k", "Shift_L"};
  for (const std::string& modifier : modifiers) args.insert(args.end(), {"-M", modifier});
  args.insert(args.end(), {"-k", std::string(keyName)});
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) args.insert(args.end(), {"-m", *m});
  return wtype(args);
}

bool Compositor::movePointer(int x, int y) {
  return client_ && client_->movePointer(x, y, logicalWidth(), logicalHeight());
}

bool Compositor::buttonDown() { return client_ && client_->button(true); }

bool Compositor::buttonUp() { return client_ && client_->button(false); }

bool Compositor::tap(int x, int y) { return movePointer(x, y) && buttonDown() && buttonUp(); }

std::vector<Toplevel> Compositor::toplevels() {
  return client_ ? client_->toplevels() : std::vector<Toplevel>{};
}

std::optional<Toplevel> Compositor::waitForToplevel(std::string_view title, std::string_view appId,
                                                    Millis timeout) {
  std::optional<Toplevel> found;
  waitUntil(
      [&] {
        for (const Toplevel& t : toplevels()) {
          if (t.title == title && (appId.empty() || t.appId == appId)) {
            found = t;
            return true;
          }
        }
        return false;
      },
      timeout, 20ms);
  return found;
}

bool Compositor::waitForToplevels(const std::function<bool(const std::vector<Toplevel>&)>& done,
                                  Millis timeout) {
  return waitUntil([&] { return done(toplevels()); }, timeout, 20ms);
}

bool Compositor::activateToplevel(std::string_view title) {
  return client_ && client_->activate(title);
}

bool Compositor::closeToplevel(std::string_view title) { return client_ && client_->closeToplevel(title); }

bool Compositor::watchIdle(Millis timeout) {
  return client_ && client_->watchIdle(static_cast<unsigned>(timeout.count()));
}

IdleReport Compositor::idleReport() { return client_ ? client_->idleReport() : IdleReport{}; }

}  // namespace harness
