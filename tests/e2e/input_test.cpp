// Taps and keys on the real game: every row of the two transition tables,
// timed with the swap recorder (a wait shows as half a second without a
// presented frame), the screens told apart by grabbing the window.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

#include "gl/screen_layout.h"
#include "harness/harness.h"

namespace {

using namespace std::chrono_literals;
using harness::Millis;

// The wait after a change of screen or pause state.
constexpr double waitSeconds = 0.5;
// A gap in the frames at least this long means the game waited; anything
// shorter means it did not. Frames come every 40 ms.
constexpr double waitGapSeconds = 0.45;
constexpr double noWaitGapSeconds = 0.35;
// How much later than the wait the next frame may come on a busy machine.
constexpr double waitSlackSeconds = 0.4;
// Time for an event sent by XTest to be read by the game.
constexpr double deliverySeconds = 0.1;

// The longest time without a presented frame from the moment `from` to `to`:
// from `from` to the first frame after it, and between frames up to `to`.
double longestGap(const std::vector<double>& swaps, double from, double to) {
  double longest = 0;
  double previous = from;
  for (double t : swaps) {
    if (t <= from) continue;
    longest = std::max(longest, t - previous);
    if (t > to) break;
    previous = t;
  }
  return longest;
}

std::optional<double> firstSwapAfter(const std::vector<double>& swaps, double time) {
  for (double t : swaps) {
    if (t > time) return t;
  }
  return std::nullopt;
}

enum class Shown { Title, Running, Paused, Unclear };
std::ostream& operator<<(std::ostream& out, Shown shown) {
  const char* names[] = {"the title", "the running game", "the paused game", "no clear screen"};
  return out << names[static_cast<int>(shown)];
}

// The game runs with no tilt. Its generator starts from the same seed in
// every process, and with no drift the first game goes on far longer than
// any test here, so no game-over wait falls into a test.
class ScreensAndInput : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::PlayOptions options;
    options.server.width = screenWidth;
    options.server.height = screenHeight;
    ASSERT_TRUE(harness::startPlay(play, options));
    // Keys go to the window under the pointer when nothing holds the focus.
    ASSERT_TRUE(harness::movePointer(dpy(), screenWidth / 2, screenHeight / 2));
  }

  Display* dpy() const { return play.display(); }

  // Waits until `count` frames after `time` are presented; returns the
  // picture presented last.
  harness::Image frameAfter(double time, std::size_t count = 2) {
    const bool shown = harness::waitUntil(
        [&] { return harness::countSwapsBetween(game.swaps(), time, 1e12) >= count; }, 5000ms);
    EXPECT_TRUE(shown) << "no frame after the event; " << game.process.status();
    std::optional<harness::Image> image = play.picture();
    EXPECT_TRUE(image.has_value());
    return image ? *image : harness::Image{};
  }

  // The title alone: ink in the credit line and in every copy of the title
  // word, and none anywhere else (the game scene's ledges lie outside).
  bool showsTitle(const harness::Image& image) const {
    if (layout::inkOutside(image, layout::titleRects(2, picture), 40) > 0) return false;
    for (const harness::Rect& r : layout::titleRects(0, picture)) {
      if (harness::countInk(image, r) < 10) return false;
    }
    return true;
  }

  // White ink in the pause screen's credit line and three words.
  bool showsPauseTexts(const harness::Image& image) const {
    for (const layout::EyeRect& text :
         {layout::pauseCredit, layout::pauseWord, layout::exitWord, layout::resumeWord}) {
      if (harness::countNear(image, layout::screenRect(text, 0, picture), {255, 255, 255}, 40) < 10)
        return false;
    }
    return true;
  }

  // Which screen the frames after `time` show. The title pulses and the
  // running game moves, while the paused game presents the same picture,
  // the pause texts over the frozen scene, frame after frame.
  Shown shownAfter(double time) {
    const harness::Image first = frameAfter(time);
    const harness::Image later = frameAfter(harness::monotonicSeconds(), 3);
    if (showsTitle(later)) return Shown::Title;
    const bool still = harness::countDifferent(first, later) == 0;
    if (still && showsPauseTexts(later)) return Shown::Paused;
    if (!still) return Shown::Running;
    return Shown::Unclear;
  }

  struct Timed {
    double before;  // just before the event was sent
    double after;   // once the server had it
    bool held;      // a release after the button was held: no frame in flight
  };

  // Presses button 1 at (x, y), holds it, and releases it; the times are
  // those of the release.
  Timed tapAt(int x, int y, Millis hold = 300ms) {
    EXPECT_TRUE(harness::movePointer(dpy(), x, y));
    EXPECT_TRUE(harness::buttonDown(dpy()));
    const double pressed = harness::monotonicSeconds();
    std::this_thread::sleep_for(hold);
    const double before = harness::monotonicSeconds();
    EXPECT_TRUE(harness::buttonUp(dpy()));
    const double after = harness::monotonicSeconds();
    // While the button is held no frame is presented.
    EXPECT_EQ(harness::countSwapsBetween(game.swaps(), pressed + deliverySeconds, before), 0u)
        << "frames presented while the button was held";
    return {before, after, true};
  }

  Timed key(KeySym sym) {
    const double before = harness::monotonicSeconds();
    EXPECT_TRUE(harness::pressKey(dpy(), sym));
    return {before, harness::monotonicSeconds(), false};
  }

  // The game waited half a second after the event, then presented again.
  void expectWaitAfter(const Timed& event, const char* what) {
    frameAfter(event.after + waitSeconds);
    const std::vector<double> swaps = game.swaps();
    if (event.held) {
      // Nothing was drawn while the button was held, so the first frame after
      // the release is the one after the wait.
      const std::optional<double> first = firstSwapAfter(swaps, event.before);
      ASSERT_TRUE(first.has_value()) << what;
      EXPECT_GE(*first - event.before, waitSeconds) << what << ": no half-second wait";
      EXPECT_LT(*first - event.after, waitSeconds + waitSlackSeconds) << what << ": waited too long";
    } else {
      // A frame already under way when the key came may still be presented.
      const double gap = longestGap(swaps, event.before, event.after + waitSeconds);
      EXPECT_GE(gap, waitGapSeconds) << what << ": no half-second wait";
      EXPECT_LT(gap, waitSeconds + waitSlackSeconds) << what << ": waited too long";
    }
  }

  // The game went on presenting frames with no wait.
  void expectNoWaitAfter(const Timed& event, const char* what) {
    frameAfter(event.after + 0.3, 3);
    EXPECT_LT(longestGap(game.swaps(), event.after, event.after + 0.3), noWaitGapSeconds)
        << what << ": the game waited";
  }

  // The process ends with status 0 at once, without presenting another frame.
  void expectExitAtOnce(const Timed& event, const char* what) {
    const harness::ExitStatus status = game.process.wait(400ms);
    EXPECT_TRUE(status.exitedWith(0)) << what << ": " << status << "\n" << game.output();
    const std::optional<double> next = firstSwapAfter(game.swaps(), event.after + deliverySeconds);
    EXPECT_FALSE(next.has_value()) << what << ": a frame after the exit request";
  }

  // One step of a walk through the screens: a tap at (x, y) or a key, what
  // the game does after it (waits half a second, goes on at once, or ends),
  // and the screen it shows then.
  enum class Then { Waits, GoesOn, Exits };
  struct Step {
    const char* what;
    KeySym key;  // 0: a tap
    int x, y;
    Then then;
    Shown shown;
  };
  static Step press(const char* what, KeySym key, Then then, Shown shown = Shown::Unclear) {
    return Step{what, key, 0, 0, then, shown};
  }
  static Step tap(const char* what, int x, int y, Then then, Shown shown = Shown::Unclear) {
    return Step{what, 0, x, y, then, shown};
  }

  void walk(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      const Timed event = step.key ? key(step.key) : tapAt(step.x, step.y);
      switch (step.then) {
        case Then::Waits:
          expectWaitAfter(event, step.what);
          EXPECT_EQ(shownAfter(event.after + waitSeconds), step.shown) << step.what;
          break;
        case Then::GoesOn:
          expectNoWaitAfter(event, step.what);
          EXPECT_EQ(shownAfter(event.after), step.shown) << step.what;
          break;
        case Then::Exits:
          expectExitAtOnce(event, step.what);
          return;
      }
    }
  }

  // The screen's size, and where on it the picture lies.
  int screenWidth = layout::screenWidth;
  int screenHeight = layout::screenHeight;
  harness::Rect picture = layout::fullPicture;

  harness::Play play;
  harness::Game& game = play.game;
};

