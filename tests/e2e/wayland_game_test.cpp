// The game as a native Wayland client in phoc, the phone compositor, on a
// 720 x 1440 panel at scale 2 (as Phosh runs it) and at scale 1: full screen
// with its title and app id, the title and the first game's layout drawn at
// the panel's own pixels as the same game draws them on a 720 x 1440 X
// server, taps and keys driving the screens, steered by the pointer, a
// second start raising the first and ending with 0, the session-bus idle
// inhibition naming the Wayland window, a killed compositor ending the game
// with 0, and the error box when the sensor library is missing. Which
// backend runs for which environment: Wayland where WAYLAND_DISPLAY names a
// compositor, X11 when asked for or when Wayland cannot connect (here the
// X11 backend runs under phoc's XWayland with both displays named), and
// neither ends with 0 and one line.
#include "harness/compositor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace harness;

constexpr const char* gameAppId = "org.example.kwomp";
constexpr const char* gameTitle = "KwompGLES";

CompositorOptions panel(int scale, bool xwayland = false) {
  CompositorOptions options;
  options.width = 720;
  options.height = 1440;
  options.scale = scale;
  options.xwayland = xwayland;
  return options;
}

// The game as a Wayland client of the session, with no X display to fall
// back on.
Game startOnWayland(const Compositor& session, GameOptions options = {}) {
  options.unsetEnv.push_back("DISPLAY");
  return startGame(session.clientEnvironment(), options);
}

std::string describe(const std::optional<Toplevel>& toplevel) {
  if (!toplevel) return "no toplevel";
  std::ostringstream out;
  out << *toplevel;
  return out.str();
}

// The game's window as the compositor lists it, once it is full screen (and
// focused, when asked); the last state seen otherwise.
std::optional<Toplevel> waitForGameToplevel(Compositor& session, bool activated, Millis timeout = 10000ms) {
  std::optional<Toplevel> found;
  session.waitForToplevels(
      [&](const std::vector<Toplevel>& all) {
        found.reset();
        for (const Toplevel& t : all)
          if (t.title == gameTitle && t.appId == gameAppId) found = t;
        return found && found->fullscreen && (!activated || found->activated);
      },
      timeout);
  return found;
}

int countTitled(const std::vector<Toplevel>& all, const std::string& title) {
  return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Toplevel& t) { return t.title == title; }));
}

bool isActivated(const std::vector<Toplevel>& all, const std::string& appId) {
  return std::any_of(all.begin(), all.end(), [&](const Toplevel& t) { return t.appId == appId && t.activated; });
}

// Pictures of the output until one satisfies `good`; the last one taken
// otherwise.
// NOTE: while no cursor shows over a full-screen surface, phoc 0.24 hands
// that surface's own buffer to its headless output, and screencopy's
// pictures then lag a few frames behind or hold part of a frame; a later
// picture is whole and current.
std::optional<Image> pictureWhere(Compositor& session, const std::function<bool(const Image&)>& good,
                                  Millis timeout = 5000ms) {
  std::optional<Image> picture;
  waitUntil(
      [&] {
        picture = session.screenshot();
        return picture && good(*picture);
      },
      timeout, 50ms);
  return picture;
}

// Keys typed by wtype, one after the other.
// NOTE: every wtype run brings a new virtual keyboard, and a client hears of
// it only when the seat's capabilities reach it; keys sent before its
// wl_keyboard exists are lost. A Shift and a pause go first.
bool typeKeys(Compositor& session, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"-k", "Shift_L", "-s", "200"};
  for (const std::string& key : keys) args.insert(args.end(), {"-k", key});
  return session.wtype(args);
}

// ---------------------------------------------------------------------------
// The panel at scale 2 and 1, against the same game on X11

// The game on a private X server of the panel's size, as the X11 pixel tests
// see it: the title, and the first game's layout, paused before its first
// step (two taps at once: the first starts the game, the second, read during
// the start's wait, before any frame timer tick, pauses it). The playfield's
// generator starts from the same seed in every process, so that layout is
// the same on any backend.
struct X11Pictures {
  Image title;
  Image firstLayout;
};

