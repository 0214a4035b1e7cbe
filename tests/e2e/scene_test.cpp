// The game scene of the real game: where ledges and the ball land on the
// screen, steering by tilt, the score, pausing, holding the pointer, and a
// lost game. Expected places are worked out here from the drawing-unit
// rules and the projection, not taken from the game's code.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;
constexpr double frustumRight = 20359 / 65536.0, frustumTop = 27145 / 65536.0;
constexpr double quadDepth = 240;  // the plane of ledges and ball

double column(double eyeX) { return W / 2.0 * (1 + eyeX / (quadDepth * frustumRight)); }
double row(double eyeY) { return H / 2.0 * (1 - eyeY / (quadDepth * frustumTop)); }

// The screen rectangle of a quad drawn at drawing position (X, Y) that spans
// `width` units toward negative x and 5 up and down; the camera mirrors it.
Rect quadRect(double X, double Y, double width, int slack) {
  double left = column(-X), right = column(width - X);
  double top = row(-Y + 5), bottom = row(-Y - 5);
  int l = std::max(0, static_cast<int>(left) - slack), r = std::min(W, static_cast<int>(right + 1) + slack);
  int t = std::max(0, static_cast<int>(top) - slack), b = std::min(H, static_cast<int>(bottom + 1) + slack);
  return Rect{l, t, r - l, b - t};
}

// Which of the first cells of a text drawn at eye (x0, -100) with cells
// `cell` units wide carry ink: a cheap reading of how many digits show.
int inkedCells(const Image& image, double x0, double cell, int cells) {
  int inked = 0;
  for (int k = 0; k < cells; ++k) {
    Rect r{static_cast<int>(W / 2.0 * (1 + (x0 + k * cell) / (239 * frustumRight))) + 2,
           static_cast<int>(H / 2.0 * (1 - (-100 + cell) / (239 * frustumTop))) + 2, 0, 0};
    r.width = static_cast<int>(cell / (239 * frustumRight) * W / 2.0) - 4;
    r.height = H - r.y;
    if (countInk(image, r, 80) > 8) ++inked;
  }
  return inked;
}

// The game on a private 480 x 640 server, its window shown and its first
// frames presented.
PlayOptions onServer() {
  PlayOptions options;
  options.server.width = W;
  options.server.height = H;
  options.frames = 2;
  return options;
}

Image grab(const Play& p) {
  std::optional<Image> image = p.picture();
  EXPECT_TRUE(image.has_value());
  return image ? *image : Image(W, H);
}

TEST(Scene, FirstLayoutWhereTheDrawingUnitsPutIt) {
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  Display* dpy = p.display();
  // Two arrow keys at once: the first starts the game, the second pauses it
  // before any step, so the paused scene is the first game's layout.
  ASSERT_TRUE(keyDown(dpy, XK_Right));
  ASSERT_TRUE(keyUp(dpy, XK_Right));
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(1200ms);
  Image paused = grab(p);

  // The first game of a process: the generator starts from seed 1, the reset
  // re-seeds it with its own next value, then draws one x per ledge.
  std::srand(1);
  std::srand(static_cast<unsigned>(std::rand()));
  std::vector<Rect> ledges, inner;
  for (int i = 0; i < 22; ++i) {
    int x = i == 0 ? 320 : std::rand() % 586 + 27;
    int y = 60 + 30 * i;
    double X = x / 4 - 64, Y = 88 - y / 4;
    ledges.push_back(quadRect(X, Y, 25, 2));
    inner.push_back(quadRect(X, Y, 25, -6));
  }
  for (std::size_t i = 0; i < ledges.size(); ++i) {
    const Rect& r = inner[i];
    if (r.y >= H || r.y + r.height <= 0 || r.x >= W || r.x + r.width <= 0) continue;  // out of view
    int blue = 0;
    for (int y = std::max(0, r.y); y < std::min(H, r.y + r.height); ++y)
      for (int x = std::max(0, r.x); x < std::min(W, r.x + r.width); ++x) blue += isBlue(paused.at(x, y));
    EXPECT_GT(blue, 20) << "ledge " << i << " missing at " << r;
  }
  int strayBlue = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (!isBlue(paused.at(x, y))) continue;
      bool inside = std::any_of(ledges.begin(), ledges.end(), [&](const Rect& r) {
        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      });
      strayBlue += !inside;
    }
  EXPECT_EQ(strayBlue, 0) << "ledge light outside the predicted rectangles";

  // The ball at the start sits at (8, 63), over ledge 1: red light, tinted
  // where the ledge adds its blue, and none anywhere else.
  Rect ball = quadRect(8, 63, 10, 2);
  auto warm = [](Rgb c) { return c.r > 150 && c.g < 110; };
  int warmInside = 0, warmOutside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (warm(paused.at(x, y)))
        (x >= ball.x && x < ball.x + ball.width && y >= ball.y && y < ball.y + ball.height ? warmInside : warmOutside)++;
  EXPECT_GT(warmInside, 200);
  EXPECT_EQ(warmOutside, 0);
  if (HasFailure()) writePng(paused, "/tmp/kwomp-first-layout.png");

  // Paused frames are identical from tick to tick.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(countDifferent(paused, grab(p)), 0);
}

