// The real game on a real X server, steered by the pointer in the automatic
// choice, while a gamepad is plugged in mid-game and unplugged again: the
// pad takes over, steers and rumbles at the landings, and once it is gone
// the pointer steers again, each change told in one line. The pad is a fake
// device (fake_pad, preloaded: a FIFO in the folder the sensor looks for
// device nodes in); where the machine has /dev/uinput, a virtual pad in
// /dev/input does the same.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <linux/input.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "unit/sensor_fake_pads.h"
#include "unit/sensor_uinput.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;
// A stick pushed a quarter of the way right reads about 150 mg, as far as
// the pointer an eighth of the width off the centre.
constexpr int quarterRight = 8300;

// A game steered by the pointer, started and running, the pointer left of
// the centre.
struct PointerGame {
  Play play;
  Display* dpy() { return play.display(); }
  Game& game() { return play.game; }

  void start(const Environment& env) {
    PlayOptions options;
    options.server.width = W;
    options.server.height = H;
    options.game.unsetEnv = {"KWOMP_TILT_SOURCE"};
    options.game.env = env;
    options.game.env.push_back({"KWOMP_IIO_ROOT", noIio.path()});
    options.frames = 2;
    ASSERT_TRUE(startPlay(play, options));
    ASSERT_TRUE(movePointer(dpy(), W / 2, H / 2));
    ASSERT_TRUE(pressKey(dpy(), XK_Right));
    ASSERT_TRUE(game().waitForSwaps(game().swaps().size() + 5)) << game().output();
    ASSERT_TRUE(movePointer(dpy(), W / 2 - W / 8, H / 2));
  }

  // Whether the ball moves that way (+1 right, -1 left) on the screen
  // within half a second; tried three times, since a ball that wraps
  // round or is lost jumps.
  bool moves(int way) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const std::optional<double> from = play.ballColumn();
      std::this_thread::sleep_for(500ms);
      const std::optional<double> to = play.ballColumn();
      if (from && to && way * (*to - *from) > 15) return true;
    }
    return false;
  }

  // Waits until standard error holds text.
  bool tells(const std::string& text) {
    return waitUntil([&] { return game().process.stderrText().find(text) != std::string::npos; },
                     10000ms);
  }

  void quit() {
    ASSERT_TRUE(pressKey(dpy(), XK_Return));
    const ExitStatus status = game().process.wait(5000ms);
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game().output();
  }

  TempDir noIio;
};

std::size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(PadPluggedInMidGame, TakesOverSteersAndRumblesAndUnpluggedGivesThePointerBack) {
  TempDir input;
  sensortest::FakePads pads(input.path());
  PointerGame g;
  ASSERT_NO_FATAL_FAILURE(g.start({{"KWOMP_INPUT_DIR", input.path()},
                                   {sensortest::fakePadsVariable, input.path()},
                                   {"LD_PRELOAD", swapRecorderPath() + ":" + KWOMP_FAKE_PAD_PATH}}));
  EXPECT_TRUE(g.moves(-1)) << "the pointer steers";

  ASSERT_TRUE(pads.plug(0));
  const std::string pad = "the gamepad " + pads.node(0);
  const std::string taken = "HTCSensorSDK: the tilt comes from " + pad + " now, not from the pointer\n";
  ASSERT_TRUE(g.tells(taken)) << g.game().output();
  ASSERT_TRUE(pads.move(0, ABS_X, quarterRight));
  EXPECT_TRUE(g.moves(+1)) << "the pad steers, the pointer left of the centre notwithstanding";

  // Level, and the landings rumble: one effect, played once per landing.
  ASSERT_TRUE(pads.move(0, ABS_X, 0));
  EXPECT_TRUE(waitUntil([&] { return countOf(pads.log(0), "play 0 1") >= 2; }, 10000ms))
      << "no rumble at the landings";
  const std::vector<std::string> asked = pads.log(0);
  EXPECT_EQ(countOf(asked, "open rw"), 1u) << "opened read-write for its rumble";
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                          [](const std::string& line) { return line.rfind("upload ", 0) == 0; }),
            1)
      << "uploaded once";

  ASSERT_TRUE(pads.unplug(0));
  const std::string gone = "HTCSensorSDK: " + pad + " is gone; the tilt comes from the pointer now\n";
  ASSERT_TRUE(g.tells(gone)) << g.game().output();
  EXPECT_TRUE(g.moves(-1)) << "the pointer steers again";
  EXPECT_TRUE(g.game().waitForSwaps(g.game().swaps().size() + 10, 3000ms)) << "frames go on";
  ASSERT_NO_FATAL_FAILURE(g.quit());
  EXPECT_EQ(g.game().process.stderrText(), taken + gone) << "one line each time, nothing else";
}

// The same with a virtual pad through /dev/uinput in the machine's own
// /dev/input, where udev gives it its node and mode as for a real one.
TEST(PadPluggedInMidGame, AVirtualPadInDevInputTakesOverRumblesAndUnpluggedGivesThePointerBack) {
  std::string why;
  if (!sensortest::VirtualDevice::available(&why)) GTEST_SKIP() << why;
  if (sensortest::hasTiltDevices()) {
    GTEST_SKIP() << "this machine has an evdev accelerometer or gamepad, which would steer already";
  }
  sensortest::VirtualDevice device;
  PointerGame g;
  ASSERT_NO_FATAL_FAILURE(g.start({}));
  EXPECT_TRUE(g.moves(-1)) << "the pointer steers";

  ASSERT_TRUE(device.create("kwomp test gamepad", {BTN_SOUTH, BTN_EAST},
                            {{ABS_X, -32768, 32767, 128, 0}, {ABS_Y, -32768, 32767, 128, 0}},
                            false, true, &why))
      << why;
  const std::string pad = "the gamepad " + device.node();
  const std::string taken = "HTCSensorSDK: the tilt comes from " + pad + " now, not from the pointer\n";
  ASSERT_TRUE(g.tells(taken)) << g.game().output();
  device.move(ABS_X, quarterRight);
  EXPECT_TRUE(g.moves(+1)) << "the pad steers";
  device.move(ABS_X, 0);
  EXPECT_TRUE(waitUntil([&] { return device.plays() >= 2; }, 10000ms)) << "no rumble at the landings";
  EXPECT_EQ(device.uploads(), 1);

  device.destroy();
  const std::string gone = "HTCSensorSDK: " + pad + " is gone; the tilt comes from the pointer now\n";
  ASSERT_TRUE(g.tells(gone)) << g.game().output();
  EXPECT_TRUE(g.moves(-1)) << "the pointer steers again";
  ASSERT_NO_FATAL_FAILURE(g.quit());
  EXPECT_EQ(g.game().process.stderrText(), taken + gone);
}

}  // namespace