X11Pictures x11Pictures() {
  X11Pictures out;
  XServer server;
  ServerOptions options;
  options.width = 720;
  options.height = 1440;
  if (!server.start(options)) return out;
  Game game = startGame(server);
  Display* dpy = server.display();
  const Window window = waitForWindow(dpy, WindowQuery{"VESKTRO", gameTitle, true});
  if (!window || !game.waitForSwaps(3)) return out;
  if (auto picture = grabWindow(dpy, window)) out.title = *picture;
  tap(dpy, 360, 900);
  tap(dpy, 360, 900);
  std::this_thread::sleep_for(1200ms);
  if (auto picture = grabWindow(dpy, window)) out.firstLayout = *picture;
  return out;
}

struct PanelCase {
  int scale;
  // The output's scale changed while the title shows, to each of these in
  // turn (by wlr-randr, through the compositor's output management).
  std::vector<int> scaleChanges;
  // How the game is ended: KP_Enter while it runs, or EXIT on the pause screen.
  bool endByExitTap;
};

void playOnThePanel(const PanelCase& c, const X11Pictures& x11) {
  Compositor phoc;
  if (!phoc.start(panel(c.scale))) GTEST_SKIP() << phoc.failure();
  const int w = phoc.logicalWidth(), h = phoc.logicalHeight();
  Game game = startOnWayland(phoc);
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForSwaps(3)) << game.output() << phoc.log();
  const double from = monotonicSeconds();

  // One window, full screen on the panel, focused, named for the desktop entry.
  const std::optional<Toplevel> toplevel = waitForGameToplevel(phoc, true);
  ASSERT_TRUE(toplevel && toplevel->fullscreen && toplevel->activated) << describe(toplevel) << game.output();
  EXPECT_EQ(toplevel->outputs, std::vector<std::string>{"HEADLESS-1"}) << *toplevel;
  EXPECT_EQ(phoc.toplevels().size(), 1u);

  // The title where X11 draws it, at the panel's 720 x 1440 pixels at either
  // scale. The pointer over the game shows no cursor in the picture.
  ASSERT_TRUE(phoc.movePointer(w / 2, h - 1));
  const std::optional<Rect> x11Ink = inkBounds(x11.title, x11.title.bounds(), 80);
  ASSERT_TRUE(x11Ink);
  std::optional<Rect> ink;
  const auto titleAsOnX11 = [&] {
    return pictureWhere(phoc, [&](const Image& picture) {
      ink = inkBounds(picture, picture.bounds(), 80);
      return ink && *ink == *x11Ink;
    });
  };
  const std::optional<Image> title = titleAsOnX11();
  ASSERT_TRUE(title);
  ASSERT_EQ(title->width(), 720);
  ASSERT_EQ(title->height(), 1440);
  ASSERT_TRUE(ink) << "no title on the panel";
  EXPECT_NEAR(ink->x, x11Ink->x, 2);
  EXPECT_NEAR(ink->y, x11Ink->y, 2);
  EXPECT_NEAR(ink->width, x11Ink->width, 4);
  EXPECT_NEAR(ink->height, x11Ink->height, 4);
  EXPECT_EQ(countBlue(*title), 0) << "the title has no ledges";

  // Frames at the frame timer's pace: the swaps wait for no frame callback.
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, from + 2.0 - monotonicSeconds())));
  const std::size_t frames = countSwapsBetween(game.swaps(), from, from + 2.0);
  EXPECT_GE(frames, 40u) << "frames in 2 s";

  // At every new scale the game fills the panel at its pixels again.
  for (const int scale : c.scaleChanges) {
    SCOPED_TRACE("output scale changed to " + std::to_string(scale));
    ASSERT_TRUE(phoc.setOutputScale(scale)) << "wlr-randr failed";
    titleAsOnX11();
    EXPECT_EQ(ink, x11Ink);
    const std::optional<Toplevel> now = waitForGameToplevel(phoc, false);
    EXPECT_TRUE(now && now->fullscreen) << describe(now);
  }

  // Two taps at once, so that the second comes during the first one's wait:
  // the first game's layout, paused, as on X11. Then a keyboard comes and
  // goes (a Shift, which changes nothing), after which phoc shows its arrow
  // again until the game hides it: pixel for pixel, no cursor shows.
  ASSERT_TRUE(phoc.tap(w / 2, h * 5 / 8));
  ASSERT_TRUE(phoc.tap(w / 2, h * 5 / 8));
  ASSERT_TRUE(typeKeys(phoc, {}));
  int unlike = 720 * 1440;
  const std::optional<Image> paused = pictureWhere(
      phoc,
      [&](const Image& picture) {
        const int different = countDifferent(picture, x11.firstLayout);
        if (different >= 0) unlike = std::min(unlike, different);
        return different == 0;
      },
      4000ms);
  ASSERT_TRUE(paused);
  EXPECT_EQ(unlike, 0) << "pixels unlike the X11 game's first layout";
  EXPECT_GT(countBlue(*paused), 500) << "the ledges";
  if (::testing::Test::HasFailure()) {
    writePng(*paused, "/tmp/kwomp-wayland-scale" + std::to_string(c.scale) + "-first-layout.png");
    writePng(x11.firstLayout, "/tmp/kwomp-x11-first-layout.png");
  }

  // A tap below the picture's middle (row 720 of the panel's pixels, 360 of
  // the logical 720 at scale 2) is RESUME: the ledges move on.
  ASSERT_TRUE(phoc.tap(w / 2, h * 5 / 8));
  EXPECT_TRUE(pictureWhere(phoc, [&](const Image& picture) { return countDifferent(picture, *paused, 8) > 1000; }))
      << "the game did not resume";
  ASSERT_TRUE(game.process.running()) << "RESUME was taken for EXIT\n" << game.output();

  if (c.endByExitTap) {
    // Paused again, a tap above the middle is EXIT.
    ASSERT_TRUE(typeKeys(phoc, {"Right"}));
    ASSERT_TRUE(phoc.tap(w / 2, h * 3 / 8));
  } else {
    ASSERT_TRUE(typeKeys(phoc, {"KP_Enter"}));
  }
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
  EXPECT_EQ(game.process.stderrText(), "");
  std::cout << "[ observed ] scale " << c.scale << ": " << frames << " frames in 2 s; title ink " << *ink
            << " (X11 " << *x11Ink << "); " << unlike << " pixels unlike X11 in the first layout\n";
}

