// Keeping the desktop awake against the real idle managers, screen lockers
// and session services of Debian's packages, each in a private session: a
// private X server with openbox, a private session bus and, where a
// program needs one, a private system bus with a logind stand-in
// (tests/tools/fake_logind.cpp). For each chain the game, played tilt-only
// with no input after its start, keeps the manager from acting well past its
// timeout; another window taking the focus lets it act while the game runs
// on behind; and after every kind of end (Enter, close, SIGTERM, SIGKILL) it
// acts again. The idle timeouts are short (10 s; xautolock's shortest is a
// minute) so the tests stay quick.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/idle_session.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The idle timeout every manager here is given, where it takes seconds: the
// game's keep-awake tick comes every 5 s, and a loaded machine may be late.
constexpr int idleSeconds = 10;

// The private desktop a chain runs in.
struct Session {
  TempDir dir;
  XServer x;
  SessionBus bus;
  SessionBus systemBus;  // started only for chains that need one
  Process logind;
  std::vector<std::unique_ptr<Process>> programs;
  std::vector<std::string> names;
  std::string desktop;  // XDG_CURRENT_DESKTOP
  bool withSystemBus = false;

  std::string home() const { return dir.file("home"); }
  std::string runtimeDir() const { return dir.file("run"); }
  std::string logindCalls() const { return logind.stdoutText(); }

  // What every program of the session is started with.
  Environment env() const {
    Environment e = x.clientEnvironment();
    e.insert(e.end(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                       {"HOME", home()},
                       {"XDG_CONFIG_HOME", home() + "/.config"},
                       {"XDG_RUNTIME_DIR", runtimeDir()},
                       {"XDG_CURRENT_DESKTOP", desktop},
                       {"XDG_SEAT_PATH", "/org/freedesktop/DisplayManager/Seat0"},
                       {"XDG_SESSION_PATH", "/org/freedesktop/DisplayManager/Session0"},
                       {"GSETTINGS_BACKEND", "memory"},
                       {"GTK_A11Y", "none"},
                       {"NO_AT_BRIDGE", "1"}});
    // Without a system bus of its own a program finds none (the machine's
    // may be missing, and is never the test's to use).
    e.push_back({"DBUS_SYSTEM_BUS_ADDRESS",
                 withSystemBus ? systemBus.address() : "unix:path=" + dir.file("no-system-bus")});
    return e;
  }

  // Starts a program of the session; its output goes to NAME.out and NAME.err.
  Process* run(const std::string& name, const std::string& path, const std::vector<std::string>& args,
               const Environment& extra = {}) {
    auto process = std::make_unique<Process>();
    ProcessOptions options;
    options.path = path;
    options.args = args;
    options.env = env();
    options.env.insert(options.env.end(), extra.begin(), extra.end());
    options.stdoutPath = dir.file(name + ".out");
    options.stderrPath = dir.file(name + ".err");
    if (!process->start(options)) return nullptr;
    programs.push_back(std::move(process));
    names.push_back(name);
    return programs.back().get();
  }
  // The last lines each program of the session wrote, for failure messages.
  std::string outputs() const {
    std::string all;
    for (const std::string& name : names) all += "--- " + name + ":\n" + lastLines(output(name), 12);
    return all + "--- logind:\n" + lastLines(logindCalls(), 8);
  }
  std::string output(const std::string& name) const {
    return readTextFile(dir.file(name + ".out")) + readTextFile(dir.file(name + ".err"));
  }
};

// The lines of `text` that hold `part`.
std::string linesWith(const std::string& text, const std::string& part) {
  std::string found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) found += line + "\n";
  return found;
}

// ---------------------------------------------------------------------------
// The idle managers: how each is started, and how the test tells that it has
// acted (blanked, locked, or no longer inhibited)

