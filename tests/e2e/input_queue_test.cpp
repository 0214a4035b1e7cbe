// Keys sent while the game cannot take them: during its half-second waits,
// before its first frame, around its switch to full screen under a window
// manager, and a key held long enough to repeat. None is lost, each acts in
// the order sent, and a key pressed after a held one is not kept waiting.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The game's wait after a change of screen or pause state. A key that comes
// during a wait is taken as soon as the wait is over, before any frame, so
// waits in a row show as one stretch without frames.
constexpr double waitSeconds = 0.5;
// How much later than its waits the next frame may come on a busy machine.
constexpr double slackSeconds = 0.4;
// Time for an event sent by XTest to be read by the game.
constexpr double deliverySeconds = 0.1;

// The longest stretch without a presented frame from `from` on.
double longestGapAfter(const std::vector<double>& swaps, double from) {
  double longest = 0;
  double previous = from;
  for (double t : swaps) {
    if (t <= from) continue;
    longest = std::max(longest, t - previous);
    previous = t;
  }
  return longest;
}

// Starts the game and returns once its window can take keys: focused by the
// window manager, or without one under the pointer. Its first frame may not
// have been presented yet.
void startForKeys(Play& s, bool windowManager) {
  PlayOptions options;
  options.server.windowManager = windowManager;
  options.frames = 0;
  ASSERT_TRUE(startPlay(s, options));
  Display* dpy = s.display();
  ASSERT_TRUE(movePointer(dpy, 240, 320));
  if (windowManager) {
    ASSERT_TRUE(waitUntil([&] { return inputFocus(dpy) == s.window; }, 5000ms, 1ms))
        << describeWindow(dpy, inputFocus(dpy));
  }
}

class KeysDuringWaits : public testing::TestWithParam<bool> {};

TEST_P(KeysDuringWaits, EachKeyActsInTurnAndEnterInAWaitEndsTheGameAfterIt) {
  Play s;
  ASSERT_NO_FATAL_FAILURE(startForKeys(s, GetParam()));
  Display* dpy = s.display();
  // Start at once, before the first frame and while the window manager
  // makes the window full screen.
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  ASSERT_TRUE(s.game.waitForSwaps(3)) << s.game.output();
  std::this_thread::sleep_for(300ms);

  // Pause; resume and pause again from inside the first wait: three waits
  // in a row.
  const double first = monotonicSeconds();
  ASSERT_TRUE(pressKey(dpy, XK_Up));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(pressKey(dpy, XK_Down));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(pressKey(dpy, XK_Left));
  std::this_thread::sleep_for(2000ms);
  const double gap = longestGapAfter(s.game.swaps(), first);
  EXPECT_GE(gap, 3 * waitSeconds - 0.05) << "a key sent during a wait was not taken";
  EXPECT_LT(gap, 3 * waitSeconds + slackSeconds);
  ASSERT_TRUE(s.game.process.running());

  // Resume, and Enter inside that wait: the game ends after it without
  // presenting another frame.
  ASSERT_TRUE(pressKey(dpy, XK_Down));
  const double down = monotonicSeconds();
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  const ExitStatus status = s.game.process.wait(3000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << s.game.output();
  const std::vector<double> swaps = s.game.swaps();
  EXPECT_EQ(std::count_if(swaps.begin(), swaps.end(), [&](double t) { return t > down + deliverySeconds; }), 0)
      << "a frame after the resume that Enter followed";
}

// NOTE: testing::Bool() would meet Xlib's Bool macro here.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutAWindowManager, KeysDuringWaits, testing::Values(false, true),
                         [](const auto& param) {
                           return std::string(param.param ? "Openbox" : "NoWindowManager");
                         });

// An arrow held through many repeats keeps toggling the pause, wait after
// wait, while it is held; once it is let go, the repeats that came during
// the last wait act once, and the next key acts after that.
TEST(HeldKey, AKeyPressedAfterItsReleaseActsWithinAWait) {
  Play s;
  ASSERT_NO_FATAL_FAILURE(startForKeys(s, false));
  Display* dpy = s.display();
  // The server's own repeat: after 300 ms, every 30 ms.
  XAutoRepeatOn(dpy);
  XkbSetAutoRepeatRate(dpy, XkbUseCoreKbd, 300, 30);
  XSync(dpy, False);
  ASSERT_TRUE(s.game.waitForSwaps(3)) << s.game.output();
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(300ms);

  const double held = monotonicSeconds();
  ASSERT_TRUE(keyDown(dpy, XK_Up));
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(keyUp(dpy, XK_Up));
  EXPECT_EQ(harness::countSwapsBetween(s.game.swaps(), held + deliverySeconds, monotonicSeconds()), 0u)
      << "the held key did not keep the game in its waits";
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  // One wait may still be under way, and the repeats queued meanwhile act
  // once; forty repeats acting one by one would hold Enter back for 20 s.
  const ExitStatus status = s.game.process.wait(3000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << ": Enter waited behind the repeats";
}

}  // namespace