TEST(WaylandGame, FullScreenAtThePanelsPixelsDrawnAsOnX11AndDrivenByTapsAndKeys) {
  const X11Pictures x11 = x11Pictures();
  ASSERT_FALSE(x11.title.empty() || x11.firstLayout.empty()) << "no X11 pictures to compare with";
  const bool canChangeScale = !findProgram("wlr-randr").empty();
  if (!canChangeScale) std::cout << "[ skipped  ] scale changes: wlr-randr is not installed (scripts/setup)\n";
  const std::vector<int> scaleChanges = canChangeScale ? std::vector<int>{1, 3, 2} : std::vector<int>{};
  for (const PanelCase& c : {PanelCase{2, scaleChanges, false}, PanelCase{1, {}, true}}) {
    SCOPED_TRACE("scale " + std::to_string(c.scale));
    playOnThePanel(c, x11);
  }
}

// ---------------------------------------------------------------------------
// One game's life on a phone: steered by the pointer, brought back by a
// second start, keeping the session awake, ended by the compositor's loss

// The value of key=value in a line of the inhibit service's log.
std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = (" " + line).find(" " + key + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 1;
  return line.substr(start, line.find(' ', start) - start);
}

std::optional<std::string> logLine(const std::string& log, const std::string& prefix) {
  std::istringstream lines(readTextFile(log));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(prefix + " ")) return line;
  return std::nullopt;
}