class Manager {
 public:
  virtual ~Manager() = default;
  // The programs it needs; a missing one skips the test.
  virtual std::vector<std::string> programs() const = 0;
  virtual bool needsSystemBus() const { return false; }
  virtual const char* desktop() const { return ""; }
  // Starts it in the session, which already runs its X server and buses.
  virtual bool start(Session& s) = 0;
  // Whether it has acted since the last forget().
  virtual bool acted(Session& s) = 0;
  // Forgets that it acted (for the managers that lock once by running a
  // command).
  virtual void forget(Session&) {}
  // Whether acting can be undone by the game coming back (a saver that
  // unblanks), so that the game's return can be seen.
  virtual bool wakes() const { return true; }
  // How long it takes at most to act once nothing keeps it from it.
  virtual Millis actsWithin() const { return Millis((idleSeconds + 8) * 1000); }
  // How long the game must have held it off to show that it holds.
  virtual Millis heldFor() const { return Millis(2 * idleSeconds * 1000 + 2000); }
  // What the manager's own words say about the game's inhibition, for the
  // report; "" where it says nothing.
  virtual std::string evidence(Session&) { return {}; }
};

// The X server's own screen saver, as the test sets it.
bool serverSaverOn(Display* dpy) {
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  bool on = false;
  if (info && XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info)) on = info->state == ScreenSaverOn;
  if (info) XFree(info);
  return on;
}

void setServerSaver(Display* dpy, int seconds) {
  XSetScreenSaver(dpy, seconds, 0, PreferBlanking, AllowExposures);
  XSync(dpy, False);
}

class ServerSaver : public Manager {
 public:
  std::vector<std::string> programs() const override { return {}; }
  bool start(Session& s) override {
    setServerSaver(s.x.display(), idleSeconds);
    return true;
  }
  bool acted(Session& s) override { return serverSaverOn(s.x.display()); }
};

// A manager that locks by running a command: the command leaves a mark.
class LockerCommand : public Manager {
 public:
  bool acted(Session& s) override { return std::filesystem::exists(mark(s)); }
  void forget(Session& s) override { std::filesystem::remove(mark(s)); }
  bool wakes() const override { return false; }

 protected:
  static std::string mark(const Session& s) { return s.dir.file("locked"); }
};

class Xautolock : public LockerCommand {
 public:
  std::vector<std::string> programs() const override { return {"xautolock"}; }
  bool start(Session& s) override {
    return s.run("xautolock", "xautolock", {"-time", "1", "-locker", "touch " + mark(s), "-noclose"});
  }
  // Its shortest timeout is one minute.
  Millis actsWithin() const override { return 80000ms; }
  Millis heldFor() const override { return 75000ms; }
};

class XssLock : public LockerCommand {
 public:
  std::vector<std::string> programs() const override { return {"xss-lock"}; }
  bool needsSystemBus() const override { return true; }
  bool start(Session& s) override {
    setServerSaver(s.x.display(), idleSeconds);
    return s.run("xss-lock", "xss-lock", {"--verbose", "--", "touch", mark(s)});
  }
};

class LightLocker : public Manager {
 public:
  std::vector<std::string> programs() const override { return {"light-locker"}; }
  bool needsSystemBus() const override { return true; }
  bool start(Session& s) override {
    setServerSaver(s.x.display(), idleSeconds);
    return startLocker(s);
  }
  // It locks by asking the display manager to lock the session.
  bool acted(Session& s) override { return countLocks(s) > locksBefore_; }
  // Once locked it waits, holding the keyboard, for the display manager's
  // greeter, which this session has not: a fresh one takes its place.
  void forget(Session& s) override {
    if (countLocks(s) > locksBefore_ && current_) {
      current_->stop();
      startLocker(s);
    }
    locksBefore_ = countLocks(s);
  }
  bool wakes() const override { return false; }
  // It serves org.freedesktop.ScreenSaver itself.
  std::string evidence(Session& s) override {
    std::string said;
    for (int i = 1; i <= started_; ++i) said += linesWith(s.output(name(i)), "nhibit requested");
    return said;
  }

 private:
  static std::string name(int i) { return "light-locker-" + std::to_string(i); }
  bool startLocker(Session& s) {
    // It locks a second after the saver starts (0 would never lock).
    const std::string log = name(++started_);
    current_ = s.run(log, "light-locker", {"--debug", "--lock-after-screensaver=1", "--no-late-locking"});
    return current_ && waitUntil([&] { return s.output(log).find("ScreenSaver Registered") != std::string::npos; },
                                 10000ms);
  }
  static int countLocks(Session& s) {
    int count = 0;
    std::istringstream in(s.logindCalls());
    for (std::string line; std::getline(in, line);)
      count += line.starts_with("call /org/freedesktop/DisplayManager/") && line.ends_with(".Lock") ? 1 : 0;
    return count;
  }
  Process* current_ = nullptr;
  int started_ = 0;
  int locksBefore_ = 0;
};

