// Private headless Wayland compositors (phoc, weston) and what tests do in
// them: pictures, keys, pointer input, toplevel windows, idle time.
#include "harness/compositor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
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
  switch (kind) {
    case CompositorKind::Phoc:
      return "phoc";
    case CompositorKind::Weston:
      return "weston";
    case CompositorKind::Sway:
      return "sway";
    case CompositorKind::Cage:
      return "cage";
    case CompositorKind::KWin:
      return "kwin_wayland";
    case CompositorKind::Mutter:
      return "mutter";
  }
  return "?";
}

int Compositor::logicalWidth() const {
  if (options_.scalePercent > 0) return options_.width * 100 / options_.scalePercent;
  return options_.width / options_.scale;
}

int Compositor::logicalHeight() const {
  if (options_.scalePercent > 0) return options_.height * 100 / options_.scalePercent;
  return options_.height / options_.scale;
}

bool Compositor::asOtherUser() const {
  return (options_.kind == CompositorKind::Sway || options_.kind == CompositorKind::Cage) && geteuid() == 0;
}

std::string Compositor::socketPath() const {
  return waylandDisplay_.starts_with("/") ? waylandDisplay_ : runtimeDir_ + "/" + waylandDisplay_;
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
  if (options.scalePercent > 0 && (options.kind != CompositorKind::KWin ||
                                   options.width * 100 % options.scalePercent != 0 ||
                                   options.height * 100 % options.scalePercent != 0))
    return fail("a fractional scale is KWin's, and must divide the mode into whole logical pixels");
  const char* program = compositorName(options.kind);
  const char* package = options.kind == CompositorKind::KWin ? "kwin-wayland" : program;
  if (findProgram(program).empty())
    return fail(std::string(program) + " is not installed (Debian package " + package + ")");
  if (options.xwayland && options.kind != CompositorKind::Phoc && options.kind != CompositorKind::Weston)
    return fail("the harness starts XWayland only with phoc and weston");
  if (asOtherUser() && findProgram("setpriv").empty())
    return fail("setpriv is not installed (Debian package util-linux): sway and cage refuse root");
  if (options.xwayland && findProgram("Xwayland").empty())
    return fail("Xwayland is not installed (Debian package xwayland)");

  // The runtime folder is the session's own: Wayland clients refuse one that
  // others can enter.
  runtimeDir_ = dir_.file("runtime");
  if (mkdir(runtimeDir_.c_str(), 0700) != 0 || chmod(runtimeDir_.c_str(), 0700) != 0)
    return fail("cannot make " + runtimeDir_ + ": " + std::strerror(errno));

  bool started = false;
  switch (options.kind) {
    case CompositorKind::Phoc:
      started = startPhoc();
      break;
    case CompositorKind::Weston:
      started = startWeston();
      break;
    case CompositorKind::Sway:
    case CompositorKind::Cage:
      started = startWlroots();
      break;
    case CompositorKind::KWin:
      started = startKWin();
      break;
    case CompositorKind::Mutter:
      started = startMutter();
      break;
  }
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

// The first socket that appears in the runtime folder (sway, cage, KWin and
// mutter name theirs themselves, or are told a name); it answers once it is
// there, since a compositor makes its socket when it can take clients.
bool Compositor::waitForSocket() {
  std::string found;
  const bool ready = waitUntil(
      [&] {
        if (!compositor_.running()) return true;
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(runtimeDir_, ignored)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("wayland-") && entry.is_socket(ignored)) found = name;
        }
        return !found.empty();
      },
      options_.timeout, 10ms);
  if (!ready || found.empty()) {
    const ExitStatus status = compositor_.status();
    return fail("did not make its socket (" + status.describe() + "); log:\n" + lastLines(log()));
  }
  waylandDisplay_ = asOtherUser() ? runtimeDir_ + "/" + found : found;
  return true;
}