TEST(WaylandGameOnAPhone, SteeredByThePointerRaisedByASecondStartKeptAwakeAndEndedWithALostCompositor) {
  SessionBus bus;
  ASSERT_TRUE(bus.start());
  TempDir serviceDir;
  const std::string serviceLog = serviceDir.file("inhibit.log");
  Process service;
  ASSERT_TRUE(service.start(ProcessOptions{.path = binDir() + "/fake_inhibit_service",
                                           .args = {"--log", serviceLog, "--portal", "grant", "--screensaver", "grant"},
                                           .env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}},
                                           .stderrPath = serviceDir.file("inhibit.err")}));
  ASSERT_TRUE(waitUntil([&] { return readTextFile(serviceLog).starts_with("ready\n"); }, 10000ms))
      << service.stderrText();

  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  const int w = phoc.logicalWidth(), h = phoc.logicalHeight();
  // A keyboard on the seat for the whole session, as a phone's on-screen
  // keyboard is: the game has a keyboard from the start, and the keys typed
  // below come from a second one.
  Process keyboard;
  ASSERT_TRUE(keyboard.start(ProcessOptions{
      .path = "wtype", .args = {"-k", "Shift_L", "-s", "600000"}, .env = phoc.clientEnvironment()}));
  const GameOptions options{.env = {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"KWOMP_TILT_SOURCE", "pointer"}}};
  ASSERT_TRUE(phoc.movePointer(w / 2, h / 2));
  Game game = startOnWayland(phoc, options);
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForSwaps(3)) << game.output() << phoc.log();
  ASSERT_TRUE(waitForGameToplevel(phoc, true)) << game.output();

  // The pointer source reads the pointer over the game's surface in the
  // panel's pixels, against the panel's centre: an eighth of the width right
  // of the centre (logical 225 of 360) rolls the ball right.
  ASSERT_TRUE(phoc.movePointer(w / 2, h / 2));
  ASSERT_TRUE(typeKeys(phoc, {"Right"}));
  ASSERT_TRUE(pictureWhere(phoc, [](const Image& p) { return countBlue(p) > 500; })) << "the game did not start";
  std::this_thread::sleep_for(500ms);

  // How far the ball goes sideways with the pointer at x, until it has gone
  // 40 pixels the expected way (or 4 s have passed): the moves between
  // pictures, without the jumps of a ball that wraps round an edge or
  // starts a new game (a ball that falls stands still for a second first).
  const auto ballDrift = [&](int pointerX, int direction) {
    EXPECT_TRUE(phoc.movePointer(pointerX, h / 2));
    double drift = 0;
    std::optional<double> last;
    const double until = monotonicSeconds() + 4.0;
    while (drift * direction < 40 && monotonicSeconds() < until) {
      const std::optional<Image> picture = phoc.screenshot();
      const std::optional<double> column = picture ? ballColumn(*picture) : std::nullopt;
      if (column && last && std::abs(*column - *last) < 100) drift += *column - *last;
      if (column) last = column;
      std::this_thread::sleep_for(50ms);
    }
    return drift;
  };
  const double right = ballDrift(w / 2 + w / 8, 1);
  const double left = ballDrift(w / 2 - w / 8, -1);
  EXPECT_GT(right, 40) << game.output();
  EXPECT_LT(left, -40) << game.output();

  // A keyboard came and went for the key above, after which phoc shows its
  // arrow again even over the game; the pointer moved, it is hidden again:
  // the black band below the picture stays black under the pointer.
  ASSERT_TRUE(phoc.movePointer(w / 2, h - 20));
  const Rect band{0, 1200, 720, 240};
  const std::optional<Image> bottom = pictureWhere(phoc, [&](const Image& p) { return countInk(p, band) == 0; }, 2000ms);
  ASSERT_TRUE(bottom);
  EXPECT_EQ(countInk(*bottom, band), 0) << "a cursor over the game";

  // From the first keep-awake tick on, the game holds an idle inhibition of
  // the screen saver service (outside a sandbox the portal is not asked).
  std::optional<std::string> inhibit;
  EXPECT_TRUE(waitUntil([&] { return (inhibit = logLine(serviceLog, "screensaver.Inhibit")).has_value(); }, 15000ms))
      << readTextFile(serviceLog);
  if (inhibit) {
    EXPECT_EQ(field(*inhibit, "app"), "kwomp") << *inhibit;
  }

  // Another program comes to the front, and the game gives its inhibition
  // back; a second start brings the game back and ends with 0, having shown
  // nothing.
  Process other;
  ASSERT_TRUE(other.start(ProcessOptions{.path = binDir() + "/kwomp_wayland_probe",
                                         .args = {"--class", "org.example.other", "--windowed"},
                                         .env = phoc.clientEnvironment()}));
  ASSERT_TRUE(phoc.waitForToplevels([](const auto& all) { return isActivated(all, "org.example.other"); }, 5000ms));
  EXPECT_TRUE(waitUntil([&] { return logLine(serviceLog, "screensaver.UnInhibit").has_value(); }, 3000ms))
      << readTextFile(serviceLog);
  Game second = startOnWayland(phoc, options);
  ASSERT_TRUE(second.started());
  const ExitStatus secondStatus = second.process.wait(10000ms);
  EXPECT_TRUE(secondStatus.exitedWith(0)) << secondStatus << "\n" << second.output();
  EXPECT_EQ(second.output(), "");
  EXPECT_TRUE(second.swaps().empty()) << "the second start drew";
  EXPECT_TRUE(phoc.waitForToplevels([](const auto& all) { return isActivated(all, gameAppId); }, 5000ms))
      << "the running game did not come to the front";
  const std::vector<Toplevel> all = phoc.toplevels();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Toplevel& t) { return t.appId == gameAppId; }), 1);

  // The compositor killed: the game ends with 0 at once.
  ASSERT_TRUE(game.process.running()) << game.output();
  const double killed = monotonicSeconds();
  phoc.kill();
  const ExitStatus status = game.process.wait(5000ms);
  const double took = monotonicSeconds() - killed;
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
  std::cout << "[ observed ] ball moved " << right << " / " << left << " px with the pointer right / left"
            << "; the inhibition named " << (inhibit ? field(*inhibit, "app") : "nothing")
            << "; the game ended " << static_cast<int>(took * 1000) << " ms after phoc was killed\n";
}