// A 720 x 1440 phone panel: the picture is the 720 x 960 rectangle across
// the middle, with black bands of 240 rows above and below.
class TallScreenInput : public ScreensAndInput {
 protected:
  TallScreenInput() {
    screenWidth = 720;
    screenHeight = 1440;
    picture = harness::Rect{0, 240, 720, 960};
  }

  // The middle of a text of the picture, in window pixels.
  static std::pair<int, int> middleOf(const harness::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
};

// What the title screen of the real game puts on screen with the real font
// sheet: ink only inside the texts' rectangles, ink in every copy of the
// title word, each copy's red at full strength and its green and blue a
// fraction s of the red, the ten fractions those of one phase of the pulse.
TEST_F(ScreensAndInput, TitleInkStaysInItsTextsAndTheCopiesPulseAsOnePhase) {
  const harness::Image image = frameAfter(harness::monotonicSeconds());
  EXPECT_EQ(layout::inkOutside(image, layout::titleRects(2), 0), 0) << "ink outside the title's texts";
  EXPECT_GT(harness::countInk(image, layout::screenRect(layout::titleCredit, 0)), 100) << "credit line";

  double shade[10];
  for (int i = 0; i < 10; ++i) {
    const harness::Rect area = layout::screenRect(layout::titleCopy(i), 0);
    int maxRed = 0, samples = 0;
    double green = 0, blue = 0;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const harness::Rgb c = image.at(x, y);
        maxRed = std::max(maxRed, int{c.r});
        if (c.r < 128) continue;
        ++samples;
        green += c.g / static_cast<double>(c.r);
        blue += c.b / static_cast<double>(c.r);
      }
    }
    ASSERT_GT(samples, 20) << "copy " << i + 1 << " has no ink";
    EXPECT_GE(maxRed, 230) << "copy " << i + 1 << ": red is not full";
    shade[i] = green / samples;
    EXPECT_NEAR(blue / samples, shade[i], 0.05) << "copy " << i + 1 << ": blue differs from green";
  }

  // One phase explains all ten copies: the left column a quarter radian
  // ahead per row, the right column a quarter radian behind.
  double bestError = 1e9;
  for (int step = 0; step < 6284; ++step) {
    const double phase = step / 1000.0;
    double error = 0;
    for (int i = 0; i < 10; ++i) {
      const double offset = 0.25 * (i % 5) * (i < 5 ? 1 : -1);
      error = std::max(error, std::fabs(std::max(0.0, std::sin(phase + offset)) - shade[i]));
    }
    bestError = std::min(bestError, error);
  }
  EXPECT_LT(bestError, 0.08) << "the ten shades fit no single phase";
}