bool Compositor::startWlroots() {
  const bool sway = options_.kind == CompositorKind::Sway;
  ProcessOptions spawn = compositorProcess();
  const std::string home = dir_.file("home");
  spawn.env.insert(spawn.env.end(), {{"WLR_BACKENDS", "headless"},
                                     {"WLR_RENDERER", "pixman"},
                                     {"WLR_LIBINPUT_NO_DEVICES", "1"}});
  std::vector<std::string> command;
  if (sway) {
    // The output's mode and scale, and nothing else of a desktop: no bar,
    // no XWayland, no wallpaper.
    const std::string config = home + "/sway.config";
    const std::string text = "xwayland disable\noutput HEADLESS-1 mode " + std::to_string(options_.width) + "x" +
                             std::to_string(options_.height) + " scale " + std::to_string(options_.scale) + "\n";
    if (!writeTextFile(config, text)) return fail("cannot write " + config);
    command = {"sway", "--config", config};
  } else {
    if (options_.width != 1280 || options_.height != 720 || options_.scale != 1)
      return fail("cage's headless output is always 1280x720 at scale 1");
    // cage ends when its one program ends: one that waits for cage to go.
    command = {"cage"};
    for (int i = 0; i < std::clamp(options_.rotations, 0, 3); ++i) command.push_back("-r");
    command.insert(command.end(), {"--", "setpriv", "--pdeathsig=TERM", "sleep", "infinity"});
  }
  if (asOtherUser()) {
    // NOTE: the folders the compositor reads and writes are that user's,
    // and the way to them is open to it (the test's temporary folder is
    // 0700 otherwise). The parent-death signal is set again after the
    // change of user, which clears it.
    const std::string uid = std::to_string(otherUid);
    if (chmod(dir_.path().c_str(), 0711) != 0 || chown(runtimeDir_.c_str(), otherUid, otherUid) != 0 ||
        chown(home.c_str(), otherUid, otherUid) != 0 ||
        (sway && chown((home + "/sway.config").c_str(), otherUid, otherUid) != 0))
      return fail(std::string("cannot hand its folders to user ") + uid + ": " + std::strerror(errno));
    command.insert(command.begin(), {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                                     "--pdeathsig=KILL"});
    clientRuntimeDir_ = dir_.file("client-runtime");
    if (mkdir(clientRuntimeDir_.c_str(), 0700) != 0) return fail("cannot make " + clientRuntimeDir_);
  }
  spawn.path = command.front();
  spawn.args.assign(command.begin() + 1, command.end());
  spawn.workDir = home;
  spawn.stderrPath = dir_.file("compositor.log");
  if (!compositor_.start(spawn)) return fail(std::string("cannot run ") + compositorName(options_.kind));
  return waitForSocket();
}

bool Compositor::startKWin() {
  // NOTE: Debian's kwin_wayland carries a file capability (CAP_SYS_RESOURCE)
  // that a container's bounding set may lack, and then cannot be run at
  // all; a copy without it runs the same.
  const std::string copy = dir_.file("kwin_wayland");
  std::error_code copied;
  fs::copy_file(findProgram("kwin_wayland"), copy, copied);
  if (copied) return fail("cannot copy kwin_wayland: " + copied.message());
  bus_ = std::make_unique<SessionBus>();
  if (!bus_->start()) return fail("no session bus for it");
  ProcessOptions spawn = compositorProcess();
  spawn.path = copy;
  const std::string scale = options_.scalePercent > 0
                                ? std::to_string(options_.scalePercent / 100) + "." +
                                      std::to_string(options_.scalePercent % 100 / 10) +
                                      std::to_string(options_.scalePercent % 10)
                                : std::to_string(options_.scale);
  spawn.args = {"--virtual",
                "--width=" + std::to_string(logicalWidth()),
                "--height=" + std::to_string(logicalHeight()),
                "--scale=" + scale,
                "--socket=wayland-kwomp",
                "--no-lockscreen",
                "--no-global-shortcuts",
                "--no-kactivities"};
  spawn.env.push_back({"DBUS_SESSION_BUS_ADDRESS", bus_->address()});
  spawn.env.push_back({"QT_QPA_PLATFORM", "offscreen"});
  spawn.unsetEnv.erase(std::remove(spawn.unsetEnv.begin(), spawn.unsetEnv.end(), "DBUS_SESSION_BUS_ADDRESS"),
                       spawn.unsetEnv.end());
  spawn.stderrPath = dir_.file("compositor.log");
  if (!compositor_.start(spawn)) return fail("cannot run kwin_wayland");
  return waitForSocket();
}