// ---------------------------------------------------------------------------
// Touch

// A touch screen for the game: kwomp_touch_proxy between the game and phoc
// (which has no touch device) gives the game's seat one, driven by lines
// written to its command fifo, in surface units.
struct TouchScreen {
  TempDir dir;
  Process proxy;
  std::string socketName = "touch-0";

  bool start(const Compositor& session) {
    const std::string fifo = dir.file("commands");
    if (mkfifo(fifo.c_str(), 0600) != 0) return false;
    const std::string socket = session.runtimeDir() + "/" + socketName;
    if (!proxy.start(ProcessOptions{.path = binDir() + "/kwomp_touch_proxy",
                                    .args = {socket, session.runtimeDir() + "/" + session.waylandDisplay(), fifo},
                                    .stderrPath = dir.file("stderr")}))
      return false;
    return waitUntil([&] { return access(socket.c_str(), F_OK) == 0; }, 5000ms);
  }
  bool send(const std::string& line) const { return writeTextFile(dir.file("commands"), line + "\n"); }
  bool down(int x, int y) const { return send("down " + std::to_string(x) + " " + std::to_string(y)); }
  bool tap(int x, int y) const { return down(x, y) && send("up"); }
};

// Swaps in the window of `seconds` that starts `after` seconds from now.
std::size_t framesIn(const Game& game, double after, double seconds) {
  const double from = monotonicSeconds() + after;
  std::this_thread::sleep_for(std::chrono::duration<double>(after + seconds));
  return countSwapsBetween(game.swaps(), from, from + seconds);
}

TEST(WaylandGameTouch, AFingerHeldFreezesTheGameATapStartsPausesAndResumesItAtThePanelsScaleAndCloseEndsIt) {
  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  TouchScreen touch;
  ASSERT_TRUE(touch.start(phoc)) << touch.proxy.stderrText();
  Game game = startOnWayland(phoc, GameOptions{.env = {{"WAYLAND_DISPLAY", touch.socketName}}});
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForSwaps(3)) << game.output() << touch.proxy.stderrText();
  ASSERT_TRUE(waitForGameToplevel(phoc, true)) << game.output();
  const int w = phoc.logicalWidth(), h = phoc.logicalHeight();

  // A finger on the title: nothing is drawn while it stays; lifted, it
  // starts the game.
  ASSERT_TRUE(touch.down(w / 2, h / 2));
  EXPECT_EQ(framesIn(game, 0.2, 0.5), 0u) << "frames while the finger is down";
  ASSERT_TRUE(touch.send("up"));
  const std::optional<Image> running = pictureWhere(phoc, [](const Image& p) { return countBlue(p) > 500; });
  ASSERT_TRUE(running && countBlue(*running) > 500) << "the tap did not start the game\n" << game.output();

  // A tap pauses the running game; a tap below the picture's middle (logical
  // 450 of 720 is row 900 of the panel's 1440: RESUME) resumes it.
  ASSERT_TRUE(touch.tap(w / 2, h * 5 / 8));
  std::this_thread::sleep_for(800ms);
  const std::optional<Image> paused = phoc.screenshot();
  ASSERT_TRUE(paused);
  ASSERT_TRUE(touch.tap(w / 2, h * 5 / 8));
  EXPECT_TRUE(pictureWhere(phoc, [&](const Image& p) { return countDifferent(p, *paused, 8) > 1000; }))
      << "the game did not resume";
  ASSERT_TRUE(game.process.running()) << "RESUME was taken for EXIT\n" << game.output();

  // A touch the compositor takes for a gesture of its own leaves nothing
  // held down: the frames go on.
  ASSERT_TRUE(touch.down(w / 2, h - 10));
  EXPECT_EQ(framesIn(game, 0.2, 0.3), 0u) << "frames while the finger is down";
  ASSERT_TRUE(touch.send("cancel"));
  EXPECT_GT(framesIn(game, 0.6, 0.5), 5u) << "no frames after the touch was cancelled";

  // Closed from the phone's overview: the game tears down (the rendering
  // context released after the window has gone) and ends with 0.
  ASSERT_TRUE(phoc.closeToplevel(gameTitle));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
  EXPECT_EQ(game.process.stderrText(), "");
  const std::vector<std::string> tags = swapLogTags(game.swapLogEntries());
  std::vector<std::string> teardown;
  for (auto it = tags.rbegin(); it != tags.rend() && *it != "swap"; ++it) teardown.insert(teardown.begin(), *it);
  EXPECT_EQ(teardown, (std::vector<std::string>{"make_current", "destroy_surface", "destroy_context", "terminate"}));
}