// xscreensaver 6, blanking only (as root it may not lock), with its session
// bus helper xscreensaver-systemd, which it starts itself and which ends at
// once without a system bus: "alone" means without it.
class XScreenSaver : public Manager {
 public:
  explicit XScreenSaver(bool withHelper, const char* desktop = "") : withHelper_(withHelper), desktop_(desktop) {}
  std::vector<std::string> programs() const override { return {"xscreensaver", "xscreensaver-command"}; }
  bool needsSystemBus() const override { return withHelper_; }
  const char* desktop() const override { return desktop_; }
  bool start(Session& s) override {
    std::filesystem::create_directories(s.home());
    if (!writeTextFile(s.home() + "/.xscreensaver", "timeout: 0:00:" + std::to_string(idleSeconds) +
                                                        "\ncycle: 0\nlock: False\nmode: blank\nsplash: False\n"
                                                        "fade: False\nunfade: False\ndpmsEnabled: False\n"))
      return false;
    if (!s.run("xscreensaver", "xscreensaver", {"-no-splash", "-verbose"})) return false;
    // Its window is there once it runs; with the helper, the helper's name too.
    return waitUntil([&] { return readStatus(s).has_value() && (!withHelper_ || helperReady(s)); }, 15000ms);
  }
  bool acted(Session& s) override {
    const std::optional<unsigned long> state = readStatus(s);
    return state && *state != 0;
  }
  // The user comes back: a move of the pointer ends the blank, as it would
  // before anyone could start or see a game behind it.
  void forget(Session& s) override {
    for (int step = 0; step < 20 && acted(s); ++step) {
      movePointer(s.x.display(), 10 + step % 2 * 40, 10);
      waitUntil([&] { return !acted(s); }, 250ms);
    }
  }
  std::string evidence(Session& s) override {
    return linesWith(s.output("xscreensaver"), "inhibited by \"") + linesWith(s.output("xscreensaver"), "uninhibiting");
  }

 private:
  // The first word of the root's _SCREENSAVER_STATUS: BLANK or LOCK while
  // it has acted, 0 otherwise.
  static std::optional<unsigned long> readStatus(Session& s) {
    Display* dpy = s.x.display();
    const std::vector<long> status = cardinalProperty(dpy, DefaultRootWindow(dpy), "_SCREENSAVER_STATUS");
    if (status.empty()) return std::nullopt;
    return static_cast<unsigned long>(status[0]);
  }
  static bool helperReady(Session& s) {
    return s.output("xscreensaver").find("registered as \"org.freedesktop.ScreenSaver\"") != std::string::npos;
  }
  bool withHelper_;
  const char* desktop_;
};

