// The game in the life of a desktop session: sent to the background
// (another full-screen window takes the focus, iconified, or merely
// unfocused) it pauses, goes quiet and sleeps, and shows the pause screen
// on return; ended by the session's signals it closes as its window would;
// with its standard error a closed pipe it plays on.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gl/screen_layout.h"
#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;

// The game on a private 480 x 640 server under openbox, its window active
// and its first frames presented.
void startUnderOpenbox(Play& p, GameOptions game = {}) {
  PlayOptions options;
  options.server.windowManager = true;
  options.game = std::move(game);
  ASSERT_TRUE(startPlay(p, options));
  ASSERT_TRUE(waitUntil([&] { return activeWindow(p.display()) == p.window; }, 5000ms))
      << describeWindow(p.display(), activeWindow(p.display()));
}

// An arrow starts the game from the title at once; it plays for a second.
void startRunning(Play& p) {
  ASSERT_TRUE(pressKey(p.display(), XK_Right));
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 25)) << p.game.output();
}

std::uintmax_t soundBytes(const Game& game) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(game.soundFile, error);
  return error ? 0 : size;
}

// The moment of the last present, 0 before the first.
double lastSwap(const Game& game) {
  const std::vector<double> swaps = game.swaps();
  return swaps.empty() ? 0 : swaps.back();
}

// Waits until the game has presented nothing for `quiet`; false when it
// still presents after `timeout`.
bool waitUntilNoPresents(const Game& game, double quiet = 0.4, Millis timeout = 5000ms) {
  return waitUntil([&] { return monotonicSeconds() - lastSwap(game) > quiet; }, timeout, 50ms);
}

