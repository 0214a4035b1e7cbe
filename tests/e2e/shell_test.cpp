// The game's shell on a real X server: its window, one copy only, the frame
// pacing, keeping the display awake, and the ways the program ends.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

const WindowQuery mainWindow{"VESKTRO", "KwompGLES", false};

// The game on a private server of the size (with openbox when asked), its
// window there and its first frame presented.
PlayOptions onServer(bool windowManager, int width = 480, int height = 640) {
  PlayOptions options;
  options.server.width = width;
  options.server.height = height;
  options.server.windowManager = windowManager;
  options.window = mainWindow;
  options.frames = 1;
  return options;
}

TEST(Shell, OneUndecoratedWindowOfTheWholeScreen) {
  Play r;
  ASSERT_TRUE(startPlay(r, onServer(false, 480, 640)));
  Display* dpy = r.server.display();
  EXPECT_EQ(countWindows(dpy, "VESKTRO"), 1);
  EXPECT_EQ(netWmName(dpy, r.window), "KwompGLES");
  EXPECT_EQ(wmName(dpy, r.window), "KwompGLES");
  EXPECT_EQ(wmClass(dpy, r.window)->className, "VESKTRO");
  EXPECT_EQ(netWmPid(dpy, r.window), r.game.process.pid());
  EXPECT_EQ(motifDecorations(dpy, r.window), false);
  EXPECT_EQ(rootGeometry(dpy, r.window), (Rect{0, 0, 480, 640}));
  auto protocols = wmProtocols(dpy, r.window);
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
}

