// The game as Linux phones run it today: the X11 program under XWayland in
// phoc, the phone compositor, on a 720 x 1440 panel at scale 2 (as Phosh runs
// it) and at scale 1. Its window comes up full screen and focused, frames are
// presented, the compositor's own picture shows the title, the screens answer
// a wtype key and a tap, and Enter ends the game with status 0.
#include "harness/compositor.h"

#include <X11/keysym.h>

#include <algorithm>
#include <iostream>
#include <thread>

namespace {

using namespace harness;

const WindowQuery mainWindow{"VESKTRO", "KwompGLES", true};

struct Case {
  int scale;
  // How the title is left: a key typed by wtype, or a tap.
  bool startByKey;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "scale " << c.scale << ", started by " << (c.startByKey ? "a key" : "a tap");
}

// The compositor's picture of the output, taken again while it shows no ink
// in `area`, for up to three seconds.
// NOTE: while no cursor shows over a full-screen surface, phoc 0.24 hands
// that surface's own buffer straight to its headless output, and screencopy
// pictures then lag by some frames or hold only part of one (the game's
// pointer is invisible); a later picture is whole. A game that draws nothing
// still fails: every picture is black.
std::optional<Image> pictureWithInk(Compositor& compositor, Rect area, std::string* why) {
  std::optional<Image> picture;
  waitUntil(
      [&] {
        picture = compositor.screenshot(why);
        return !picture || inkBounds(*picture, area, 80);
      },
      3000ms, 50ms);
  return picture;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return "Scale" + std::to_string(info.param.scale) + (info.param.startByKey ? "Key" : "Tap");
}

class GameUnderPhocXWayland : public ::testing::TestWithParam<Case> {};

TEST_P(GameUnderPhocXWayland, FullScreenPresentsShowsTheTitleStartsAndEndsWithZero) {
  const Case c = GetParam();
  CompositorOptions options;
  options.width = 720;
  options.height = 1440;
  options.scale = c.scale;
  options.xwayland = true;
  Compositor phoc;
  if (!phoc.start(options)) GTEST_SKIP() << phoc.failure();
  const int screenW = phoc.logicalWidth(), screenH = phoc.logicalHeight();

  GameOptions gameOptions;
  // The X11 backend, as the game runs under XWayland today.
  gameOptions.env = {{"KWOMP_BACKEND", "x11"}};
  Game game = startGame(phoc.x11ClientEnvironment(), gameOptions);
  ASSERT_TRUE(game.started());
  Display* dpy = phoc.x11();
  const Window window = waitForWindow(dpy, mainWindow);
  ASSERT_NE(window, 0u) << game.output() << phoc.log();
  ASSERT_TRUE(game.waitForSwaps(3)) << game.output();

  // The window: XWayland's whole screen, which is the output's logical size.
  EXPECT_TRUE(waitUntil([&] { return rootGeometry(dpy, window) == Rect{0, 0, screenW, screenH}; },
                        5000ms))
      << describeWindow(dpy, window);
  const auto states = netWmState(dpy, window);
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_FULLSCREEN"), states.end())
      << describeWindow(dpy, window);

  // The compositor's view: one toplevel with the title, the X11 class as its
  // app id, full screen on the output and focused.
  std::optional<Toplevel> toplevel;
  EXPECT_TRUE(phoc.waitForToplevels(
      [&](const std::vector<Toplevel>& all) {
        for (const Toplevel& t : all)
          if (t.title == "KwompGLES") toplevel = t;
        return toplevel && toplevel->fullscreen && toplevel->activated;
      },
      5000ms))
      << (toplevel ? (std::ostringstream() << *toplevel).str() : "no toplevel \"KwompGLES\"");
  ASSERT_TRUE(toplevel);
  EXPECT_EQ(toplevel->appId, "VESKTRO") << *toplevel;
  EXPECT_EQ(toplevel->outputs, std::vector<std::string>{"HEADLESS-1"}) << *toplevel;
  EXPECT_EQ(phoc.toplevels().size(), 1u);

  // Frames go on at the frame timer's pace.
  const double from = monotonicSeconds();
  std::this_thread::sleep_for(2000ms);
  const std::size_t frames = countSwapsBetween(game.swaps(), from, from + 2.0);
  EXPECT_GE(frames, 40u) << "frames in 2 s";

  // The compositor's picture, in the output's pixels, shows the title's ink
  // where the game's own window has it, the window's pixels scaled by the
  // output's scale. phoc draws the pointer into its pictures (the
  // game's own cursor is empty, but another window's may show): the pointer
  // waits in the top right corner, above the title, and the rows it covers
  // are left out.
  ASSERT_TRUE(phoc.movePointer(screenW - 1, 0));
  std::string why;
  const int arrowRows = 64;
  const std::optional<Image> picture =
      pictureWithInk(phoc, Rect{0, arrowRows * c.scale, 720, 1440 - arrowRows * c.scale}, &why);
  const std::optional<Image> own = grabWindow(dpy, window);
  ASSERT_TRUE(picture) << why;
  ASSERT_TRUE(own);
  EXPECT_EQ(picture->width(), 720);
  EXPECT_EQ(picture->height(), 1440);
  ASSERT_EQ(own->width(), screenW);
  const std::optional<Rect> shown =
      inkBounds(*picture, Rect{0, arrowRows * c.scale, 720, 1440 - arrowRows * c.scale}, 80);
  const std::optional<Rect> drawn = inkBounds(*own, Rect{0, arrowRows, screenW, screenH - arrowRows}, 80);
  ASSERT_TRUE(shown) << "no title in the compositor's picture";
  ASSERT_TRUE(drawn) << "no title in the game's window";
  EXPECT_NEAR(shown->x, drawn->x * c.scale, c.scale);
  EXPECT_NEAR(shown->y, drawn->y * c.scale, c.scale);
  EXPECT_NEAR(shown->width, drawn->width * c.scale, 2 * c.scale);
  EXPECT_NEAR(shown->height, drawn->height * c.scale, 2 * c.scale);
  EXPECT_EQ(countBlue(*picture), 0) << "the title has no ledges";
  // What the panel shows, for whoever reads the log.
  const bool cutOff = drawn->x == 0 && drawn->x + drawn->width == screenW;
  std::cout << "[ observed ] scale " << c.scale << ": window " << *rootGeometry(dpy, window)
            << " drawn at " << own->width() << "x" << own->height() << " and shown "
            << picture->width() << "x" << picture->height() << "; title ink " << *drawn
            << (cutOff ? " (runs off both sides)" : "") << "; " << frames << " frames in 2 s\n";

  // The seat's idle time from here on: see the observation below.
  ASSERT_TRUE(phoc.watchIdle(500ms));

  // A key or a tap leaves the title: the game's ledges appear.
  if (c.startByKey) {
    ASSERT_TRUE(phoc.pressKey("Right"));
  } else {
    ASSERT_TRUE(phoc.tap(screenW / 2, screenH / 2));
  }
  std::optional<Image> playing;
  EXPECT_TRUE(waitUntil(
      [&] {
        playing = phoc.screenshot();
        return playing && countBlue(*playing) > 500;
      },
      5000ms, 100ms))
      << "no ledges after " << (c.startByKey ? "Right" : "a tap");
  // phoc 0.24 offers no idle inhibitor, and XWayland passes on no screen
  // saver reset: the compositor's idle time runs on while the game plays.
  std::this_thread::sleep_for(1000ms);
  const IdleReport idle = phoc.idleReport();
  std::cout << "[ observed ] while playing, 500 ms without input: the seat "
            << (idle.idle ? "went idle" : "stayed awake") << "\n";

  ASSERT_TRUE(phoc.pressKey("Return"));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
}

INSTANTIATE_TEST_SUITE_P(Panels, GameUnderPhocXWayland,
                         ::testing::Values(Case{2, true}, Case{1, false}), caseName);

}  // namespace