// GNOME's session manager with gsd-screensaver-proxy (GNOME's
// org.freedesktop.ScreenSaver), and, where asked, the desktop portal with
// its GTK backend in front of them. GNOME's shell and power daemon dim and
// lock by the session manager's inhibitions: it "acts" here when it says
// that idling is not inhibited.
class GnomeSession : public Manager {
 public:
  explicit GnomeSession(bool withPortal) : withPortal_(withPortal) {}
  std::vector<std::string> programs() const override {
    std::vector<std::string> needed{"gnome-session", "/usr/libexec/gsd-screensaver-proxy", "dbus-send"};
    if (withPortal_)
      needed.insert(needed.end(), {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk",
                                   "/usr/libexec/xdg-permission-store"});
    return needed;
  }
  const char* desktop() const override { return "GNOME"; }
  bool needsSystemBus() const override { return true; }
  bool start(Session& s) override {
    const std::string sessions = s.home() + "/.config/gnome-session/sessions";
    std::filesystem::create_directories(sessions);
    std::filesystem::create_directories(s.dir.file("autostart"));
    if (!writeTextFile(sessions + "/kwomp-test.session", "[GNOME Session]\nName=Test\nRequiredComponents=\n"))
      return false;
    if (!s.run("gnome-session", "gnome-session",
               {"--builtin", "--session=kwomp-test", "--disable-acceleration-check", "-a", s.dir.file("autostart")}) ||
        !waitForName(s, "org.gnome.SessionManager"))
      return false;
    if (!s.run("gsd-screensaver-proxy", "/usr/libexec/gsd-screensaver-proxy", {}) ||
        !waitForName(s, "org.freedesktop.ScreenSaver"))
      return false;
    if (!withPortal_) return true;
    return s.run("xdg-permission-store", "/usr/libexec/xdg-permission-store", {"--replace"}) &&
           waitForName(s, "org.freedesktop.impl.portal.PermissionStore") &&
           s.run("xdg-desktop-portal-gtk", "/usr/libexec/xdg-desktop-portal-gtk", {"--replace"}) &&
           waitForName(s, "org.freedesktop.impl.portal.desktop.gtk") &&
           s.run("xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal", {"--replace", "--verbose"}) &&
           waitForName(s, "org.freedesktop.portal.Desktop");
  }
  bool acted(Session& s) override { return call(s, "IsInhibited", {"uint32:8"}).find("boolean true") == std::string::npos; }
  Millis actsWithin() const override { return 5000ms; }
  Millis heldFor() const override { return 12000ms; }
  std::string evidence(Session& s) override {
    // Who holds it, as the session manager tells: each inhibitor's app id.
    std::string said;
    std::istringstream in(call(s, "GetInhibitors", {}));
    for (std::string line; std::getline(in, line);) {
      const std::size_t quote = line.find('"');
      if (quote == std::string::npos) continue;
      const std::string path = line.substr(quote + 1, line.rfind('"') - quote - 1);
      said += "inhibitor " + path + ": " + oneLine(send(s, path, "org.gnome.SessionManager.Inhibitor.GetAppId", {}));
    }
    return said;
  }