// ---------------------------------------------------------------------------
// The error box on Wayland

TEST(WaylandGameErrorBox, MissingSensorLibraryShowsTheBoxWhichReturnDismissesEndingWithZero) {
  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  // A copy of the game in a folder without its sensor library (with its
  // Wayland backend).
  TempDir install;
  const std::string program = install.file("kwomp");
  std::filesystem::copy_file(gameBinary(), program);
  std::filesystem::create_symlink(binDir() + "/kwomp-wayland.so", install.file("kwomp-wayland.so"));
  Game game = startOnWayland(phoc, GameOptions{.program = program});
  ASSERT_TRUE(game.started());

  const std::optional<Toplevel> box = phoc.waitForToplevel("Error", gameAppId);
  ASSERT_TRUE(box) << game.output() << phoc.log();
  EXPECT_FALSE(box->fullscreen) << *box;
  EXPECT_TRUE(waitUntil([&] { return game.process.stderrText() == "Error: Unable to load Sensor DLL\n"; }, 3000ms))
      << game.output();

  // Its light face on the black panel, with dark text above its button row
  // (48 units high, drawn at the panel's scale 2); the pointer away from it
  // in the corner.
  ASSERT_TRUE(phoc.movePointer(phoc.logicalWidth() - 1, phoc.logicalHeight() - 1));
  std::optional<Rect> face;
  int text = 0;
  const std::optional<Image> picture = pictureWhere(phoc, [&](const Image& p) {
    face = inkBounds(p, p.bounds(), 200);
    if (!face || face->width < 200 || face->height < 200) return false;
    text = countNear(p, Rect{face->x + 4, face->y + 4, face->width - 8, face->height - 2 * 48 - 8}, Rgb{0, 0, 0}, 60);
    return text > 100;
  });
  ASSERT_TRUE(picture);
  ASSERT_TRUE(face) << "no box on the panel";
  EXPECT_GE(face->width, 200) << *face;
  EXPECT_GT(text, 100) << "text on the box " << *face;
  ASSERT_TRUE(game.process.running()) << "the box waits for the player\n" << game.output();

  ASSERT_TRUE(typeKeys(phoc, {"Return"}));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
  EXPECT_TRUE(game.swaps().empty()) << "no frame is drawn without a sensor";
}

// ---------------------------------------------------------------------------
// Which backend runs

enum class Ran { Wayland, X11, Nothing };

std::ostream& operator<<(std::ostream& out, Ran ran) {
  return out << (ran == Ran::Wayland ? "Wayland" : ran == Ran::X11 ? "X11" : "nothing");
}

struct ChoiceCase {
  const char* name;
  const char* forced;           // KWOMP_BACKEND, or null
  bool wayland;                 // WAYLAND_DISPLAY names the compositor (else: WAYLAND_DISPLAY unset)
  const char* waylandElsewhere; // else WAYLAND_DISPLAY names this socket, where no compositor listens
  int x11;                      // 1: DISPLAY is XWayland's; 0: unset; -1: a display no server has
  Ran ran;
  const char* errorLine;        // for Ran::Nothing
};

