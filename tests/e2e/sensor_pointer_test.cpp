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

class GameSteeredByThePointer : public testing::TestWithParam<SteerCase> {};

TEST_P(GameSteeredByThePointer, RightOfTheCentreRollsRightAndLeftRollsLeft) {
  if (!GetParam().named && sensortest::hasEventNodes()) {
    GTEST_SKIP() << "this machine has evdev devices, which come before the pointer";
  }
  XServer server;
  ServerOptions serverOptions;
  serverOptions.width = W;
  serverOptions.height = H;
  ASSERT_TRUE(server.start(serverOptions));
  TempDir noIio;
  GameOptions options;
  options.env = {{"KWOMP_IIO_ROOT", noIio.path()}};
  if (GetParam().named) {
    options.env.push_back({"KWOMP_TILT_SOURCE", "pointer"});
  } else {
    options.unsetEnv = {"KWOMP_TILT_SOURCE"};
  }
  Display* dpy = server.display();
  // Level to begin with.
  ASSERT_TRUE(movePointer(dpy, W / 2, H / 2));
  Game game = startGame(server, options);
  ASSERT_TRUE(game.started());
  const Window window = waitForWindow(dpy, WindowQuery{"VESKTRO", "KwompGLES", true});
  ASSERT_NE(window, 0u) << game.output();
  ASSERT_TRUE(game.waitForSwaps(2)) << game.output();
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  std::this_thread::sleep_for(200ms);

  const auto columnAfter = [&](int pointerX) {
    EXPECT_TRUE(movePointer(dpy, pointerX, H / 2));
    std::this_thread::sleep_for(100ms);
    const std::optional<Image> from = grabWindow(dpy, window);
    std::this_thread::sleep_for(600ms);
    const std::optional<Image> to = grabWindow(dpy, window);
    const std::optional<double> before = from ? ballColumn(*from) : std::nullopt;
    const std::optional<double> after = to ? ballColumn(*to) : std::nullopt;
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