bool Compositor::writeGnomeScalingFactor(int factor) {
  const std::string folder = dir_.file("home") + "/.config/glib-2.0/settings";
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  // Written whole under another name first: mutter never reads half.
  const std::string file = folder + "/keyfile";
  return writeTextFile(file + ".partial",
                       "[org/gnome/desktop/interface]\nscaling-factor=uint32 " + std::to_string(factor) + "\n") &&
         std::rename((file + ".partial").c_str(), file.c_str()) == 0;
}

// mutter's input: a remote desktop session held by kwomp_mutter_input, which
// takes a line on its standard input and answers one on its standard output.
bool Compositor::startMutterInput() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  const bool started = mutterInput_.start(ProcessOptions{.path = binDir() + "/kwomp_mutter_input",
                                                         .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}},
                                                         .stdoutPath = dir_.file("mutter-input.out"),
                                                         .stderrPath = dir_.file("mutter-input.err"),
                                                         .passFds = {{pipeFds[0], 0}}});
  close(pipeFds[0]);
  mutterInputFd_ = pipeFds[1];
  // NOTE: mutter gives the seat its keyboard at the session's first key,
  // which no client then hears: a Shift goes first.
  return started && waitUntil([&] { return readTextFile(dir_.file("mutter-input.out")) == "ready\n"; }, 10000ms) &&
         mutterInput("key 0xffe1");
}