// The pause screen's texts, white, in the picture.
bool showsPauseTexts(const Image& image) {
  for (const layout::EyeRect& text : {layout::pauseCredit, layout::pauseWord, layout::exitWord, layout::resumeWord}) {
    if (countNear(image, layout::screenRect(text, 0), {255, 255, 255}, 40) < 10) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// In the background

enum class Away { CoveredByAFullScreenWindow, Iconified, UnfocusedInSight, CoveredKeepingTheFocus };

struct AwayCase {
  const char* name;
  Away how;
};

void PrintTo(const AwayCase& c, std::ostream* out) { *out << c.name; }

class InTheBackground : public testing::TestWithParam<AwayCase> {};

// What the game does while away, measured over `seconds`: presents, bytes
// of sound played, and wake-ups of all its threads.
struct AwayCounts {
  std::size_t presents = 0;
  std::uintmax_t soundBytes = 0;
  long wakeups = 0;
};

AwayCounts countAway(Game& game, double seconds) {
  const double from = monotonicSeconds();
  const std::uintmax_t sound0 = soundBytes(game);
  const long switches0 = game.process.voluntarySwitches();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  AwayCounts counts;
  counts.presents = countSwapsBetween(game.swaps(), from, 1e12);
  counts.soundBytes = soundBytes(game) - sound0;
  counts.wakeups = game.process.voluntarySwitches() - switches0;
  return counts;
}

TEST_P(InTheBackground, PausesPresentsNothingPlaysNothingSleepsAndATapResumesOnReturn) {
  Play p;
  ASSERT_NO_FATAL_FAILURE(startUnderOpenbox(p));
  Display* dpy = p.display();
  ASSERT_NO_FATAL_FAILURE(startRunning(p));
  // The bounces of the running game reach the sound device.
  ASSERT_TRUE(waitUntil([&] { return soundBytes(p.game) > 0; }, 5000ms)) << "no bounce before going away";

  Window other = 0;
  switch (GetParam().how) {
    case Away::CoveredByAFullScreenWindow:
      other = mapOwnWindow(dpy, Rect{0, 0, W, H}, OwnWindow::FullScreen);
      break;
    case Away::CoveredKeepingTheFocus:
      // A lock screen over it: the game keeps the focus but cannot be seen.
      other = mapOwnWindow(dpy, Rect{0, 0, W, H}, OwnWindow::OverrideRedirect);
      break;
    case Away::Iconified:
      ASSERT_TRUE(XIconifyWindow(dpy, p.window, DefaultScreen(dpy)));
      XSync(dpy, False);
      ASSERT_TRUE(waitUntil([&] { return !isViewable(dpy, p.window); }, 5000ms));
      break;
    case Away::UnfocusedInSight:
      // A small window below the game, which stays above: the game can be
      // seen whole but has lost the keyboard.
      other = mapOwnWindow(dpy, Rect{0, 0, 100, 100}, OwnWindow::Plain);
      break;
  }
  if (other && GetParam().how != Away::CoveredKeepingTheFocus) {
    ASSERT_TRUE(waitUntil([&] { return activeWindow(dpy) == other; }, 5000ms));
  }
  // A frame under way, and the paused picture, may still come.
  ASSERT_TRUE(waitUntilNoPresents(p.game)) << "the game went on presenting in the background";
  const AwayCounts away = countAway(p.game, 3.0);
  RecordProperty("wakeups_in_3s", static_cast<int>(away.wakeups));
  std::cout << "[ observed ] away 3 s: " << away.presents << " presents, " << away.soundBytes
            << " bytes of sound, " << away.wakeups << " wake-ups\n";
  EXPECT_EQ(away.presents, 0u);
  EXPECT_EQ(away.soundBytes, 0u) << "sound played in the background";
  // Nothing in the game wakes by itself while it waits: a few a second at
  // most, whatever else the machine runs.
  EXPECT_LE(away.wakeups, 9) << "wake-ups in 3 s in the background";
  if (GetParam().how == Away::UnfocusedInSight) {
    const std::optional<Image> seen = p.picture();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(showsPauseTexts(*seen)) << "an unfocused game in sight shows its pause screen";
  }
  EXPECT_TRUE(p.game.process.running());

  // Back: the window manager activates it again; the pause screen shows,
  // still, at the frame rate.
  if (GetParam().how == Away::CoveredByAFullScreenWindow || GetParam().how == Away::CoveredKeepingTheFocus) {
    XDestroyWindow(dpy, other);
    XSync(dpy, False);
  } else {
    ASSERT_TRUE(requestActivation(dpy, p.window));
  }
  ASSERT_TRUE(waitUntil([&] { return activeWindow(dpy) == p.window; }, 5000ms));
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 10, 5000ms)) << "no frames on return";
  const std::optional<Image> back = p.picture();
  ASSERT_TRUE(back);
  EXPECT_TRUE(showsPauseTexts(*back));
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 3, 5000ms));
  const std::optional<Image> later = p.picture();
  ASSERT_TRUE(later);
  EXPECT_EQ(countDifferent(*back, *later), 0) << "the game moved while paused";

  // A tap below the split row resumes after the tap's wait: the picture moves.
  ASSERT_TRUE(tap(dpy, W / 2, H * 3 / 4));
  const double tapped = monotonicSeconds();
  ASSERT_TRUE(waitUntil([&] { return countSwapsBetween(p.game.swaps(), tapped + 0.6, 1e12) >= 10; }, 5000ms));
  const std::optional<Image> resumed = p.picture();
  ASSERT_TRUE(resumed);
  EXPECT_FALSE(showsPauseTexts(*resumed)) << "still paused after the tap";
  const std::uintmax_t soundBefore = soundBytes(p.game);
  EXPECT_TRUE(waitUntil([&] { return soundBytes(p.game) > soundBefore; }, 5000ms)) << "no bounce after resuming";
}

INSTANTIATE_TEST_SUITE_P(Ways, InTheBackground,
                         testing::Values(AwayCase{"CoveredByAFullScreenWindow", Away::CoveredByAFullScreenWindow},
                                         AwayCase{"Iconified", Away::Iconified},
                                         AwayCase{"UnfocusedInSight", Away::UnfocusedInSight},
                                         AwayCase{"CoveredKeepingTheFocus", Away::CoveredKeepingTheFocus}),
                         [](const testing::TestParamInfo<AwayCase>& c) { return std::string(c.param.name); });

// On the title nothing pauses; away, it stands still, and back it pulses on.
TEST(InTheBackgroundOnTheTitle, StandsStillAndPulsesOnOnReturn) {
  Play p;
  ASSERT_NO_FATAL_FAILURE(startUnderOpenbox(p));
  Display* dpy = p.display();
  const Window other = mapOwnWindow(dpy, Rect{0, 0, W, H}, OwnWindow::FullScreen);
  ASSERT_TRUE(waitUntil([&] { return activeWindow(dpy) == other; }, 5000ms));
  ASSERT_TRUE(waitUntilNoPresents(p.game));
  XDestroyWindow(dpy, other);
  XSync(dpy, False);
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 5, 5000ms)) << "no frames on return";
  const std::optional<Image> first = p.picture();
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 5, 5000ms));
  const std::optional<Image> later = p.picture();
  ASSERT_TRUE(first && later);
  EXPECT_GT(countDifferent(*first, *later), 0) << "the title stopped pulsing";
}

