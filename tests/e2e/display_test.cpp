// The real game on X screens of other depths than 24 bits, and with
// EGL_PLATFORM set in its environment: the picture it draws there.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "gl/screen_layout.h"
#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The game with these variables on a private server of this depth, its
// window shown and its first frames presented.
PlayOptions onScreen(int depth, const Environment& env = {}) {
  PlayOptions options;
  options.server.depth = depth;
  options.game.env = env;
  options.frames = 2;
  return options;
}

// The first game's layout under the pause screen: two arrow keys at once
// start the game and pause it before its first step, and the paused game
// presents the same picture on every frame (the pause texts, the ledges,
// the ball, the score: every kind of drawing the game does).
Image pausedFirstLayout(Play& r) {
  Display* dpy = r.server.display();
  EXPECT_TRUE(pressKey(dpy, XK_Right));
  EXPECT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(1200ms);
  std::optional<Image> image = r.picture();
  EXPECT_TRUE(image.has_value());
  return image ? *image : Image{};
}

// A channel of 8 bits as the step of a channel of `bits` bits it rounds to.
int level(int value, int bits) {
  const int top = (1 << bits) - 1;
  return (value * top + 127) / 255;
}

// The same picture on both screens, as far as 5-6-5 can hold it: each
// channel within two steps of 5-6-5 of the 24-bit picture everywhere, and
// within one step at all but a few pixels (each additive layer rounds to
// the coarser buffer). A config of the wrong visual drew dotted blocks.
TEST(Depth, ASixteenBitScreenShowsWhatATwentyFourBitOneShows) {
  Play deep, shallow;
  ASSERT_TRUE(startPlay(deep, onScreen(24)));
  ASSERT_TRUE(startPlay(shallow, onScreen(16)));
  const Image expected = pausedFirstLayout(deep);
  const Image shown = pausedFirstLayout(shallow);
  ASSERT_EQ(shown.width(), expected.width());
  ASSERT_EQ(shown.height(), expected.height());
  EXPECT_GT(countInk(expected, expected.bounds()), 20000) << "the 24-bit picture is nearly empty";

  int twoSteps = 0, worst = 0;
  std::ostringstream worstPixel;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      const Rgb a = expected.at(x, y), b = shown.at(x, y);
      const int steps = std::max({std::abs(level(a.r, 5) - level(b.r, 5)), std::abs(level(a.g, 6) - level(b.g, 6)),
                                  std::abs(level(a.b, 5) - level(b.b, 5))});
      if (steps > worst) {
        worstPixel.str("");
        worstPixel << "(" << x << ", " << y << "): " << a << " on 24 bits, " << b << " on 16 bits";
      }
      if (steps == 2) ++twoSteps;
      worst = std::max(worst, steps);
    }
  }
  EXPECT_LE(worst, 2) << "the furthest pixel " << worstPixel.str();
  EXPECT_LE(twoSteps, 50) << "pixels two steps off";
}

// EGL_PLATFORM names the platform EGL assumes for a display it has to
// guess; the game's display is asked for as X11's, so the game draws its
// title and ends normally whatever the variable says.
class EglPlatformVariable : public testing::TestWithParam<const char*> {};

TEST_P(EglPlatformVariable, DoesNotChangeWhatTheGameDraws) {
  Play r;
  ASSERT_TRUE(startPlay(r, onScreen(24, {{"EGL_PLATFORM", GetParam()}})));
  ASSERT_TRUE(r.game.waitForSwaps(5)) << r.game.output();
  for (const SwapLogEntry& e : r.game.swapLogEntries()) {
    if (e.tag == "swap") {
      EXPECT_EQ(e.result, 1) << "a present failed";
    }
  }
  std::optional<Image> image = r.picture();
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(layout::inkOutside(*image, layout::titleRects(2), 40), 0) << "ink outside the title's texts";
  for (const Rect& text : layout::titleRects(0)) {
    EXPECT_GT(countInk(*image, text), 10) << "a text of the title is missing";
  }

  ASSERT_TRUE(sendDeleteWindow(r.server.display(), r.window));
  const ExitStatus status = r.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << r.game.output();
}

INSTANTIATE_TEST_SUITE_P(Values, EglPlatformVariable, testing::Values("wayland", "drm", "x11"),
                         [](const testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

}  // namespace