 private:
  static std::string send(Session& s, const std::string& path, const std::string& method,
                          const std::vector<std::string>& args) {
    std::vector<std::string> all{"--bus=" + s.bus.address(), "--print-reply", "--dest=org.gnome.SessionManager",
                                 path, method};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram("dbus-send", all, 10000ms).output;
  }
  static std::string call(Session& s, const std::string& member, const std::vector<std::string>& args) {
    return send(s, "/org/gnome/SessionManager", "org.gnome.SessionManager." + member, args);
  }
  static std::string oneLine(std::string text) {
    const std::size_t quote = text.find('"');
    return quote == std::string::npos ? text : text.substr(quote, text.rfind('"') - quote + 1) + "\n";
  }
  static bool waitForName(Session& s, const std::string& name) {
    return waitUntil(
        [&] {
          return runProgram("dbus-send", {"--bus=" + s.bus.address(), "--print-reply", "--dest=org.freedesktop.DBus",
                                          "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                          "string:" + name},
                            10000ms)
                     .output.find("boolean true") != std::string::npos;
        },
        15000ms, 100ms);
  }
  bool withPortal_;
};

// The XFCE way: xscreensaver with its helper, and the desktop portal with
// its GTK backend, which passes requests on to the helper.
class XfcePortal : public XScreenSaver {
 public:
  XfcePortal() : XScreenSaver(true, "XFCE") {}
  std::vector<std::string> programs() const override {
    std::vector<std::string> needed = XScreenSaver::programs();
    needed.insert(needed.end(), {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk",
                                 "/usr/libexec/xdg-permission-store"});
    return needed;
  }
  bool start(Session& s) override {
    return XScreenSaver::start(s) && s.run("xdg-permission-store", "/usr/libexec/xdg-permission-store", {"--replace"}) &&
           s.run("xdg-desktop-portal-gtk", "/usr/libexec/xdg-desktop-portal-gtk", {"--replace"}) &&
           s.run("xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal", {"--replace", "--verbose"});
  }
};

// ---------------------------------------------------------------------------
// The chains

enum class Ends { All, EnterOnly };

struct Chain {
  const char* name;
  std::function<std::unique_ptr<Manager>()> make;
  Ends ends = Ends::All;
  bool sandboxed = false;  // the game inside a Flatpak-like sandbox
};

void PrintTo(const Chain& c, std::ostream* out) { *out << c.name; }

// Starts the X server (with openbox), the buses and the manager.
void startSession(Session& s, Manager& m) {
  for (const std::string& program : m.programs())
    if (findProgram(program).empty()) GTEST_SKIP() << program << " is not installed";
  if (!m.programs().empty() && m.needsSystemBus() && findProgram("dbus-daemon").empty())
    GTEST_SKIP() << "dbus-daemon is not installed";
  std::filesystem::create_directories(s.home());
  std::filesystem::create_directories(s.runtimeDir());
  chmod(s.runtimeDir().c_str(), 0700);
  s.desktop = m.desktop();
  ServerOptions server;
  server.windowManager = true;
  ASSERT_TRUE(s.x.start(server));
  ASSERT_TRUE(s.bus.start());
  if (m.needsSystemBus()) {
    ASSERT_TRUE(s.systemBus.start());
    s.withSystemBus = true;
    ProcessOptions logind;
    logind.path = binDir() + "/fake_logind";
    logind.env = {{"DBUS_SYSTEM_BUS_ADDRESS", s.systemBus.address()}};
    logind.stdoutPath = s.dir.file("logind.out");
    logind.stderrPath = s.dir.file("logind.err");
    ASSERT_TRUE(s.logind.start(logind));
    ASSERT_TRUE(waitUntil([&] { return s.logindCalls().starts_with("ready\n"); }, 10000ms)) << s.logind.stderrText();
  }
  ASSERT_TRUE(m.start(s)) << "the idle manager did not start\n" << s.outputs();
}

enum class End { Enter, Close, Terminate, Kill };

const char* describe(End end) {
  switch (end) {
    case End::Enter: return "Enter";
    case End::Close: return "close";
    case End::Terminate: return "SIGTERM";
    case End::Kill: return "SIGKILL";
  }
  return "";
}

struct GameRun {
  Game game;
  Window window = 0;
};

void startRun(Session& s, const Chain& c, GameRun& r) {
  GameOptions options{.env = {{"DBUS_SESSION_BUS_ADDRESS", s.bus.address()}}};
  if (c.sandboxed) options = inSandbox(options, s.dir, "org.example.kwomp");
  r.game = startGame(s.x, options);
  ASSERT_TRUE(r.game.started());
  r.window = waitForWindow(s.x.display(), kwompWindow, 15000ms);
  ASSERT_NE(r.window, 0u) << r.game.output();
  ASSERT_TRUE(r.game.waitForSwaps(3, 10000ms)) << r.game.output();
  ASSERT_TRUE(waitUntil([&] { return activeWindow(s.x.display()) == r.window; }, 5000ms));
  // Started from the title with one key, then played tilt-only.
  ASSERT_TRUE(pressKey(s.x.display(), XK_Right));
}

void endRun(Session& s, GameRun& r, End end) {
  ExitStatus status;
  switch (end) {
    case End::Enter:
      ASSERT_TRUE(pressKey(s.x.display(), XK_Return));
      status = r.game.process.wait(5000ms);
      EXPECT_TRUE(status.exitedWith(0)) << status;
      break;
    case End::Close:
      ASSERT_TRUE(sendDeleteWindow(s.x.display(), r.window));
      status = r.game.process.wait(5000ms);
      EXPECT_TRUE(status.exitedWith(0)) << status;
      break;
    case End::Terminate:
      ASSERT_TRUE(r.game.process.signal(SIGTERM));
      status = r.game.process.wait(5000ms);
      EXPECT_FALSE(status.running());
      break;
    case End::Kill:
      EXPECT_TRUE(r.game.process.kill().killedBy(SIGKILL));
      break;
  }
}

// Whether `manager` stays without acting for the whole span.
bool holdsOff(Session& s, Manager& m, Millis span) {
  const double until = monotonicSeconds() + std::chrono::duration<double>(span).count();
  while (monotonicSeconds() < until) {
    if (m.acted(s)) return false;
    waitUntil([] { return false; }, 250ms);
  }
  return true;
}

class IdleManagerChain : public testing::TestWithParam<Chain> {};

TEST_P(IdleManagerChain, HeldWhilePlayingReleasedWhileInactiveAndAfterEveryEnd) {
  const Chain& c = GetParam();
  if (c.sandboxed) {
    if (const std::string why = sandboxUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  std::unique_ptr<Manager> m = c.make();
  Session s;
  ASSERT_NO_FATAL_FAILURE(startSession(s, *m));
  if (IsSkipped()) return;
  const auto log = [&](GameRun& r) {
    return "\nmanager says:\n" + m->evidence(s) + "\ngame: " + r.game.output() + "\nsession:\n" + s.outputs();
  };

  // Held while playing: the game takes its hold at its first keep-awake
  // tick (5 s after its start), and from then on the manager never acts.
  GameRun first;
  ASSERT_NO_FATAL_FAILURE(startRun(s, c, first));
  ASSERT_TRUE(waitUntil([&] { return !m->acted(s); }, 15000ms)) << log(first);
  m->forget(s);
  EXPECT_TRUE(holdsOff(s, *m, m->heldFor())) << "the manager acted while the game played" << log(first);

  // Another window takes the focus: the game gives its hold back, and the
  // manager acts while the game runs on behind it.
  {
    FocusThief thief(s.x.display());
    ASSERT_TRUE(thief.steal());
    EXPECT_TRUE(waitUntil([&] { return m->acted(s); }, m->actsWithin()))
        << "the manager did not act while the game was inactive" << log(first);
    EXPECT_TRUE(first.game.process.running());
    m->forget(s);
  }
  // The game has the focus again and takes its hold again at once.
  ASSERT_TRUE(waitUntil([&] { return activeWindow(s.x.display()) == first.window; }, 5000ms));
  if (m->wakes()) {
    EXPECT_TRUE(waitUntil([&] { return !m->acted(s); }, 8000ms)) << "not taken again" << log(first);
  }
  EXPECT_TRUE(holdsOff(s, *m, 6000ms)) << "not taken again" << log(first);

  std::vector<End> ends{End::Enter};
  if (c.ends == Ends::All) ends = {End::Enter, End::Close, End::Terminate, End::Kill};
  for (End end : ends) {
    SCOPED_TRACE(testing::Message() << "ended by " << describe(end));
    GameRun again;
    GameRun& r = end == End::Enter ? first : again;
    if (end != End::Enter) {
      ASSERT_NO_FATAL_FAILURE(startRun(s, c, again));
      // Held from its first tick on.
      ASSERT_TRUE(waitUntil([&] { return !m->acted(s); }, 15000ms)) << log(again);
      ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > again.game.process.startTime() + 6.0; }, 10000ms));
      m->forget(s);
      EXPECT_FALSE(m->acted(s)) << log(again);
    }
    ASSERT_NO_FATAL_FAILURE(endRun(s, r, end));
    EXPECT_TRUE(waitUntil([&] { return m->acted(s); }, m->actsWithin())) << "not released" << log(r);
    m->forget(s);
  }
  std::cout << "[ evidence ] " << c.name << ":\n" << m->evidence(s);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, IdleManagerChain,
    testing::Values(
        Chain{"XServersOwnSaver", [] { return std::make_unique<ServerSaver>(); }},
        Chain{"Xautolock", [] { return std::make_unique<Xautolock>(); }, Ends::EnterOnly},
        Chain{"XssLock", [] { return std::make_unique<XssLock>(); }},
        Chain{"LightLocker", [] { return std::make_unique<LightLocker>(); }},
        Chain{"XScreenSaverAlone", [] { return std::make_unique<XScreenSaver>(false); }},
        Chain{"XScreenSaverWithItsSystemdHelper", [] { return std::make_unique<XScreenSaver>(true); }},
        Chain{"GnomeSessionWithItsScreenSaverProxy", [] { return std::make_unique<GnomeSession>(false); }},
        Chain{"GnomeWithThePortalInFront", [] { return std::make_unique<GnomeSession>(true); }},
        Chain{"GnomeWithThePortalForASandboxedGame", [] { return std::make_unique<GnomeSession>(true); },
              Ends::EnterOnly, true},
        Chain{"XfceWithThePortalInFrontOfXScreenSaver", [] { return std::make_unique<XfcePortal>(); }}),
    [](const testing::TestParamInfo<Chain>& c) { return std::string(c.param.name); });

}  // namespace
