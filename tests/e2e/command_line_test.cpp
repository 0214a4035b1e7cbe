// The real program's command line and the lines it writes for mistakes in
// its environment: --help and --version answer without starting the game,
// anything else on the command line ends it with 2, and a KWOMP_BACKEND or a
// KWOMP_TILT_SOURCE it does not understand is told and passed over.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The game run to its end with these arguments, where no display can be
// opened: had it started the game, it would say so.
struct Ran {
  ExitStatus status;
  std::string output;
  std::string errors;
};

Ran runGame(const std::vector<std::string>& args, const std::string& stdoutPath = {}) {
  TempDir dir;
  ProcessOptions spawn;
  spawn.path = gameBinary();
  spawn.args = args;
  spawn.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  spawn.stdoutPath = stdoutPath.empty() ? dir.file("stdout.txt") : stdoutPath;
  spawn.stderrPath = dir.file("stderr.txt");
  Process game;
  if (!game.start(spawn)) return {};
  const ExitStatus status = game.wait(10000ms);
  return {status, stdoutPath.empty() ? game.stdoutText() : "", game.stderrText()};
}

TEST(CommandLine, HelpPrintsTheUsageWithTheOptionsAndTheEnvironmentAndEndsWithZero) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Ran r = runGame({option});
    EXPECT_TRUE(r.status.exitedWith(0)) << r.status;
    EXPECT_EQ(r.errors, "") << "the game did not start";
    EXPECT_EQ(r.output, readTextFile(std::string(KWOMP_SOURCE_DIR) + "/packaging/usage.txt"));
    for (const char* named : {"Usage: kwomp", "--help", "--version", "KWOMP_TILT_SOURCE", "evdev:DEVICE",
                              "KWOMP_BACKEND", "EGL_PLATFORM", "input group"})
      EXPECT_NE(r.output.find(named), std::string::npos) << named;
  }
}

TEST(CommandLine, VersionPrintsTheVersionAndEndsWithZero) {
  const Ran r = runGame({"--version"});
  EXPECT_TRUE(r.status.exitedWith(0)) << r.status;
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(std::regex_match(r.output, std::regex("kwomp [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.output;
}

// What cannot be written is not reported as done.
TEST(CommandLine, AnAnswerThatCannotBeWrittenEndsWithOne) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const Ran r = runGame({option}, "/dev/full");
    EXPECT_TRUE(r.status.exitedWith(1)) << r.status;
    EXPECT_EQ(r.errors.rfind("kwomp: cannot write the ", 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find("No space left on device\n"), std::string::npos) << r.errors;
  }
}

TEST(CommandLine, AnUnknownOptionOrAnArgumentSaysSoAndEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::string hint = "; 'kwomp --help' lists the options\n";
  const Case cases[] = {
      {{"--bogus"}, "kwomp: unknown option '--bogus'" + hint},
      {{"-x"}, "kwomp: unknown option '-x'" + hint},
      {{"--help=all"}, "kwomp: unknown option '--help=all'" + hint},
      {{"--vers"}, "kwomp: unknown option '--vers'" + hint},
      {{"level"}, "kwomp: unexpected argument 'level': the program takes none" + hint},
      {{"--", "--help"}, "kwomp: unexpected argument '--help': the program takes none" + hint},
      {{"-"}, "kwomp: unexpected argument '-': the program takes none" + hint},
      // A terminal is not sent what the argument holds.
      {{"--\x1b[2J"}, "kwomp: unknown option '--?[2J'" + hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Ran r = runGame(c.args);
    EXPECT_TRUE(r.status.exitedWith(2)) << r.status;
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, c.line);
  }
  // The first request decides; what follows it is not read.
  EXPECT_TRUE(runGame({"--version", "--bogus"}).status.exitedWith(0));
  EXPECT_TRUE(runGame({"--bogus", "--version"}).status.exitedWith(2));
  // "--" alone ends the options and leaves nothing: the game starts (and
  // says it has no display).
  const Ran bare = runGame({"--"});
  EXPECT_TRUE(bare.status.exitedWith(0)) << bare.status;
  EXPECT_EQ(bare.errors, "kwomp: cannot open a display: WAYLAND_DISPLAY and DISPLAY are not set\n");
}

// A forcing value that names no backend is told with the backends there
// are; the game goes on with the display the environment names.
TEST(EnvironmentMistakes, ABackendThatIsNotOneIsToldAndTheNamedDisplayIsUsed) {
  PlayOptions options;
  options.game.env = {{"KWOMP_BACKEND", "wayIand"}};
  Play p;
  ASSERT_TRUE(startPlay(p, options));
  EXPECT_EQ(p.game.process.stderrText(),
            "kwomp: KWOMP_BACKEND=\"wayIand\" is not a backend (wayland or x11); trying the displays the "
            "environment names\n");
}

// A KWOMP_TILT_SOURCE that names no source is told, and the first source
// that works steers: here an IIO accelerometer of a fake sysfs tree, tilted
// to the right.
TEST(EnvironmentMistakes, ATiltSourceThatIsNotOneIsToldAndTheFirstSourceThatWorksSteers) {
  TempDir tree;
  const std::string device = tree.file("devices/iio:device0");
  std::filesystem::create_directories(device);
  ASSERT_TRUE(writeTextFile(device + "/in_accel_x_raw", "-150\n") && writeTextFile(device + "/in_accel_y_raw", "0\n") &&
              writeTextFile(device + "/in_accel_z_raw", "-1000\n") &&
              writeTextFile(device + "/in_accel_scale", "0.00980665\n"));
  for (const char* text : {"evdev:", "accelerometer"}) {
    SCOPED_TRACE(text);
    PlayOptions options;
    options.game.env = {{"KWOMP_TILT_SOURCE", text}, {"KWOMP_IIO_ROOT", tree.file("devices")}};
    Play p;
    ASSERT_TRUE(startPlay(p, options));
    EXPECT_EQ(p.game.process.stderrText(),
              std::string("HTCSensorSDK: KWOMP_TILT_SOURCE=\"") + text +
                  "\" is not a tilt source (file:PATH, iio, iio:DIR, evdev, evdev:DEVICE or pointer); using the "
                  "first source that works\n");
    ASSERT_TRUE(pressKey(p.display(), XK_Right));
    ASSERT_TRUE(p.game.waitForSwaps(p.game.swaps().size() + 10, 3000ms)) << p.game.output();
    const std::optional<double> from = p.ballColumn();
    std::this_thread::sleep_for(600ms);
    const std::optional<double> to = p.ballColumn();
    ASSERT_TRUE(from && to) << "no ball on the screen";
    EXPECT_GT(*to, *from + 15) << "the accelerometer does not steer";
  }
}

}  // namespace