bool Compositor::mutterInput(const std::string& line) {
  if (mutterInputFd_ < 0 || !mutterInput_.running()) return false;
  const std::string out = dir_.file("mutter-input.out");
  const std::string before = readTextFile(out);
  const auto answered = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::string text = line + "\n";
  if (write(mutterInputFd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
  std::string answers;
  if (!waitUntil(
          [&] {
            answers = readTextFile(out);
            return static_cast<std::size_t>(std::count(answers.begin(), answers.end(), '\n')) > answered;
          },
          5000ms))
    return false;
  return answers.ends_with("ok\n");
}

bool Compositor::startMutter() {
  if (!writeGnomeScalingFactor(options_.scale)) return fail("cannot write its settings");
  bus_ = std::make_unique<SessionBus>();
  if (!bus_->start()) return fail("no session bus for it");
  ProcessOptions spawn = compositorProcess();
  spawn.path = "mutter";
  spawn.args = {"--headless", "--wayland", "--no-x11", "--wayland-display=wayland-kwomp",
                "--virtual-monitor", std::to_string(options_.width) + "x" + std::to_string(options_.height)};
  spawn.env.push_back({"DBUS_SESSION_BUS_ADDRESS", bus_->address()});
  spawn.env.push_back({"GSETTINGS_BACKEND", "keyfile"});
  spawn.unsetEnv.erase(std::remove(spawn.unsetEnv.begin(), spawn.unsetEnv.end(), "DBUS_SESSION_BUS_ADDRESS"),
                       spawn.unsetEnv.end());
  spawn.stderrPath = dir_.file("compositor.log");
  if (!compositor_.start(spawn)) return fail("cannot run mutter");
  if (!waitForSocket()) return false;
  // The session's keyboard and pointer, there before any client.
  if (!startMutterInput()) return fail("no remote desktop session for its input; " + lastLines(log()));
  return true;
}

bool Compositor::connectClient() {
  std::string why;
  client_ = WaylandClient::connect(socketPath(), &why);
  if (!client_) return fail(why + "; log:\n" + lastLines(log()));
  return true;
}

std::string Compositor::log() const {
  return readTextFile(dir_.file("compositor.out")) + readTextFile(dir_.file("compositor.err")) +
         readTextFile(dir_.file("compositor.log"));
}

Environment Compositor::clientEnvironment() const {
  Environment env = {{"XDG_RUNTIME_DIR", clientRuntimeDir_.empty() ? runtimeDir_ : clientRuntimeDir_},
                     {"WAYLAND_DISPLAY", waylandDisplay_}};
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
  if (mutterInputFd_ >= 0) close(mutterInputFd_);
  mutterInputFd_ = -1;
  mutterInput_.kill();
  if (!compositor_.started()) return compositor_.status();
  const pid_t pid = compositor_.pid();
  // The session's bus goes after its compositor (see the end).
  struct BusLast {
    std::unique_ptr<SessionBus>& bus;
    ~BusLast() { bus.reset(); }
  } busLast{bus_};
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
  spawn.env = clientEnvironment();
  spawn.unsetEnv = {"DISPLAY"};
  spawn.workDir = shots.path();
  spawn.stdoutPath = shots.file("stdout");
  spawn.stderrPath = shots.file("stderr");
  std::string picture;
  if (options_.kind == CompositorKind::KWin || options_.kind == CompositorKind::Mutter) {
    reason = std::string(compositorName(options_.kind)) + " gives clients no pictures of its output";
    return std::nullopt;
  }
  if (options_.kind != CompositorKind::Weston) {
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
  spawn.env = clientEnvironment();
  spawn.unsetEnv = {"DISPLAY"};
  spawn.stderrPath = logs.file("stderr");
  Process typist;
  if (!typist.start(spawn)) return false;
  ExitStatus status = typist.wait(10000ms);
  if (status.running()) status = typist.kill();
  return status.exitedWith(0);
}

namespace {

// The key symbols of the key names the tests press on mutter.
std::optional<unsigned> keysymOf(std::string_view name) {
  static const std::pair<std::string_view, unsigned> keys[] = {
      {"Right", 0xff53}, {"Left", 0xff51},     {"Up", 0xff52},      {"Down", 0xff54},
      {"Return", 0xff0d}, {"KP_Enter", 0xff8d}, {"Escape", 0xff1b}, {"Shift_L", 0xffe1}};
  for (const auto& [known, keysym] : keys)
    if (known == name) return keysym;
  return std::nullopt;
}

}  // namespace

bool Compositor::pressKey(std::string_view keyName, const std::vector<std::string>& modifiers) {
  if (options_.kind == CompositorKind::Mutter) {
    const std::optional<unsigned> keysym = keysymOf(keyName);
    return keysym && modifiers.empty() && mutterInput("key " + std::to_string(*keysym));
  }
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
  // mutter's remote pointer moves only by steps: to the corner first.
  if (options_.kind == CompositorKind::Mutter)
    return mutterInput("move -100000 -100000") && mutterInput("move " + std::to_string(x) + " " + std::to_string(y));
  return client_ && client_->movePointer(x, y, logicalWidth(), logicalHeight());
}

bool Compositor::buttonDown() {
  if (options_.kind == CompositorKind::Mutter) return mutterInput("button down");
  return client_ && client_->button(true);
}

bool Compositor::buttonUp() {
  if (options_.kind == CompositorKind::Mutter) return mutterInput("button up");
  return client_ && client_->button(false);
}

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

bool Compositor::startClient(Process& process, const std::string& program, const std::vector<std::string>& args,
                             const std::string& logName) {
  if (findProgram(program).empty()) return false;
  ProcessOptions spawn;
  spawn.path = program;
  spawn.args = args;
  spawn.env = clientEnvironment();
  spawn.unsetEnv = {"DISPLAY"};
  spawn.stdoutPath = dir_.file(logName + ".out");
  spawn.stderrPath = dir_.file(logName + ".err");
  return process.start(spawn);
}

bool Compositor::runClient(const std::string& program, const std::vector<std::string>& args) {
  Process process;
  if (!startClient(process, program, args, program)) return false;
  ExitStatus status = process.wait(10000ms);
  if (status.running()) status = process.kill();
  return status.exitedWith(0);
}

bool Compositor::swaymsg(const std::vector<std::string>& args) {
  // sway's IPC socket, sway-ipc.UID.PID.sock, is in its runtime folder.
  std::string socket;
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(runtimeDir_, ignored))
    if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path().string();
  if (socket.empty() || findProgram("swaymsg").empty()) return false;
  std::vector<std::string> all = {"-s", socket};
  all.insert(all.end(), args.begin(), args.end());
  return runClient("swaymsg", all);
}

bool Compositor::gdbusCall(const std::vector<std::string>& args, std::string* reply) {
  if (!bus_ || findProgram("gdbus").empty()) return false;
  TempDir logs;
  Process call;
  std::vector<std::string> all = {"call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                                  "/org/gnome/Mutter/DisplayConfig", "--method"};
  all.insert(all.end(), args.begin(), args.end());
  if (!call.start(ProcessOptions{.path = "gdbus",
                                 .args = all,
                                 .env = {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}},
                                 .stdoutPath = logs.file("out"),
                                 .stderrPath = logs.file("err")}))
    return false;
  ExitStatus status = call.wait(10000ms);
  if (status.running()) status = call.kill();
  if (reply) *reply = call.stdoutText();
  return status.exitedWith(0);
}

bool Compositor::setOutputScale(int scale) {
  const std::string value = std::to_string(scale);
  switch (options_.kind) {
    case CompositorKind::Phoc:
      return runClient("wlr-randr", {"--output", "HEADLESS-1", "--scale", value});
    case CompositorKind::Sway:
      return swaymsg({"output", "HEADLESS-1", "scale", value});
    case CompositorKind::Mutter: {
      // The current state's serial, the virtual monitor's connector and its
      // mode, then that monitor alone at the new scale.
      std::string state;
      if (!gdbusCall({"org.gnome.Mutter.DisplayConfig.GetCurrentState"}, &state)) return false;
      std::smatch serial, connector, mode;
      static const std::regex serialPattern(R"(^\(uint32 (\d+),)");
      static const std::regex connectorPattern(R"(\(\('([^']+)')");
      static const std::regex modePattern(R"('(\d+x\d+@[0-9.]+)')");
      if (!std::regex_search(state, serial, serialPattern) || !std::regex_search(state, connector, connectorPattern) ||
          !std::regex_search(state, mode, modePattern))
        return false;
      const std::string monitors = "[(0, 0, " + value + ".0, uint32 0, true, [('" + std::string(connector[1]) +
                                   "', '" + std::string(mode[1]) + "', @a{sv} {})])]";
      return gdbusCall({"org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial[1], "1", monitors, "@a{sv} {}"},
                       nullptr);
    }
    default:
      return false;
  }
}

bool Compositor::setOutputTransform(int degrees) {
  const std::string value = degrees == 0 ? "normal" : std::to_string(degrees);
  if (options_.kind == CompositorKind::Phoc)
    return runClient("wlr-randr", {"--output", "HEADLESS-1", "--transform", value});
  if (options_.kind == CompositorKind::Sway) return swaymsg({"output", "HEADLESS-1", "transform", value});
  return false;
}

SurfaceLog readSurfaceLog(const std::string& text) {
  SurfaceLog log;
  static const std::regex createSurface(R"(-> wl_compositor@\d+\.create_surface\(new id wl_surface@(\d+)\))");
  static const std::regex createBuffer(R"(create_buffer\(new id wl_buffer@(\d+), \d+, (\d+), (\d+),)");
  static const std::regex attach(R"(-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),)");
  static const std::regex configure(R"(\] xdg_surface@\d+\.configure\()");
  static const std::regex viewport(R"(-> wp_viewport@\d+\.set_destination\((-?\d+), (-?\d+)\))");
  static const std::regex scale(R"(-> wl_surface@(\d+)\.set_buffer_scale\((\d+)\))");
  static const std::regex transform(R"(-> wl_surface@(\d+)\.set_buffer_transform\((\d+)\))");
  std::string mainSurface;
  std::map<std::string, std::pair<int, int>> buffers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (mainSurface.empty() && std::regex_search(line, m, createSurface)) {
      mainSurface = m[1];
    } else if (std::regex_search(line, m, createBuffer)) {
      buffers[m[1]] = {std::stoi(m[2]), std::stoi(m[3])};
    } else if (std::regex_search(line, m, configure)) {
      log.sawConfigure = true;
    } else if (std::regex_search(line, m, attach) && m[1] == mainSurface) {
      if (!log.sawConfigure) ++log.attachesBeforeConfigure;
      const auto size = buffers.find(m[2]);
      log.attachedSizes.push_back(size == buffers.end() ? std::pair{0, 0} : size->second);
    } else if (std::regex_search(line, m, viewport)) {
      log.lastViewport = std::string(m[1]) + " " + std::string(m[2]);
    } else if (std::regex_search(line, m, scale) && m[1] == mainSurface) {
      log.bufferScales.push_back(std::stoi(m[2]));
    } else if (std::regex_search(line, m, transform) && m[1] == mainSurface) {
      log.bufferTransforms.push_back(std::stoi(m[2]));
    }
  }
  return log;
}

bool Compositor::watchIdle(Millis timeout) {
  return client_ && client_->watchIdle(static_cast<unsigned>(timeout.count()));
}

IdleReport Compositor::idleReport() { return client_ ? client_->idleReport() : IdleReport{}; }

}  // namespace harness
