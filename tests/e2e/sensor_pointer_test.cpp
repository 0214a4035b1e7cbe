// The real game steered by the pointer on a real X server, the pointer moved
// by XTest: named as the tilt source, and taken by the automatic choice on a
// desktop without sensors. The sensor library measures the pointer through
// the game's own exported calls; the readings themselves are checked in the
// gl tier (tests/gl/sensor_pointer_test.cpp).
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <optional>
#include <string>
#include <thread>

#include "harness/harness.h"
#include "unit/sensor_fake_sysfs.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;

struct SteerCase {
  const char* name;
  bool named;  // KWOMP_TILT_SOURCE=pointer; else the automatic choice with no IIO tree
};

void PrintTo(const SteerCase& c, std::ostream* out) { *out << c.name; }

class GameSteeredByThePointer : public testing::TestWithParam<SteerCase> {};

TEST_P(GameSteeredByThePointer, RightOfTheCentreRollsRightAndLeftRollsLeft) {
  if (!GetParam().named && sensortest::hasEventNodes()) {
    GTEST_SKIP() << "this machine has evdev devices, which come before the pointer";
  }
  TempDir noIio;
  PlayOptions options;
  options.server.width = W;
  options.server.height = H;
  options.game.env = {{"KWOMP_IIO_ROOT", noIio.path()}};
  if (GetParam().named) {
    options.game.env.push_back({"KWOMP_TILT_SOURCE", "pointer"});
  } else {
    options.game.unsetEnv = {"KWOMP_TILT_SOURCE"};
  }
  options.frames = 2;
  Play play;
  ASSERT_TRUE(startPlay(play, options));
  Display* dpy = play.display();
  Game& game = play.game;
  // Level to begin with.
  ASSERT_TRUE(movePointer(dpy, W / 2, H / 2));
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(200ms);

  const auto columnAfter = [&](int pointerX) {
    EXPECT_TRUE(movePointer(dpy, pointerX, H / 2));
    std::this_thread::sleep_for(100ms);
    const std::optional<double> before = play.ballColumn();
    std::this_thread::sleep_for(600ms);
    const std::optional<double> after = play.ballColumn();
    EXPECT_TRUE(before && after) << "no ball on the screen";
    return before && after ? *after - *before : 0.0;
  };
  // An eighth of the width off the centre is a tilt of 150 mg.
  EXPECT_GT(columnAfter(W / 2 + W / 8), 15) << game.output();
  EXPECT_LT(columnAfter(W / 2 - W / 8), -15) << game.output();
  EXPECT_TRUE(game.process.running()) << game.output();
  EXPECT_EQ(game.process.stderrText(), "") << "nothing to tell";
}

INSTANTIATE_TEST_SUITE_P(Sources, GameSteeredByThePointer,
                         testing::Values(SteerCase{"Named", true}, SteerCase{"Automatic", false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