TEST_F(ScreensAndInput, TapOnTitleStartsTheGameHalfASecondAfterTheRelease) {
  EXPECT_EQ(shownAfter(0), Shown::Title);
  walk({
      tap("tap on the title", 240, 500, Then::Waits, Shown::Running),
      press("Enter while running", XK_Return, Then::Exits),
  });
}

TEST_F(ScreensAndInput, ArrowOnTitleStartsAtOnceAndArrowsPauseAndResumeAfterTheWait) {
  walk({
      press("Enter on the title", XK_Return, Then::GoesOn, Shown::Title),
      press("Right on the title", XK_Right, Then::GoesOn, Shown::Running),
      press("Up while running", XK_Up, Then::Waits, Shown::Paused),
      press("Down while paused", XK_Down, Then::Waits, Shown::Running),
      press("Left while running", XK_Left, Then::Waits, Shown::Paused),
      press("Enter while paused", XK_Return, Then::Exits),
  });
}

// The pause screen's rule on a 480 x 640 screen: a release below row 320
// resumes, on it does nothing, above it exits.
TEST_F(ScreensAndInput, WhilePausedTheReleaseRowResumesDoesNothingOrExits) {
  walk({
      press("Left on the title", XK_Left, Then::GoesOn, Shown::Running),
      tap("tap while running", 100, 50, Then::Waits, Shown::Paused),
      tap("release at y 320", 240, 320, Then::GoesOn, Shown::Paused),
      tap("release at y 321", 240, 321, Then::Waits, Shown::Running),
      tap("tap while running", 400, 600, Then::Waits, Shown::Paused),
      tap("release at y 319", 240, 319, Then::Exits),
  });
}