TEST(Shell, UnderAWindowManagerFullScreenAndAbove) {
  Play r;
  ASSERT_TRUE(startPlay(r, onServer(true, 640, 480)));
  Display* dpy = r.server.display();
  auto has = [&](const char* state) {
    auto states = netWmState(dpy, r.window);
    return std::find(states.begin(), states.end(), state) != states.end();
  };
  EXPECT_TRUE(waitUntil([&] { return has("_NET_WM_STATE_FULLSCREEN"); }, 5000ms)) << describeWindow(dpy, r.window);
  EXPECT_TRUE(has("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(waitUntil([&] { return rootGeometry(dpy, r.window) == Rect{0, 0, 640, 480}; }, 5000ms))
      << describeWindow(dpy, r.window);
}

TEST(Shell, SecondStartActivatesTheFirstAndEndsAtOnce) {
  Play r;
  ASSERT_TRUE(startPlay(r, onServer(true)));
  Display* dpy = r.server.display();
  // Another window takes the focus first, so the activation can be seen.
  Window other = XCreateSimpleWindow(dpy, r.server.root(), 10, 10, 100, 100, 0, 0, 0);
  XMapWindow(dpy, other);
  XSync(dpy, False);
  ASSERT_TRUE(waitUntil([&] { return activeWindow(dpy) == other; }, 5000ms));

  Game second = startGame(r.server);
  ASSERT_TRUE(second.started());
  ExitStatus status = second.process.wait(1000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status;
  EXPECT_TRUE(second.swaps().empty());
  EXPECT_EQ(countWindows(dpy, "VESKTRO"), 1);
  EXPECT_TRUE(waitUntil([&] { return activeWindow(dpy) == r.window; }, 3000ms));
  EXPECT_TRUE(r.game.process.running());
}

// Copies started at the same moment, as a double click on a menu entry
// starts two: each round exactly one window stays, the other copies end with
// status 0 without presenting a frame, and the one left is the active window.
struct RaceCase {
  int copies;
  bool windowManager;
};

void PrintTo(const RaceCase& c, std::ostream* out) {
  *out << c.copies << " copies, " << (c.windowManager ? "openbox" : "no window manager");
}

class SimultaneousStarts : public testing::TestWithParam<RaceCase> {};

TEST_P(SimultaneousStarts, LeaveExactlyOneWindow) {
  constexpr int rounds = 10;
  XServer server;
  ServerOptions options;
  options.windowManager = GetParam().windowManager;
  ASSERT_TRUE(server.start(options));
  Display* dpy = server.display();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<Game> games;
    for (int i = 0; i < GetParam().copies; ++i) games.push_back(startGame(server));
    const auto ended = [&] {
      return std::count_if(games.begin(), games.end(), [](Game& g) { return !g.process.running(); });
    };
    // A copy that lost waits at most 5 s for the first one's window.
    ASSERT_TRUE(waitUntil([&] { return ended() == GetParam().copies - 1; }, 8000ms))
        << ended() << " of " << GetParam().copies << " copies ended";
    Game* left = nullptr;
    for (Game& g : games) {
      if (g.process.running()) {
        left = &g;
      } else {
        EXPECT_TRUE(g.process.status().exitedWith(0)) << g.process.status() << g.output();
        EXPECT_TRUE(g.swaps().empty()) << "a copy that ended presented a frame";
      }
    }
    ASSERT_NE(left, nullptr);
    const Window window = waitForWindow(dpy, mainWindow);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(left->waitForSwaps(1)) << left->output();
    EXPECT_EQ(netWmPid(dpy, window), left->process.pid());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(countWindows(dpy, "VESKTRO"), 1);
    if (GetParam().windowManager) {
      EXPECT_TRUE(waitUntil([&] { return activeWindow(dpy) == window; }, 3000ms))
          << describeWindow(dpy, activeWindow(dpy));
    }
    // Closed, it frees the claim for the next round.
    ASSERT_TRUE(sendDeleteWindow(dpy, window));
    EXPECT_TRUE(left->process.wait(5000ms).exitedWith(0));
    ASSERT_TRUE(waitForNoWindow(dpy, mainWindow, 5000ms));
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, SimultaneousStarts,
                         testing::Values(RaceCase{2, false}, RaceCase{3, false}, RaceCase{2, true},
                                         RaceCase{3, true}),
                         [](const auto& param) {
                           return std::to_string(param.param.copies) +
                                  (param.param.windowManager ? "UnderOpenbox" : "WithoutAWindowManager");
                         });

TEST(Shell, AnotherProgramsWindowOfTheSameClassDoesNotStopAStart) {
  XServer server;
  ASSERT_TRUE(server.start());
  Display* dpy = server.display();
  Window impostor = XCreateSimpleWindow(dpy, server.root(), 0, 0, 50, 50, 0, 0, 0);
  XClassHint hint{const_cast<char*>("other"), const_cast<char*>("VESKTRO")};
  XSetClassHint(dpy, impostor, &hint);
  XStoreName(dpy, impostor, "Something else");
  XMapWindow(dpy, impostor);
  XSync(dpy, False);

  Game game = startGame(server);
  EXPECT_NE(waitForWindow(dpy, mainWindow), 0u) << game.output();
  EXPECT_TRUE(game.process.running());
}

// Start-up presents one frame, into the window the server shows; the next
// comes from the 40 ms frame timer. (A paint answering the map would follow
// the first at once.)
class StartUpFrame : public testing::TestWithParam<bool> {};

TEST_P(StartUpFrame, OnePresentAtShowThenTheFrameTimers) {
  Play r;
  ASSERT_TRUE(startPlay(r, onServer(GetParam())));
  EXPECT_TRUE(isViewable(r.server.display(), r.window));
  ASSERT_TRUE(r.game.waitForSwaps(3)) << r.game.output();
  const std::vector<double> swaps = r.game.swaps();
  EXPECT_GE(swaps[1] - swaps[0], 0.010) << "a second present followed the first at once";
}

// NOTE: testing::Bool() would meet Xlib's Bool macro here.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWindowManager, StartUpFrame, testing::Values(false, true),
                         [](const auto& param) {
                           return std::string(param.param ? "Openbox" : "NoWindowManager");
                         });

TEST(Shell, TwentyFiveFramesASecondPlusTheKeepAwakeFrameAndTheScreenKeptAwake) {
  Play r;
  ASSERT_TRUE(startPlay(r, onServer(false)));
  Display* dpy = r.server.display();
  double start = monotonicSeconds() + 0.5;
  unsigned long maxIdle = 0;
  while (monotonicSeconds() < start + 10.5) {
    if (auto idle = idleMillis(dpy)) maxIdle = std::max(maxIdle, *idle);
    std::this_thread::sleep_for(200ms);
  }
  std::size_t frames = countSwapsBetween(r.game.swaps(), start, start + 10.0);
  // 250 ticks of the 40 ms timer and 2 of the 5 s timer.
  EXPECT_GE(frames, 249u);
  EXPECT_LE(frames, 255u);
  EXPECT_LT(maxIdle, 5600u) << "the screen saver was not reset every 5 s";
  EXPECT_TRUE(r.game.process.running());
}

TEST(Shell, CloseFromTheWindowManagerTearsDownAndExitsZero) {
  Play r;
  ASSERT_TRUE(startPlay(r, onServer(true)));
  ASSERT_TRUE(sendDeleteWindow(r.server.display(), r.window));
  ExitStatus status = r.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << r.game.output();
  std::vector<std::string> tags = swapLogTags(r.game.swapLogEntries());
  std::vector<std::string> teardown;
  for (auto it = tags.rbegin(); it != tags.rend() && *it != "swap"; ++it) teardown.insert(teardown.begin(), *it);
  EXPECT_EQ(teardown, (std::vector<std::string>{"make_current", "destroy_surface", "destroy_context", "terminate"}));
}

// An X authority file holding one MIT-MAGIC-COOKIE-1 entry for any host and
// display, in the format Xlib and the X server read: a 16-bit family, then
// address, display number, name and data, each after its 16-bit length, all
// big-endian.
bool writeCookieFile(const std::string& path, const std::string& cookie) {
  std::string bytes("\xff\xff", 2);  // FamilyWild
  auto counted = [&](const std::string& field) {
    bytes += static_cast<char>(field.size() >> 8);
    bytes += static_cast<char>(field.size() & 0xFF);
    bytes += field;
  };
  counted("");
  counted("");
  counted("MIT-MAGIC-COOKIE-1");
  counted(cookie);
  return writeTextFile(path, bytes);
}

// Started where no display can be had, the game says on standard error, in
// one line, which displays it tried (with the cause where it knows it) and
// which are not named, and ends with status 0 without a window.
TEST(Shell, WithoutAUsableDisplayItNamesTheDisplayAndEndsWithZero) {
  // A server that refuses clients without its cookie; the test's own
  // connection shows it the cookie through XAUTHORITY.
  TempDir dir;
  const std::string cookieFile = dir.file("cookie");
  ASSERT_TRUE(writeCookieFile(cookieFile, std::string(16, '\x5a')));
  ASSERT_TRUE(writeTextFile(dir.file("none"), ""));
  const char* oldAuthority = std::getenv("XAUTHORITY");
  const std::string savedAuthority = oldAuthority ? oldAuthority : "";
  setenv("XAUTHORITY", cookieFile.c_str(), 1);
  XServer refusing;
  ServerOptions options;
  options.extraArgs = {"-auth", cookieFile};
  const bool started = refusing.start(options);
  if (oldAuthority) setenv("XAUTHORITY", savedAuthority.c_str(), 1); else unsetenv("XAUTHORITY");
  ASSERT_TRUE(started);

  struct Case {
    const char* what;
    Environment env;
    std::vector<std::string> unset;
    std::string line;
  };
  const Case cases[] = {
      {"nothing named", {}, {"DISPLAY", "WAYLAND_DISPLAY"},
       "kwomp: cannot open a display: WAYLAND_DISPLAY and DISPLAY are not set\n"},
      {"no server there", {{"DISPLAY", ":4093"}}, {"WAYLAND_DISPLAY"},
       "kwomp: cannot open the X display \":4093\"; WAYLAND_DISPLAY is not set\n"},
      {"a server that refuses",
       {{"DISPLAY", refusing.displayName()}, {"XAUTHORITY", dir.file("none")}},
       {"WAYLAND_DISPLAY"},
       "kwomp: cannot open the X display \"" + refusing.displayName() + "\"; WAYLAND_DISPLAY is not set\n"},
      // The cause, not the Wayland library's own line.
      {"Wayland named without XDG_RUNTIME_DIR, no X server",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":4093"}},
       {"XDG_RUNTIME_DIR"},
       "kwomp: cannot open the Wayland display \"wayland-0\" (XDG_RUNTIME_DIR is not set) or the X display "
       "\":4093\"\n"},
      {"no compositor there, DISPLAY unset",
       {{"WAYLAND_DISPLAY", "wayland-gone"}, {"XDG_RUNTIME_DIR", dir.path()}},
       {"DISPLAY"},
       "kwomp: cannot open the Wayland display \"wayland-gone\" (no compositor at " + dir.file("wayland-gone") +
           "); DISPLAY is not set\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions spawn;
    spawn.path = gameBinary();
    spawn.env = c.env;
    spawn.unsetEnv = c.unset;
    spawn.workDir = dir.path();
    spawn.stderrPath = dir.file("stderr.txt");
    Process game;
    ASSERT_TRUE(game.start(spawn));
    const ExitStatus status = game.wait(5000ms);
    EXPECT_TRUE(status.exitedWith(0)) << status;
    // Xlib may say first why the server refused; the game's one line ends it.
    const std::string errors = game.stderrText();
    if (c.env.size() == 2 && c.env[1].name == "XAUTHORITY") {
      EXPECT_TRUE(errors.ends_with(c.line)) << errors;
    } else {
      EXPECT_EQ(errors, c.line);
    }
    EXPECT_EQ(errors.find("cannot open"), errors.rfind("cannot open")) << errors;
  }
  EXPECT_EQ(countWindows(refusing.display(), "VESKTRO"), 0);
}

// A game that cannot draw ends at once with status 0 and one line on
// standard error saying which step failed, instead of showing a black
// full-screen window that runs on; what EGL made is released.
struct CannotDraw {
  const char* name;
  int depth;
  Environment env;
  std::vector<std::string> says;  // parts of the line
  int terminates;  // eglTerminate calls: one once a display was made
};

void PrintTo(const CannotDraw& c, std::ostream* out) { *out << c.name; }

class WithoutADrawableScreen : public testing::TestWithParam<CannotDraw> {};

TEST_P(WithoutADrawableScreen, TheGameEndsAtOnceAndSaysWhy) {
  const CannotDraw& c = GetParam();
  XServer server;
  ServerOptions options;
  options.depth = c.depth;
  ASSERT_TRUE(server.start(options));
  GameOptions gameOptions;
  gameOptions.env = c.env;
  Game game = startGame(server, gameOptions);
  ASSERT_TRUE(game.started());
  const ExitStatus status = game.process.wait(10000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();

  const std::string errors = game.process.stderrText();
  std::vector<std::string> ours;
  for (std::size_t at = 0; (at = errors.find("kwomp: ", at)) != std::string::npos; ++at)
    ours.push_back(errors.substr(at, errors.find('\n', at) - at));
  ASSERT_EQ(ours.size(), 1u) << errors;
  for (const std::string& part : c.says) EXPECT_NE(ours[0].find(part), std::string::npos) << ours[0];

  std::vector<std::string> tags = swapLogTags(game.swapLogEntries());
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "swap"), 0) << "no frame without a surface";
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "terminate"), c.terminates);
  EXPECT_EQ(countWindows(server.display(), "VESKTRO"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, WithoutADrawableScreen,
    testing::Values(
        // Mesa offers 15-bit screens only configs of a 32-bit visual, which
        // cannot draw into a window of the screen's own visual.
        CannotDraw{"Depth15", 15, {}, {"draws to the window's visual", "on this 15-bit screen"}, 1},
        // Mesa finds no config at all for an 8-bit screen.
        CannotDraw{"Depth8", 8, {}, {"EGL cannot be initialised on this 8-bit screen"}, 1},
        // An EGL with no driver gives no display.
        CannotDraw{"NoEglDriver", 24, {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl.json"}},
                   {"EGL gives no display for the window"}, 0}),
    [](const testing::TestParamInfo<CannotDraw>& row) { return std::string(row.param.name); });

}  // namespace
