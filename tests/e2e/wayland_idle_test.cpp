// Keep-awake under sway with swayidle, the idle manager of sway sessions:
// the game's Wayland idle inhibitor keeps swayidle's timeout from firing
// while it plays, and lets it fire once the game ends (Enter, or killed),
// and the backend gives the inhibitor back while its window is inactive (as
// the core asks when its window is deactivated) and takes it again.
#include <thread>

#include "harness/compositor.h"

namespace {

using namespace harness;

constexpr int idleSeconds = 8;

// swayidle watching the seat: "idle" and "resumed" lines in its file.
struct IdleWatch {
  TempDir dir;
  Process process;
  std::string file() const { return dir.file("events"); }
  bool start(Compositor& sway) {
    return sway.startClient(process, "swayidle",
                            {"-w", "timeout", std::to_string(idleSeconds), "echo idle >> " + file(), "resume",
                             "echo resumed >> " + file()},
                            "swayidle");
  }
  bool fired() const { return readTextFile(file()).find("idle") != std::string::npos; }
};

// sway with a keyboard on its seat for the whole session (keys go to the
// window in front, focus follows it); the keyboard types nothing after its
// first Shift. False (and why) when sway cannot run here.
bool startSway(Compositor& sway, Process& keyboard, int width, int height, int scale, std::string* why) {
  CompositorOptions options;
  options.kind = CompositorKind::Sway;
  options.width = width;
  options.height = height;
  options.scale = scale;
  if (!sway.start(options)) {
    *why = sway.failure();
    return false;
  }
  if (!sway.startClient(keyboard, "wtype", {"-k", "Shift_L", "-s", "600000"}, "keyboard")) {
    *why = "wtype is not installed (Debian package wtype)";
    return false;
  }
  return true;
}

Game startOnSway(Compositor& sway) {
  GameOptions options;
  options.unsetEnv = {"DISPLAY"};
  return startGame(sway.clientEnvironment(), options);
}

TEST(WaylandIdleSway, SwayidleDoesNotFireWhilePlayingAndFiresAfterEnterOrAKill) {
  if (findProgram("swayidle").empty()) GTEST_SKIP() << "swayidle is not installed (Debian package swayidle)";
  Compositor sway;
  Process keyboard;
  std::string why;
  if (!startSway(sway, keyboard, 720, 1440, 2, &why)) GTEST_SKIP() << why;
  ASSERT_TRUE(sway.offers("zwp_idle_inhibit_manager_v1"));

  // Playing: the game takes its inhibitor at its first keep-awake tick, 5 s
  // after its start, within swayidle's timeout from then.
  Game game = startOnSway(sway);
  ASSERT_TRUE(game.waitForSwaps(3, 15000ms)) << game.output() << sway.log();
  IdleWatch watch;
  ASSERT_TRUE(watch.start(sway));
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds + 6));
  EXPECT_FALSE(watch.fired()) << "swayidle's timeout fired while the game played";

  // Ended with Enter during the game (a key starts it, the game's screen
  // change waits half a second): the timeout fires.
  ASSERT_TRUE(sway.wtype({"-k", "Shift_L", "-s", "200", "-k", "Right", "-s", "1500", "-k", "KP_Enter"}));
  const ExitStatus ended = game.process.wait(5000ms);
  ASSERT_TRUE(ended.exitedWith(0)) << ended << game.output();
  const double enterAt = monotonicSeconds();
  EXPECT_TRUE(waitUntil([&] { return watch.fired(); }, std::chrono::seconds(idleSeconds + 8)))
      << "still inhibited after the game ended";
  const double afterEnter = monotonicSeconds() - enterAt;

  // Killed: the inhibitor goes with the connection.
  IdleWatch second;
  Game killed = startOnSway(sway);
  ASSERT_TRUE(killed.waitForSwaps(3, 15000ms)) << killed.output();
  ASSERT_TRUE(second.start(sway));
  std::this_thread::sleep_for(6000ms);
  EXPECT_FALSE(second.fired()) << "swayidle's timeout fired while the second game played";
  killed.process.kill();
  const double killAt = monotonicSeconds();
  EXPECT_TRUE(waitUntil([&] { return second.fired(); }, std::chrono::seconds(idleSeconds + 8)))
      << "still inhibited after the game was killed";
  const double afterKill = monotonicSeconds() - killAt;
  std::cout << "[ observed ] swayidle (timeout " << idleSeconds << " s) did not fire in " << idleSeconds + 6
            << " s of play; it fired " << afterEnter << " s after Enter ended the game and " << afterKill
            << " s after it was killed\n";
}

// The backend's own release while the window is inactive: a window that
// holds the inhibitor only while it has the keyboard (the probe does what
// the core does on deactivation), beside another window that takes the
// keyboard: swayidle fires though the window still shows; back in front,
// it holds again.
TEST(WaylandIdleSway, TheInhibitorIsGivenBackWhileTheWindowIsInactiveAndTakenAgain) {
  if (findProgram("swayidle").empty()) GTEST_SKIP() << "swayidle is not installed (Debian package swayidle)";
  Compositor sway;
  Process keyboard;
  std::string why;
  if (!startSway(sway, keyboard, 1920, 1080, 1, &why)) GTEST_SKIP() << why;
  Process holder;
  ASSERT_TRUE(sway.startClient(holder, binDir() + "/kwomp_wayland_probe",
                               {"--windowed", "--idle-while-focused", "--class", "org.example.holder"}, "holder"));
  const std::string holderOut = sway.dir().file("holder.out");
  ASSERT_TRUE(waitUntil([&] { return readTextFile(holderOut).find("focus in") != std::string::npos; }, 10000ms))
      << readTextFile(holderOut);

  IdleWatch held;
  ASSERT_TRUE(held.start(sway));
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds + 3));
  EXPECT_FALSE(held.fired()) << "not inhibited while the window has the keyboard";

  // Another window takes the keyboard: both show, side by side.
  Process other;
  ASSERT_TRUE(sway.startClient(other, binDir() + "/kwomp_wayland_probe", {"--windowed", "--class", "org.example.other"},
                               "other"));
  ASSERT_TRUE(waitUntil([&] { return readTextFile(holderOut).find("focus out") != std::string::npos; }, 10000ms))
      << readTextFile(holderOut);
  IdleWatch released;
  ASSERT_TRUE(released.start(sway));
  EXPECT_TRUE(waitUntil([&] { return released.fired(); }, std::chrono::seconds(idleSeconds + 8)))
      << "still inhibited while the window was inactive";
  other.kill();
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::string out = readTextFile(holderOut);
        return out.find("focus in", out.find("focus out")) != std::string::npos;
      },
      10000ms))
      << readTextFile(holderOut);
  IdleWatch again;
  ASSERT_TRUE(again.start(sway));
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds + 3));
  EXPECT_FALSE(again.fired()) << "not inhibited again once the window was back in front";
}

}  // namespace