TEST(Scene, TiltSteersTheBallAndTheScoreGrows) {
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  Display* dpy = p.display();
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(200ms);
  Image start = grab(p);
  EXPECT_EQ(inkedCells(start, -70, 9, 4), 1) << "a new game's score is one digit after a blank cell";

  // A positive reading (right edge lower) rolls the ball right on the
  // screen, a negative one left.
  struct Roll {
    int tilt;
    int direction;  // +1: rightwards on the screen, -1: leftwards
  };
  for (const Roll roll : {Roll{150, +1}, Roll{-150, -1}}) {
    p.game.setTilt(roll.tilt);
    const std::optional<double> before = ballColumn(grab(p));
    std::this_thread::sleep_for(600ms);
    const std::optional<double> after = ballColumn(grab(p));
    ASSERT_TRUE(before && after) << "tilt " << roll.tilt;
    EXPECT_GT((*after - *before) * roll.direction, 15) << "tilt " << roll.tilt;
  }

  // The first bounces climb above the scroll margin: the score has two digits or more.
  p.game.setTilt(0);
  EXPECT_GE(inkedCells(grab(p), -70, 9, 4), 2);
}

TEST(Scene, HoldingThePointerFreezesEverythingUntilTheRelease) {
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  Display* dpy = p.display();
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(movePointer(dpy, 240, 500));
  ASSERT_TRUE(buttonDown(dpy));
  std::this_thread::sleep_for(150ms);
  Image held = grab(p);
  std::size_t swapsHeld = p.game.swaps().size();
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(p.game.swaps().size(), swapsHeld) << "frames were presented while the pointer was held";
  EXPECT_EQ(countDifferent(held, grab(p)), 0);
  // The release pauses the game after its wait; the paused scene is the held one.
  ASSERT_TRUE(buttonUp(dpy));
  ASSERT_TRUE(p.game.waitForSwaps(swapsHeld + 3, 3000ms));
  std::this_thread::sleep_for(200ms);
  Image paused = grab(p);
  // Same ball and ledges; the pause texts add light over them.
  int lost = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Rgb a = held.at(x, y), b = paused.at(x, y);
      if (b.r + 8 < a.r || b.g + 8 < a.g || b.b + 8 < a.b) ++lost;
    }
  EXPECT_LT(lost, 50) << "light of the frozen scene went missing after the release";
}

TEST(Scene, ALostGameWaitsOneSecondThenANewGameKeepsItsScoreAsBest) {
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  Display* dpy = p.display();
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  // A hard tilt throws the ball sideways past the ledges until it falls.
  p.game.setTilt(900);
  double gapStart = 0, gapEnd = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::vector<double> t = p.game.swaps();
        for (std::size_t i = 1; i < t.size(); ++i)
          if (t[i] - t[i - 1] > 0.9) {
            gapStart = t[i - 1];
            gapEnd = t[i];
            return true;
          }
        return false;
      },
      60000ms, 50ms))
      << "the ball was never lost";
  EXPECT_GE(gapEnd - gapStart, 1.0) << "the lost game's wait is one second";
  p.game.setTilt(0);
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 5, 2000ms)) << "no new game after the wait";
  EXPECT_TRUE(p.game.process.running());
  // A new game's ball starts at (8, 63) again; pausing shows the best score.
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(900ms);
  Image paused = grab(p);
  EXPECT_GE(inkedCells(paused, 26.5, 9.05, 6), 2) << "the lost game climbed, so its best score has digits";
}

}  // namespace
