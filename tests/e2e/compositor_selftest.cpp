// The harness's Wayland sessions themselves, on real headless phoc and
// weston: start-up and clean-up, pictures, keys and pointer input into an X11
// window of the test's own under XWayland, the toplevel list, idle time, and
// a compositor that is killed.
#include "harness/compositor.h"
#include "harness/x_events.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

namespace {

using namespace harness;
namespace fs = std::filesystem;

// The X11 client of a test under XWayland: a top-level window with a title
// and class, filled with one colour, that reports its input.
struct XProbe {
  ::Window window = 0;
};

XProbe mapProbe(Display* dpy, Rect where, unsigned long background) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = background;
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  XProbe probe;
  probe.window = XCreateWindow(dpy, DefaultRootWindow(dpy), where.x, where.y,
                               static_cast<unsigned>(where.width), static_cast<unsigned>(where.height),
                               0, CopyFromParent, InputOutput, CopyFromParent,
                               CWBackPixel | CWEventMask, &attrs);
  XClassHint cls{};
  char name[] = "probe";
  char className[] = "HarnessProbe";
  cls.res_name = name;
  cls.res_class = className;
  XSetClassHint(dpy, probe.window, &cls);
  XStoreName(dpy, probe.window, "Probe window");
  XMapWindow(dpy, probe.window);
  XSync(dpy, False);
  return probe;
}


// The key symbol of a key event. Every wtype run brings its own keymap, so
// the mapping changes first are applied the way a client must.
KeySym keysymOf(Display* dpy, XEvent& event) {
  XEvent mapping;
  while (XCheckTypedEvent(dpy, MappingNotify, &mapping)) XRefreshKeyboardMapping(&mapping.xmapping);
  return XLookupKeysym(&event.xkey, 0);
}

// Processes of `name` whose parent is `parent`.
int childrenNamed(pid_t parent, const std::string& name) {
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string stat = readTextFile(entry.path().string() + "/stat");
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != name) continue;
    // After ") S " comes the parent's id.
    if (std::atol(stat.c_str() + close + 4) == parent) ++count;
  }
  return count;
}

// Whether an X display's lock file names the process. (Once freed, the
// display number may be taken at once by another test's server.)
bool lockHeldBy(const std::string& lock, pid_t pid) {
  std::string text = readTextFile(lock);
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\0'; });
  return text == std::to_string(pid);
}

CompositorOptions phocOptions(int scale, bool xwayland) {
  CompositorOptions options;
  options.kind = CompositorKind::Phoc;
  options.width = 720;
  options.height = 1440;
  options.scale = scale;
  options.xwayland = xwayland;
  return options;
}

// What a phoc session offers, its picture size at each scale, and that it
// leaves nothing behind.
TEST(CompositorHarness, PhocStartsHeadlessServesItsProtocolsAndCleansUp) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    std::string runtime, lock;
    pid_t pid = 0;
    {
      Compositor phoc;
      if (!phoc.start(phocOptions(scale, true))) GTEST_SKIP() << phoc.failure();
      pid = phoc.process().pid();
      runtime = phoc.runtimeDir();
      struct stat folder {};
      ASSERT_EQ(stat(runtime.c_str(), &folder), 0);
      EXPECT_EQ(folder.st_mode & 0777, 0700u);
      EXPECT_TRUE(fs::is_socket(runtime + "/" + phoc.waylandDisplay())) << phoc.waylandDisplay();
      for (const char* global : {"zwlr_virtual_pointer_manager_v1", "zwlr_foreign_toplevel_manager_v1",
                                 "zwp_virtual_keyboard_manager_v1", "zwlr_screencopy_manager_v1",
                                 "org_kde_kwin_idle", "xdg_wm_base", "wl_seat"})
        EXPECT_TRUE(phoc.offers(global)) << global;
      EXPECT_EQ(phoc.logicalWidth(), 720 / scale);

      // XWayland's screen is the output's logical size.
      ASSERT_NE(phoc.x11(), nullptr);
      Display* dpy = phoc.x11();
      EXPECT_EQ(DisplayWidth(dpy, DefaultScreen(dpy)), 720 / scale);
      EXPECT_EQ(DisplayHeight(dpy, DefaultScreen(dpy)), 1440 / scale);
      lock = "/tmp/.X" + phoc.x11DisplayName().substr(1) + "-lock";
      EXPECT_TRUE(lockHeldBy(lock, pid)) << readTextFile(lock);

      // grim's picture has the output's pixels at either scale.
      std::string why;
      const std::optional<Image> picture = phoc.screenshot(&why);
      ASSERT_TRUE(picture) << why;
      EXPECT_EQ(picture->width(), 720);
      EXPECT_EQ(picture->height(), 1440);

      EXPECT_EQ(childrenNamed(pid, "kwomp_composito"), 1) << "the session command runs";
      const ExitStatus ended = phoc.stop();
      EXPECT_TRUE(ended.exitedWith(0)) << ended << "\n" << phoc.log();
    }
    EXPECT_FALSE(fs::exists(runtime)) << "the runtime folder goes with the session";
    EXPECT_FALSE(lockHeldBy(lock, pid)) << "phoc removed XWayland's lock";
    EXPECT_EQ(childrenNamed(pid, "Xwayland"), 0);
  }
}

