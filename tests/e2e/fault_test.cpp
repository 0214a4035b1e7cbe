// The real game under faults of the world around it: the X server killed in
// every state of play, the window manager killed and started again, no
// sound device, the tilt file deleted or replaced by garbage, an IIO
// accelerometer whose driver refuses reads, bursts and floods of input, and
// (on request) a long soak with random tilt and taps. The game either keeps
// working or, where the world it needs is gone, ends at once with status 0.
//
// Sensor libraries the game cannot use (missing, lacking an entry point, cut
// off, no library) are in sensor_startup_test.cpp; the sound probe without a
// device in sound_test.cpp.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "unit/sensor_fake_sysfs.h"
#include "unit/tilt_file_faults.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;

// The game on a private 480 x 640 server (with openbox when asked), its
// window shown and its first frames presented.
PlayOptions onServer(bool windowManager = false, GameOptions game = {}) {
  PlayOptions options;
  options.server.width = W;
  options.server.height = H;
  options.server.windowManager = windowManager;
  options.game = std::move(game);
  return options;
}

// Starts the game from the title with an arrow key (no wait) and lets it run.
void startRunning(Play& p) {
  ASSERT_TRUE(pressKey(p.display(), XK_Right));
  ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 10, 3000ms)) << p.game.output();
}

// Whether frames keep coming: `count` more within `timeout`.
bool presentsGoOn(const Game& game, std::size_t count = 10, Millis timeout = 3000ms) {
  return game.waitForSwaps(game.swaps().size() + count, timeout);
}

// Taps that never end the game: below the pause screen's split row, a tap
// starts, pauses or resumes.
void safeTap(Display* dpy, int x, int y) { tap(dpy, x, std::max(y, H / 2 + 20)); }

// ---------------------------------------------------------------------------
// The X server killed

enum class Moment { OnTheTitle, Playing, Paused, PointerHeld, InputWait, UnderAWindowManager };