// ---------------------------------------------------------------------------
// Ended by the session

struct SignalCase {
  const char* name;
  int sig;
  bool inheritedIgnored;  // started by a shell that ignores the three
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndedBySignal : public testing::TestWithParam<SignalCase> {};

// The teardown after the last present: the context released, surface and
// context destroyed, the display terminated.
std::vector<std::string> teardownAfterLastPresent(const Game& game) {
  const std::vector<std::string> tags = swapLogTags(game.swapLogEntries());
  std::vector<std::string> teardown;
  for (auto it = tags.rbegin(); it != tags.rend() && *it != "swap"; ++it) teardown.insert(teardown.begin(), *it);
  return teardown;
}

const std::vector<std::string> fullTeardown{"make_current", "destroy_surface", "destroy_context", "terminate"};

GameOptions signalGame(const SignalCase& c) {
  GameOptions options;
  if (c.inheritedIgnored) {
    // NOTE: a disposition of "ignore" survives exec, so the game inherits it.
    options.program = "/bin/sh";
    options.args = {"-c", "trap '' TERM INT HUP; exec \"$0\"", gameBinary()};
  }
  return options;
}

TEST_P(EndedBySignal, ClosesAsItsWindowWouldAndEndsWithStatusZero) {
  const SignalCase& c = GetParam();
  // Playing, and in the background, where nothing but the signal wakes it.
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "in the background" : "playing");
    Play p;
    ASSERT_NO_FATAL_FAILURE(startUnderOpenbox(p, signalGame(c)));
    ASSERT_NO_FATAL_FAILURE(startRunning(p));
    if (background) {
      ASSERT_TRUE(XIconifyWindow(p.display(), p.window, DefaultScreen(p.display())));
      XSync(p.display(), False);
      ASSERT_TRUE(waitUntilNoPresents(p.game));
    }
    ASSERT_TRUE(p.game.process.signal(c.sig));
    const ExitStatus status = p.game.process.wait(5000ms);
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << p.game.output();
    EXPECT_EQ(teardownAfterLastPresent(p.game), fullTeardown);
    EXPECT_EQ(countWindows(p.display(), "VESKTRO"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndedBySignal,
    testing::Values(SignalCase{"Term", SIGTERM, false}, SignalCase{"Int", SIGINT, false},
                    SignalCase{"Hup", SIGHUP, false}, SignalCase{"TermInheritedIgnored", SIGTERM, true},
                    SignalCase{"IntInheritedIgnored", SIGINT, true},
                    SignalCase{"HupInheritedIgnored", SIGHUP, true}),
    [](const testing::TestParamInfo<SignalCase>& c) { return std::string(c.param.name); });

// The sensor's error box waits for OK; the session's end dismisses it, and
// the game, which cannot play without its sensor, ends with status 0.
TEST(EndedBySignalAtTheErrorBox, TheBoxGoesAndTheGameEndsWithStatusZero) {
  XServer server;
  ASSERT_TRUE(server.start());
  TempDir install;
  // The game alone, without its sensor library beside it.
  const std::string copy = install.file("kwomp");
  std::filesystem::copy_file(gameBinary(), copy);
  GameOptions options;
  options.program = copy;
  Game game = startGame(server, options);
  ASSERT_TRUE(game.started());
  const WindowQuery errorBox{"MessageBox", "Error", true};
  ASSERT_NE(waitForWindow(server.display(), errorBox), 0u) << game.output();
  ASSERT_TRUE(game.process.signal(SIGTERM));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();
  EXPECT_TRUE(waitForNoWindow(server.display(), errorBox, 2000ms));
}

// ---------------------------------------------------------------------------
// Standard error a closed pipe

// A launcher that has gone: the game's standard error is a pipe whose
// reading end is closed. A tilt source that cannot be opened makes the
// sensor say so there at once; the line is lost and the game plays on.
TEST(StandardErrorAClosedPipe, TheGamePlaysOnAndClosesWithStatusZero) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  PlayOptions options;
  options.game.env = {{"KWOMP_TILT_SOURCE", "evdev:/nonexistent/event0"}};
  options.game.passFds = {{ends[1], 2}};
  Play p;
  const bool started = startPlay(p, options);
  close(ends[1]);
  ASSERT_TRUE(started);
  ASSERT_NO_FATAL_FAILURE(startRunning(p));
  EXPECT_TRUE(p.game.process.running()) << p.game.process.status();
  ASSERT_TRUE(sendDeleteWindow(p.display(), p.window));
  const ExitStatus status = p.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status;
}

}  // namespace