// Keys by wtype and taps by the virtual pointer reach an X11 window under
// XWayland at the place the logical coordinates name, and the compositor
// lists the window with its title and class.
TEST(CompositorHarness, KeysTapsAndTheToplevelListReachAnXWaylandWindow) {
  Compositor phoc;
  if (!phoc.start(phocOptions(2, true))) GTEST_SKIP() << phoc.failure();
  Display* dpy = phoc.x11();
  ASSERT_NE(dpy, nullptr);
  const XProbe probe = mapProbe(dpy, Rect{0, 0, 360, 720}, 0x00ff00);

  const std::optional<Toplevel> listed = phoc.waitForToplevel("Probe window");
  ASSERT_TRUE(listed) << "toplevels: " << phoc.toplevels().size();
  EXPECT_EQ(listed->appId, "HarnessProbe") << *listed;
  EXPECT_EQ(listed->outputs, std::vector<std::string>{"HEADLESS-1"}) << *listed;
  EXPECT_TRUE(phoc.waitForToplevels(
      [](const std::vector<Toplevel>& all) {
        return std::any_of(all.begin(), all.end(),
                           [](const Toplevel& t) { return t.title == "Probe window" && t.activated; });
      },
      5000ms))
      << "a new window takes the focus";

  // The pointer in logical coordinates: X's coordinates under XWayland.
  const struct {
    int x, y;
  } taps[] = {{100, 200}, {359, 719}, {0, 0}};
  for (const auto& at : taps) {
    SCOPED_TRACE(std::to_string(at.x) + "," + std::to_string(at.y));
    ASSERT_TRUE(phoc.tap(at.x, at.y));
    const std::optional<XEvent> press = nextEvent(dpy, probe.window, ButtonPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, 1u);
    EXPECT_EQ(press->xbutton.x, at.x);
    EXPECT_EQ(press->xbutton.y, at.y);
    EXPECT_TRUE(nextEvent(dpy, probe.window, ButtonRelease));
  }

  // Every key arrives whole (press and release), a modifier held around it.
  const struct {
    const char* name;
    KeySym keysym;
    std::vector<std::string> modifiers;
    unsigned state;
  } keys[] = {{"Right", XK_Right, {}, 0},       {"Right", XK_Right, {}, 0},
              {"Return", XK_Return, {}, 0},     {"KP_Enter", XK_KP_Enter, {}, 0},
              {"Left", XK_Left, {}, 0},         {"a", XK_a, {"ctrl"}, ControlMask}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(phoc.pressKey(k.name, k.modifiers));
    // The Shift that goes first may or may not arrive.
    auto nextOfKey = [&](int type) {
      std::optional<XEvent> event;
      waitUntil(
          [&] {
            event = nextEvent(dpy, probe.window, type, 0ms);
            return event && keysymOf(dpy, *event) == k.keysym;
          },
          5000ms, 5ms);
      return event && keysymOf(dpy, *event) == k.keysym ? event : std::nullopt;
    };
    const std::optional<XEvent> press = nextOfKey(KeyPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xkey.state & ControlMask, k.state);
    EXPECT_TRUE(nextOfKey(KeyRelease));
  }

  // The picture shows the window's colour over the whole output but for the
  // pointer's arrow, which phoc draws into the picture where the last tap
  // left it (the top left corner).
  const std::optional<Image> picture = phoc.screenshot();
  ASSERT_TRUE(picture);
  const Rect belowArrow{0, 100, 720, 1340};
  EXPECT_EQ(countNear(*picture, belowArrow, Rgb{0, 255, 0}), 720 * 1340);
  EXPECT_LT(countNear(*picture, Rect{0, 0, 100, 100}, Rgb{0, 255, 0}), 100 * 100) << "the arrow";

  XDestroyWindow(dpy, probe.window);
  XSync(dpy, False);
  EXPECT_TRUE(phoc.waitForToplevels(
      [](const std::vector<Toplevel>& all) { return all.empty(); }, 5000ms))
      << "a closed window leaves the list";
}