struct KillCase {
  const char* name;
  Moment moment;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class XServerKilled : public testing::TestWithParam<KillCase> {};

TEST_P(XServerKilled, EndsWithStatusZeroWithinASecond) {
  const Moment moment = GetParam().moment;
  Play p;
  ASSERT_TRUE(startPlay(p, onServer(moment == Moment::UnderAWindowManager)));
  Display* dpy = p.display();
  if (moment != Moment::OnTheTitle) {
    ASSERT_NO_FATAL_FAILURE(startRunning(p));
    p.game.setTilt(250);
    std::this_thread::sleep_for(300ms);
  }
  switch (moment) {
    case Moment::OnTheTitle:
    case Moment::Playing:
    case Moment::UnderAWindowManager:
      break;
    case Moment::Paused:
      ASSERT_TRUE(pressKey(dpy, XK_Up));
      std::this_thread::sleep_for(800ms);
      break;
    case Moment::PointerHeld:
      ASSERT_TRUE(movePointer(dpy, W / 2, H * 3 / 4));
      ASSERT_TRUE(buttonDown(dpy));
      std::this_thread::sleep_for(300ms);
      break;
    case Moment::InputWait:
      // The release starts the 500 ms wait; the server goes in the middle of it.
      ASSERT_TRUE(tap(dpy, W / 2, H * 3 / 4));
      std::this_thread::sleep_for(100ms);
      break;
  }
  ASSERT_TRUE(p.game.process.running()) << p.game.output();
  const double killed = monotonicSeconds();
  p.server.kill();
  const ExitStatus status = p.game.process.wait(1000ms);
  const double took = monotonicSeconds() - killed;
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << p.game.output();
  EXPECT_LT(took, 1.0);
  EXPECT_FALSE(std::filesystem::exists(p.game.dir.file("core"))) << "a core file was left";
  RecordProperty("ms_to_exit", static_cast<int>(took * 1000));
  std::cout << "[ figure   ] exit " << static_cast<int>(took * 1000) << " ms after the X server was killed\n";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, XServerKilled,
    testing::Values(KillCase{"OnTheTitle", Moment::OnTheTitle}, KillCase{"Playing", Moment::Playing},
                    KillCase{"Paused", Moment::Paused},
                    KillCase{"PointerHeld", Moment::PointerHeld}, KillCase{"InputWait", Moment::InputWait},
                    KillCase{"UnderAWindowManager", Moment::UnderAWindowManager}),
    [](const testing::TestParamInfo<KillCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// The window manager killed and started again

class WindowManagerLost : public testing::TestWithParam<int> {};

TEST_P(WindowManagerLost, GameDrawsOnAndIsFullScreenAndAboveUnderTheNewOne) {
  Play p;
  ASSERT_TRUE(startPlay(p, onServer(true)));
  Display* dpy = p.display();
  ASSERT_NO_FATAL_FAILURE(startRunning(p));

  p.server.stopWindowManager(GetParam());
  ASSERT_FALSE(p.server.windowManagerManaging());
  EXPECT_TRUE(presentsGoOn(p.game, 25)) << "no frames without a window manager";
  EXPECT_TRUE(isViewable(dpy, p.window)) << describeWindow(dpy, p.window);
  EXPECT_EQ(rootGeometry(dpy, p.window), (Rect{0, 0, W, H})) << describeWindow(dpy, p.window);

  ASSERT_TRUE(p.server.startWindowManager());
  auto has = [&](const char* state) {
    const auto states = netWmState(dpy, p.window);
    return std::find(states.begin(), states.end(), state) != states.end();
  };
  EXPECT_TRUE(waitUntil([&] { return topLevelOf(dpy, p.window) != p.window; }, 5000ms))
      << "the new window manager did not take the window: " << describeWindow(dpy, p.window);
  EXPECT_TRUE(waitUntil([&] { return has("_NET_WM_STATE_FULLSCREEN") && has("_NET_WM_STATE_ABOVE"); }, 5000ms))
      << describeWindow(dpy, p.window);
  EXPECT_TRUE(waitUntil([&] { return rootGeometry(dpy, p.window) == Rect{0, 0, W, H}; }, 5000ms))
      << describeWindow(dpy, p.window);
  EXPECT_TRUE(presentsGoOn(p.game, 25));

  // Still playable. The window was unmapped while it changed hands, so the
  // game came back paused: a tap resumes, a tap pauses, a tap above the
  // split row exits.
  ASSERT_TRUE(tap(dpy, W / 2, H * 3 / 4));
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(tap(dpy, W / 2, H * 3 / 4));
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(tap(dpy, W / 2, 100));
  const ExitStatus status = p.game.process.wait(3000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << p.game.output();
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowManagerLost, testing::Values(SIGKILL, SIGTERM),
                         [](const testing::TestParamInfo<int>& c) {
                           return std::string(c.param == SIGKILL ? "Killed" : "Terminated");
                         });

// ---------------------------------------------------------------------------
// No sound device

struct SoundCase {
  const char* name;
  const char* config;  // the whole ALSA configuration
};

void PrintTo(const SoundCase& c, std::ostream* out) { *out << c.name; }

class NoSoundDevice : public testing::TestWithParam<SoundCase> {};

TEST_P(NoSoundDevice, GamePlaysOnSilentlyAndEndsWithStatusZero) {
  TempDir dir;
  const std::string config = dir.file("alsa.conf");
  ASSERT_TRUE(writeTextFile(config, GetParam().config));
  GameOptions options;
  options.env = {{"ALSA_CONFIG_PATH", config}};
  Play p;
  ASSERT_TRUE(startPlay(p, onServer(false, options)));
  // The first step lands the ball, and it bounces on from there: sounds are due.
  ASSERT_NO_FATAL_FAILURE(startRunning(p));
  const double from = monotonicSeconds();
  std::this_thread::sleep_for(3000ms);
  const std::size_t frames = countSwapsBetween(p.game.swaps(), from, from + 3.0);
  EXPECT_GE(frames, 60u) << "frames stalled without a sound device";
  ASSERT_TRUE(pressKey(p.display(), XK_Return));
  const ExitStatus status = p.game.process.wait(3000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << p.game.output();
  EXPECT_EQ(p.game.output(), "") << "the game has no log, and no device is not an error";
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, NoSoundDevice,
    testing::Values(SoundCase{"NoDefaultDevice", ""}, SoundCase{"MissingCard", "pcm.!default { type hw; card 7 }\n"},
                    SoundCase{"UnwritableCapture",
                              "pcm.!default { type file; slave.pcm { type null }; "
                              "file \"/nonexistent/folder/out.raw\" }\n"}),
    [](const testing::TestParamInfo<SoundCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// The tilt file deleted and garbage written to it

TEST(TiltFileFaults, DeletedOrGarbageReadsLevelAndAGoodValueSteersAgain) {
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  ASSERT_NO_FATAL_FAILURE(startRunning(p));
  const std::string tilt = p.game.tiltFile;
  namespace fs = std::filesystem;

  // Steering first, so that a stale reading would show as the ball moving on.
  ASSERT_TRUE(p.game.setTilt(150));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(fs::remove(tilt));
  std::this_thread::sleep_for(200ms);
  const std::optional<double> before = p.ballColumn();
  std::this_thread::sleep_for(600ms);
  const std::optional<double> after = p.ballColumn();
  ASSERT_TRUE(before && after);
  EXPECT_NEAR(*after, *before, 2.0) << "a deleted tilt file must read level";
  EXPECT_TRUE(presentsGoOn(p.game));

  for (const sensortest::TiltFileFault& fault : sensortest::tiltFileFaults()) {
    SCOPED_TRACE(fault.name);
    fault.make(tilt);
    EXPECT_TRUE(presentsGoOn(p.game)) << "frames stopped";
    ASSERT_TRUE(p.game.process.running()) << p.game.output();
  }

  // A good value again steers the ball to the right at once.
  sensortest::clearPath(tilt);
  ASSERT_TRUE(p.game.setTilt(150));
  std::this_thread::sleep_for(100ms);
  const std::optional<double> from = p.ballColumn();
  std::this_thread::sleep_for(600ms);
  const std::optional<double> to = p.ballColumn();
  ASSERT_TRUE(from && to);
  EXPECT_GT(*to, *from + 15) << "the sensor did not recover";
  ASSERT_TRUE(pressKey(p.display(), XK_Return));
  EXPECT_TRUE(p.game.process.wait(3000ms).exitedWith(0)) << p.game.output();
}

// ---------------------------------------------------------------------------
// An IIO accelerometer whose driver refuses reads: the game finds its tilt
// in a fake sysfs tree (KWOMP_IIO_ROOT), and refuse_read, preloaded beside
// the swap recorder, fails the reads of chosen raw files with EBUSY, as a
// driver does while another reader holds the device's buffer.

TEST(TiltSensorFaults, RefusedIioReadsPassToTheNextDeviceThenReadLevelAndTheTiltComesBack) {
  TempDir tree;
  const std::string root = tree.file("devices");
  // A device whose sideways raw value tilts the ball rightwards at 150 mg.
  const auto makeDevice = [&](const std::string& name) {
    const std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir);
    const bool written = writeTextFile(dir + "/in_accel_x_raw", "-150\n") &&
                         writeTextFile(dir + "/in_accel_y_raw", "0\n") &&
                         writeTextFile(dir + "/in_accel_z_raw", "-1000\n") &&
                         writeTextFile(dir + "/in_accel_scale", "0.00980665\n");
    EXPECT_TRUE(written) << dir;
    return dir;
  };
  const std::string busy = makeDevice("iio:device0");
  const std::string next = makeDevice("iio:device1");
  sensortest::ReadRefusals refusals(tree.file("refusals"));
  ASSERT_TRUE(refusals.refuse(busy + "/in_accel_x_raw", EBUSY));

  GameOptions options;
  options.unsetEnv = {"KWOMP_TILT_SOURCE"};
  options.env = {{"KWOMP_IIO_ROOT", root},
                 {sensortest::refuseReadsVariable, refusals.controlFile()},
                 {"LD_PRELOAD", swapRecorderPath() + ":" + KWOMP_REFUSE_READ_PATH}};
  Play p;
  ASSERT_TRUE(startPlay(p, onServer(false, options)));
  const std::string passedOver = "HTCSensorSDK: " + busy +
                                 ": in_accel_x_raw refused (Device or resource busy); using " + next +
                                 "\n";
  EXPECT_EQ(p.game.process.stderrText(), passedOver);
  ASSERT_NO_FATAL_FAILURE(startRunning(p));
  const auto steersRight = [&] {
    const std::optional<double> from = p.ballColumn();
    std::this_thread::sleep_for(500ms);
    const std::optional<double> to = p.ballColumn();
    return from && to && *to > *from + 15;
  };
  EXPECT_TRUE(steersRight()) << "the second device does not steer";

  // The device in use starts refusing: level at once, and it stays in use.
  ASSERT_TRUE(refusals.refuse(next + "/in_accel_x_raw", EBUSY));
  std::this_thread::sleep_for(200ms);
  const std::optional<double> before = p.ballColumn();
  std::this_thread::sleep_for(600ms);
  const std::optional<double> after = p.ballColumn();
  ASSERT_TRUE(before && after);
  EXPECT_NEAR(*after, *before, 2.0) << "a refusing device must read level";
  // Read again every second for a while: told once, not at every try.
  std::this_thread::sleep_for(2000ms);
  const std::string refusing = "HTCSensorSDK: " + next +
                               ": in_accel_x_raw refused (Device or resource busy); the tilt reads 0 "
                               "and the device is read again every second\n";
  EXPECT_EQ(p.game.process.stderrText(), passedOver + refusing);

  // Readable again: the tilt is back within the second.
  ASSERT_TRUE(refusals.allowAll());
  std::this_thread::sleep_for(1100ms);
  EXPECT_TRUE(steersRight()) << "the tilt did not come back";
  EXPECT_TRUE(presentsGoOn(p.game));
  ASSERT_TRUE(pressKey(p.display(), XK_Return));
  EXPECT_TRUE(p.game.process.wait(3000ms).exitedWith(0)) << p.game.output();
  EXPECT_EQ(p.game.process.stderrText(), passedOver + refusing);
}

// ---------------------------------------------------------------------------
// Input the game has no use for (keys without a role, another button,
// pointer motion): a burst on the title, a flood in play

struct FloodCase {
  const char* name;
  int events;
  bool inPlay;
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class InputFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(InputFlood, PresentsResumeWithinASecondAtTheirPaceAndTheGameStillAnswers) {
  const FloodCase& c = GetParam();
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  if (c.inPlay) {
    ASSERT_NO_FATAL_FAILURE(startRunning(p));
  }
  Display* dpy = p.display();
  const KeyCode z = XKeysymToKeycode(dpy, XK_z);
  const KeyCode print = XKeysymToKeycode(dpy, XK_Print);
  ASSERT_NE(z, 0);
  for (int i = 0; i < c.events / 4; ++i) {
    // Keys without a role, another button and motion, in every mix.
    XTestFakeKeyEvent(dpy, (i % 3) ? z : print, True, 0);
    XTestFakeKeyEvent(dpy, (i % 3) ? z : print, False, 0);
    XTestFakeButtonEvent(dpy, 3, (i % 2) == 0, 0);
    XTestFakeMotionEvent(dpy, -1, (i * 13) % W, (i * 7) % H, 0);
  }
  XTestFakeButtonEvent(dpy, 3, False, 0);
  XSync(dpy, False);
  const double flooded = monotonicSeconds();
  ASSERT_TRUE(p.game.process.running()) << p.game.output();

  ASSERT_TRUE(waitUntil(
      [&] {
        const std::vector<double> t = p.game.swaps();
        return !t.empty() && t.back() > flooded;
      },
      5000ms, 5ms))
      << "no frame after the input";
  const std::vector<double> times = p.game.swaps();
  const double resumed = *std::upper_bound(times.begin(), times.end(), flooded) - flooded;
  EXPECT_LT(resumed, 1.0);
  RecordProperty("ms_to_first_present", static_cast<int>(resumed * 1000));
  std::cout << "[ figure   ] first present " << static_cast<int>(resumed * 1000) << " ms after "
            << c.events << " events\n";

  // Back at its pace, and it still answers: an arrow starts the game from
  // the title at once, a tap pauses, one above the split row exits.
  const double from = monotonicSeconds();
  std::this_thread::sleep_for(2000ms);
  EXPECT_GE(countSwapsBetween(p.game.swaps(), from, from + 2.0), 45u);
  if (!c.inPlay) {
    ASSERT_NO_FATAL_FAILURE(startRunning(p));
  }
  ASSERT_TRUE(tap(dpy, W / 2, H * 3 / 4));
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(tap(dpy, W / 2, 100));
  EXPECT_TRUE(p.game.process.wait(3000ms).exitedWith(0)) << p.game.output();
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputFlood,
                         testing::Values(FloodCase{"BurstOnTheTitle", 12000, false},
                                         FloodCase{"HundredThousandEventsInPlay", 100000, true}),
                         [](const testing::TestParamInfo<FloodCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// The soak: random tilt and taps for KWOMP_SOAK_SECONDS (600 for the full
// run; skipped when unset). RSS must not grow after the first minute, and
// the open descriptors must stay the same.

long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

int openDescriptors(pid_t pid) {
  int count = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    while (const dirent* e = readdir(d)) count += e->d_name[0] != '.';
    closedir(d);
  }
  return count;
}

TEST(Soak, RandomTiltAndTapsKeepMemoryAndDescriptorsFlat) {
  const char* seconds = std::getenv("KWOMP_SOAK_SECONDS");
  if (!seconds || std::atoi(seconds) <= 0) GTEST_SKIP() << "set KWOMP_SOAK_SECONDS (600 for the full soak)";
  const double duration = std::atoi(seconds);
  const double settle = std::min(60.0, duration / 2);
  Play p;
  ASSERT_TRUE(startPlay(p, onServer()));
  Display* dpy = p.display();
  const pid_t pid = p.game.process.pid();
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> tiltOf(-600, 600), column(0, W - 1), lowRow(H / 2 + 20, H - 1), action(0, 99);

  const double start = monotonicSeconds();
  long settledKiB = -1, mostKiB = 0;
  int settledFds = -1, mostFds = 0, leastFds = 1 << 30;
  double nextSample = start;
  std::size_t samples = 0;
  int taps = 0, keys = 0, readings = 0;
  while (monotonicSeconds() < start + duration) {
    // Mostly a new reading; a tap or an arrow now and then (each costs the
    // game a 500 ms wait, so they are rare enough to leave it playing).
    const int what = action(random);
    if (what < 96) {
      p.game.setTilt(tiltOf(random));
      ++readings;
    } else if (what < 99) {
      safeTap(dpy, column(random), lowRow(random));
      ++taps;
    } else {
      pressKey(dpy, (what % 2) ? XK_Left : XK_Down);
      ++keys;
    }
    std::this_thread::sleep_for(100ms);
    const double now = monotonicSeconds();
    if (now >= nextSample) {
      nextSample = now + 5;
      ASSERT_TRUE(p.game.process.running()) << p.game.output();
      const long kib = residentKiB(pid);
      const int fds = openDescriptors(pid);
      if (now - start >= settle) {
        if (settledKiB < 0) {
          settledKiB = kib;
          settledFds = fds;
        }
        mostKiB = std::max(mostKiB, kib);
        mostFds = std::max(mostFds, fds);
        leastFds = std::min(leastFds, fds);
        ++samples;
      }
    }
  }
  const std::size_t frames = countSwapsBetween(p.game.swaps(), start, start + duration);
  std::cout << "[ figure   ] soak of " << duration << " s: " << frames << " frames, " << taps << " taps, " << keys
            << " keys, " << readings << " tilt readings; RSS " << settledKiB
            << " KiB after " << settle << " s, at most " << mostKiB << " KiB after that (" << samples
            << " samples); descriptors " << settledFds << ", " << leastFds << " to " << mostFds << "\n";
  RecordProperty("rss_settled_kib", static_cast<int>(settledKiB));
  RecordProperty("rss_most_kib", static_cast<int>(mostKiB));
  ASSERT_GT(samples, 0u);
  // Allocator pages coming and going are not growth; 256 KiB is well under
  // what one leaked frame, texture or sound buffer a second would add.
  EXPECT_LE(mostKiB, settledKiB + 256) << "RSS grew after the first minute";
  EXPECT_EQ(mostFds, settledFds) << "descriptors were leaked";
  EXPECT_EQ(leastFds, settledFds);
  // Frames all along (the input waits take some ticks).
  EXPECT_GE(frames, static_cast<std::size_t>(duration * 25 * 0.5));
  // An arrow starts the game if the title still shows; Enter ends the game.
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  const ExitStatus status = p.game.process.wait(3000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << p.game.output();
}

}  // namespace
