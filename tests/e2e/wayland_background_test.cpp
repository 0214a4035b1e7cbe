// The game in the background of a phone's session, natively on Wayland
// under phoc at the panel's 720 x 1440 and scale 2: another full-screen
// window comes to the front and takes the keyboard, and the compositor
// stops asking the game for frames. The game pauses, presents nothing,
// plays nothing and sleeps; when the other window goes it shows its pause
// screen, and a tap resumes it. The panel turned off (wlr-randr --off) is
// tried too, where the compositor can turn its output off.
#include <thread>

#include "gl/screen_layout.h"
#include "harness/compositor.h"

namespace {

using namespace harness;

// The game's picture on the 720 x 1440 panel: 720 x 960 in the middle.
constexpr Rect picture{0, 240, 720, 960};

bool showsPauseTexts(const Image& image) {
  for (const layout::EyeRect& text : {layout::pauseCredit, layout::pauseWord, layout::exitWord, layout::resumeWord})
    if (countNear(image, layout::screenRect(text, 0, picture), {255, 255, 255}, 40) < 10) return false;
  return true;
}

struct AwayCounts {
  std::size_t presents = 0;
  std::uintmax_t soundBytes = 0;
  long wakeups = 0;
};

// What the game does while away, over `seconds`, once it has stopped presenting.
AwayCounts countAway(Game& game, double seconds) {
  EXPECT_TRUE(waitUntil([&] { return monotonicSeconds() - game.lastSwap() > 0.4; }, 5000ms, 50ms))
      << "the game went on presenting in the background";
  const double from = monotonicSeconds();
  const std::uintmax_t sound0 = game.soundBytes();
  const long switches0 = game.process.voluntarySwitches();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return AwayCounts{countSwapsBetween(game.swaps(), from, 1e12), game.soundBytes() - sound0,
                    game.process.voluntarySwitches() - switches0};
}

TEST(WaylandInTheBackground, CoveredItPausesPresentsNothingPlaysNothingSleepsAndShowsThePauseScreenOnReturn) {
  Compositor phoc;
  CompositorOptions options;
  options.scale = 2;
  if (!phoc.start(options)) GTEST_SKIP() << phoc.failure();
  // A keyboard on the seat, as a phone's on-screen keyboard is.
  Process keyboard;
  ASSERT_TRUE(phoc.startClient(keyboard, "wtype", {"-k", "Shift_L", "-s", "600000"}, "keyboard"));
  GameOptions gameOptions;
  gameOptions.unsetEnv = {"DISPLAY"};
  Game game = startGame(phoc.clientEnvironment(), gameOptions);
  ASSERT_TRUE(game.waitForSwaps(3)) << game.output() << phoc.log();
  ASSERT_TRUE(phoc.wtype({"-k", "Shift_L", "-s", "200", "-k", "Right"}));
  const std::optional<Image> running = game.frameWhere([](const Image& frame) { return countBlue(frame) > 500; });
  ASSERT_TRUE(running && countBlue(*running) > 500) << "the game did not start";
  ASSERT_TRUE(waitUntil([&] { return game.soundBytes() > 0; }, 5000ms)) << "no bounce before going away";

  // Another full-screen window in front.
  Process other;
  ASSERT_TRUE(phoc.startClient(other, binDir() + "/kwomp_wayland_probe", {"--class", "org.example.other"}, "other"));
  ASSERT_TRUE(phoc.waitForToplevels(
      [](const std::vector<Toplevel>& all) {
        return std::any_of(all.begin(), all.end(),
                           [](const Toplevel& t) { return t.appId == "org.example.other" && t.activated; });
      },
      5000ms));
  const AwayCounts away = countAway(game, 3.0);
  std::cout << "[ observed ] covered 3 s: " << away.presents << " presents, " << away.soundBytes
            << " bytes of sound, " << away.wakeups << " wake-ups\n";
  EXPECT_EQ(away.presents, 0u);
  EXPECT_EQ(away.soundBytes, 0u) << "sound played in the background";
  EXPECT_LE(away.wakeups, 9) << "wake-ups in 3 s in the background";
  EXPECT_TRUE(game.process.running());

  // Back: the pause screen, standing still.
  other.kill();
  ASSERT_TRUE(game.waitForSwaps(game.swaps().size() + 10, 5000ms)) << "no frames on return";
  const std::optional<Image> back = game.nextFrame();
  ASSERT_TRUE(back);
  EXPECT_TRUE(showsPauseTexts(*back)) << "no pause screen on return";
  const std::optional<Image> later = game.nextFrame();
  ASSERT_TRUE(later);
  EXPECT_EQ(countDifferent(*back, *later), 0) << "the game moved while paused";

  // A tap below the split row resumes: the ledges move, the bounces sound.
  ASSERT_TRUE(phoc.tap(phoc.logicalWidth() / 2, phoc.logicalHeight() * 5 / 8));
  const std::optional<Image> resumed = game.frameWhere(
      [&](const Image& frame) { return !showsPauseTexts(frame) && countDifferent(frame, *later, 8) > 1000; });
  EXPECT_TRUE(resumed && !showsPauseTexts(*resumed)) << "still paused after the tap";
  const std::uintmax_t soundBefore = game.soundBytes();
  EXPECT_TRUE(waitUntil([&] { return game.soundBytes() > soundBefore; }, 5000ms)) << "no bounce after resuming";

  // The panel turned off.
  if (!phoc.runClient("wlr-randr", {"--output", "HEADLESS-1", "--off"})) {
    std::cout << "[ skipped  ] the panel turned off: phoc refuses to turn off its only headless output "
                 "(wlr-randr --off: \"failed to apply configuration\")\n";
    return;
  }
  const AwayCounts off = countAway(game, 3.0);
  EXPECT_EQ(off.presents, 0u);
  EXPECT_EQ(off.soundBytes, 0u);
  EXPECT_LE(off.wakeups, 9);
  ASSERT_TRUE(phoc.runClient("wlr-randr", {"--output", "HEADLESS-1", "--on"}));
  ASSERT_TRUE(game.waitForSwaps(game.swaps().size() + 10, 5000ms)) << "no frames with the panel on again";
  const std::optional<Image> on = game.nextFrame();
  ASSERT_TRUE(on);
  EXPECT_TRUE(showsPauseTexts(*on));
}

}  // namespace