// A toplevel of the game's title tells the backend: XWayland gives an X11
// window the class as its app id.
Ran whichRan(Compositor& session, Game& game) {
  Ran ran = Ran::Nothing;
  waitUntil(
      [&] {
        for (const Toplevel& t : session.toplevels()) {
          if (t.title != gameTitle) continue;
          if (t.appId == gameAppId) ran = Ran::Wayland;
          if (t.appId == "VESKTRO") ran = Ran::X11;
        }
        return ran != Ran::Nothing || !game.process.running();
      },
      10000ms);
  return ran;
}

TEST(BackendChoice, WaylandWhereItsDisplayIsNamedX11WhenAskedForOrWhenWaylandFailsNeitherEndsWithZero) {
  Compositor phoc;
  if (!phoc.start(panel(1, true))) GTEST_SKIP() << phoc.failure();
  const ChoiceCase cases[] = {
      {"both displays named", nullptr, true, nullptr, 1, Ran::Wayland, nullptr},
      {"both named, X11 asked for", "x11", true, nullptr, 1, Ran::X11, nullptr},
      // WAYLAND_DISPLAY unset: the default socket, wayland-0.
      {"Wayland asked for, X11 named", "wayland", false, nullptr, 1, Ran::Wayland, nullptr},
      {"no compositor at WAYLAND_DISPLAY", nullptr, false, "wayland-gone", 1, Ran::X11, nullptr},
      {"X11 asked for, no server at DISPLAY", "x11", true, nullptr, -1, Ran::Wayland, nullptr},
      {"no compositor, no DISPLAY", nullptr, false, "wayland-gone", 0, Ran::Nothing,
       "kwomp: cannot open the Wayland display \"wayland-gone\" (no compositor at EMPTY/wayland-gone); "
       "DISPLAY is not set\n"},
      {"Wayland asked for, nothing there", "wayland", false, nullptr, 0, Ran::Nothing,
       "kwomp: cannot open the Wayland display \"wayland-0\" (no compositor at EMPTY/wayland-0); DISPLAY is "
       "not set\n"},
  };
  // Runtime folders: one whose wayland-0 (the socket a client tries when
  // WAYLAND_DISPLAY is unset) is the compositor's, and one without sockets.
  TempDir defaultRuntime, emptyRuntime;
  std::filesystem::create_symlink(phoc.runtimeDir() + "/" + phoc.waylandDisplay(), defaultRuntime.file("wayland-0"));
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool defaultIsThere = !c.wayland && !c.waylandElsewhere && c.ran == Ran::Wayland;
    GameOptions options;
    options.env = {{"XDG_RUNTIME_DIR", c.wayland           ? phoc.runtimeDir()
                                       : defaultIsThere    ? defaultRuntime.path()
                                                           : emptyRuntime.path()}};
    if (c.forced) options.env.push_back({"KWOMP_BACKEND", c.forced});
    if (c.wayland) options.env.push_back({"WAYLAND_DISPLAY", phoc.waylandDisplay()});
    else if (c.waylandElsewhere) options.env.push_back({"WAYLAND_DISPLAY", c.waylandElsewhere});
    else options.unsetEnv.push_back("WAYLAND_DISPLAY");
    if (c.x11 > 0) options.env.push_back({"DISPLAY", phoc.x11DisplayName()});
    else if (c.x11 < 0) options.env.push_back({"DISPLAY", ":4093"});
    else options.unsetEnv.push_back("DISPLAY");
    Game game = startGame(Environment{}, options);
    ASSERT_TRUE(game.started());
    const Ran ran = whichRan(phoc, game);
    EXPECT_EQ(ran, c.ran) << game.output();
    if (c.ran == Ran::Nothing) {
      const ExitStatus status = game.process.wait(5000ms);
      EXPECT_TRUE(status.exitedWith(0)) << status;
      EXPECT_EQ(game.output(), std::regex_replace(c.errorLine, std::regex("EMPTY"), emptyRuntime.path()));
      continue;
    }
    EXPECT_TRUE(game.waitForSwaps(3)) << "no frames\n" << game.output();
    EXPECT_EQ(game.output(), "");
    // Ended, and its window gone, before the next case starts.
    game.process.kill();
    EXPECT_TRUE(phoc.waitForToplevels([](const auto& all) { return countTitled(all, gameTitle) == 0; }, 5000ms));
  }
}

}  // namespace