TEST_F(ScreensAndInput, KeyCodeZeroAndKeysWithoutARoleChangeNothing) {
  // Every 5 s the keep-awake timer injects a key press with code 0; a window
  // of 5.3 s on each screen holds at least one of them.
  const auto holdsFor = [&](double seconds, const char* what) {
    const double from = harness::monotonicSeconds();
    for (KeySym sym : {XK_space, XK_Escape, XK_a, XK_F1}) key(sym);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double to = harness::monotonicSeconds();
    frameAfter(to);
    EXPECT_LT(longestGap(game.swaps(), from, to), noWaitGapSeconds) << what << ": the game waited";
    return to;
  };

  EXPECT_EQ(shownAfter(holdsFor(5.3, "title")), Shown::Title);

  expectNoWaitAfter(key(XK_Down), "Down on the title");
  EXPECT_EQ(shownAfter(holdsFor(5.3, "running")), Shown::Running);

  expectWaitAfter(key(XK_Up), "Up while running");
  EXPECT_EQ(shownAfter(holdsFor(5.3, "paused")), Shown::Paused);

  // Still paused, the tap on the upper half ends the program.
  expectExitAtOnce(tapAt(240, 100), "release at y 100");
}

// The whole title lies inside the picture: every copy of the title word and
// the credit line end to end, no ink in the bands or anywhere else.
TEST_F(TallScreenInput, TheTitleLiesWholeInsideTheCentredPicture) {
  const harness::Image image = frameAfter(harness::monotonicSeconds());
  ASSERT_EQ(image.width(), 720);
  ASSERT_EQ(image.height(), 1440);
  EXPECT_EQ(harness::countInk(image, {0, 0, 720, 240}, 0), 0) << "ink in the band above";
  EXPECT_EQ(harness::countInk(image, {0, 1200, 720, 240}, 0), 0) << "ink in the band below";
  EXPECT_EQ(layout::inkOutside(image, layout::titleRects(2, picture), 0), 0) << "ink outside the texts";
  // A text cut off at a side of the view would leave its rectangle short of ink at that end.
  const std::vector<harness::Rect> texts = layout::titleRects(0, picture);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::optional<harness::Rect> ink = harness::inkBounds(image, texts[i]);
    ASSERT_TRUE(ink.has_value()) << "text " << i << " has no ink";
    // Whole texts fill 90 % (the title word) and 98 % (the credit line) of their width.
    EXPECT_GE(ink->width, texts[i].width * 85 / 100) << "text " << i << " is cut short";
  }
}

// The pause screen's rule applies to the row within the picture: the
// picture's middle row (window row 720) does nothing, RESUME resumes, EXIT exits.
TEST_F(TallScreenInput, PauseTapsFollowThePicture) {
  const auto [resumeX, resumeY] = middleOf(layout::screenRect(layout::resumeWord, 0, picture));
  const auto [exitX, exitY] = middleOf(layout::screenRect(layout::exitWord, 0, picture));
  walk({
      press("Left on the title", XK_Left, Then::GoesOn, Shown::Running),
      tap("tap while running", 360, 720, Then::Waits, Shown::Paused),
      tap("release on the picture's middle row", 360, 720, Then::GoesOn, Shown::Paused),
      tap("tap on RESUME", resumeX, resumeY, Then::Waits, Shown::Running),
      tap("tap while running", 360, 100, Then::Waits, Shown::Paused),
      tap("tap on EXIT", exitX, exitY, Then::Exits),
  });
}

}  // namespace