// The seat goes idle after the watched time without input and resumes at
// the next input.
TEST(CompositorHarness, IdleAfterTheWatchedTimeAndResumedByInput) {
  Compositor phoc;
  if (!phoc.start(phocOptions(1, false))) GTEST_SKIP() << phoc.failure();
  ASSERT_TRUE(phoc.movePointer(10, 10));  // a pointer device, so the seat has input
  ASSERT_TRUE(phoc.watchIdle(300ms));
  EXPECT_TRUE(waitUntil([&] { return phoc.idleReport().idle; }, 5000ms));
  ASSERT_TRUE(phoc.movePointer(20, 20));
  EXPECT_TRUE(waitUntil([&] { return !phoc.idleReport().idle; }, 5000ms));
  const IdleReport report = phoc.idleReport();
  EXPECT_EQ(report.idleEvents, 1);
  EXPECT_EQ(report.resumedEvents, 1);
}

// A killed compositor: its XWayland and session command go, its lock is
// removed, and the harness's own connections answer nothing instead of
// failing the test.
TEST(CompositorHarness, KilledPhocLeavesNothingAndAnswersNothing) {
  Compositor phoc;
  if (!phoc.start(phocOptions(2, true))) GTEST_SKIP() << phoc.failure();
  const pid_t pid = phoc.process().pid();
  const std::string lock = "/tmp/.X" + phoc.x11DisplayName().substr(1) + "-lock";
  ASSERT_TRUE(lockHeldBy(lock, pid)) << readTextFile(lock);
  // The session command phoc runs (it wrote its process id down).
  const std::string session = readTextFile(phoc.dir().file("session.env"));
  const pid_t sessionPid = static_cast<pid_t>(std::atol(session.substr(session.find("PID=") + 4).c_str()));
  ASSERT_GT(sessionPid, 1) << session;
  ASSERT_EQ(::kill(sessionPid, 0), 0);
  EXPECT_TRUE(phoc.kill().killedBy(SIGKILL));
  EXPECT_TRUE(waitUntil([&] { return ::kill(sessionPid, 0) != 0; }, 5000ms)) << "the session command goes too";
  EXPECT_FALSE(lockHeldBy(lock, pid));
  EXPECT_TRUE(phoc.toplevels().empty());
  EXPECT_FALSE(phoc.tap(1, 1));
  EXPECT_FALSE(phoc.watchIdle(100ms));
  EXPECT_FALSE(phoc.screenshot());
  EXPECT_TRUE(phoc.globals().empty());
  EXPECT_TRUE(waitUntil([&] { return childrenNamed(pid, "Xwayland") == 0; }, 5000ms));
  // XWayland has gone: the harness's X connection is lost, not fatal.
  EXPECT_TRUE(waitUntil([&] { return XPending(phoc.x11()) == 0 && connectionLost(phoc.x11()); },
                        5000ms));
}

// weston's headless backend: an output of the asked size and scale, XWayland,
// and pictures by its screenshooter; it offers none of the wlroots protocols,
// so pointer, toplevels and idle answer nothing there.
TEST(CompositorHarness, WestonStartsHeadlessWithXWaylandAndTakesPictures) {
  CompositorOptions options;
  options.kind = CompositorKind::Weston;
  options.width = 720;
  options.height = 1440;
  options.scale = 2;
  options.xwayland = true;
  Compositor weston;
  if (!weston.start(options)) GTEST_SKIP() << weston.failure();
  EXPECT_EQ(weston.waylandDisplay(), "wayland-kwomp");
  ASSERT_NE(weston.x11(), nullptr);
  Display* dpy = weston.x11();
  EXPECT_EQ(DisplayWidth(dpy, DefaultScreen(dpy)), 360);
  mapProbe(dpy, Rect{0, 0, 360, 720}, 0xff0000);
  std::string why;
  std::optional<Image> picture;
  EXPECT_TRUE(waitUntil(
      [&] {
        picture = weston.screenshot(&why);
        return picture && countNear(*picture, picture->bounds(), Rgb{255, 0, 0}) > 0;
      },
      5000ms, 100ms))
      << why;
  ASSERT_TRUE(picture) << why;
  EXPECT_EQ(picture->width(), 720);
  EXPECT_EQ(picture->height(), 1440);
  EXPECT_FALSE(weston.offers("zwlr_virtual_pointer_manager_v1"));
  EXPECT_FALSE(weston.tap(1, 1));
  EXPECT_TRUE(weston.toplevels().empty());
  EXPECT_FALSE(weston.watchIdle(100ms));
  EXPECT_TRUE(weston.stop().exitedWith(0)) << weston.log();
}

TEST(CompositorHarness, AMissingCompositorIsReportedForASkip) {
  CompositorOptions options = phocOptions(2, false);
  options.width = 721;  // not a whole multiple of the scale
  Compositor phoc;
  EXPECT_FALSE(phoc.start(options));
  EXPECT_NE(phoc.failure().find("multiple of its scale"), std::string::npos) << phoc.failure();

  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", "/nonexistent", 1);
  Compositor missing;
  const bool started = missing.start(phocOptions(1, false));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(started);
  EXPECT_EQ(missing.failure(), "phoc: phoc is not installed (Debian package phoc)");
}

}  // namespace
