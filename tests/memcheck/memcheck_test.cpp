// The real game under valgrind's memcheck on a private Xvfb, for 20 s of
// scripted play (a start, taps that pause and resume, arrow keys, the tilt
// changing four times a second), then closed by the window manager's
// request so that the whole teardown runs. It must end with status 0 with
// no invalid read or write and no definite or indirect leak; every
// suppression in mesa.supp says what it hides and why.
//
// KWOMP_MEMCHECK_SECONDS changes the length of play; the log stays in
// $TMPDIR when KWOMP_MEMCHECK_KEEP_LOG is set.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;

// The number after `label` on the summary line that carries it, -1 when absent.
long long summaryNumber(const std::string& log, const std::string& label) {
  const std::regex line(label + R"(\s+([0-9,]+))");
  std::smatch match;
  if (!std::regex_search(log, match, line)) return -1;
  std::string digits = match[1];
  std::erase(digits, ',');
  return std::stoll(digits);
}

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(Memcheck, TwentySecondsOfPlayWithoutAMemoryErrorOrALeak) {
  const char* seconds = std::getenv("KWOMP_MEMCHECK_SECONDS");
  const double play = seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : 20;
  TempDir logs;
  const std::string log = logs.file("memcheck.log");
  PlayOptions options;
  options.server.width = W;
  options.server.height = H;
  options.game.program = "valgrind";
  options.game.args = {"--tool=memcheck",
                       "--leak-check=full",
                       "--show-leak-kinds=definite,indirect",
                       "--errors-for-leak-kinds=definite,indirect",
                       "--error-exitcode=99",
                       "--num-callers=40",
                       // Names frames of the GL driver, which eglTerminate unloads before the leak check.
                       "--keep-debuginfo=yes",
                       "--suppressions=" + std::string(KWOMP_SOURCE_DIR) + "/tests/memcheck/mesa.supp",
                       "--log-file=" + log,
                       gameBinary()};
  options.frames = 1;
  // Start-up under memcheck takes a while: Mesa is large.
  options.timeout = 180000ms;
  Play p;
  ASSERT_TRUE(startPlay(p, options)) << "valgrind is needed (scripts/setup installs it)\n"
                                     << readTextFile(log);
  Game& game = p.game;
  Display* dpy = p.display();
  const Window window = p.window;

  ASSERT_TRUE(tap(dpy, W / 2, H * 3 / 4));
  std::mt19937 random(135);
  std::uniform_int_distribution<int> tiltOf(-400, 400);
  const double start = monotonicSeconds();
  int taps = 1, keys = 0, readings = 0;
  for (int tick = 0; monotonicSeconds() < start + play; ++tick) {
    game.setTilt(tiltOf(random));
    ++readings;
    // Every 4 s a tap pauses, and one a second later resumes (both below the split row).
    if (tick % 16 == 8 || tick % 16 == 12) {
      tap(dpy, W / 3 + tick % 100, H * 3 / 4);
      ++taps;
    }
    // Now and then an arrow pauses or resumes too.
    if (tick % 40 == 30 || tick % 40 == 34) {
      pressKey(dpy, XK_Down);
      ++keys;
    }
    std::this_thread::sleep_for(250ms);
  }
  const std::size_t frames = countSwapsBetween(game.swaps(), start, start + play);
  ASSERT_TRUE(game.process.running()) << game.output() << readTextFile(log);
  ASSERT_TRUE(sendDeleteWindow(dpy, window));
  const ExitStatus status = game.process.wait(240000ms);
  const std::string text = readTextFile(log);
  if (std::getenv("KWOMP_MEMCHECK_KEEP_LOG")) {
    std::filesystem::copy_file(log, std::filesystem::temp_directory_path() / "kwomp-memcheck.log",
                               std::filesystem::copy_options::overwrite_existing);
  }

  EXPECT_TRUE(status.exitedWith(0)) << status << " (99: memcheck found errors)\n" << text;
  EXPECT_EQ(occurrences(text, "Invalid read"), 0) << text;
  EXPECT_EQ(occurrences(text, "Invalid write"), 0) << text;
  EXPECT_EQ(occurrences(text, "Invalid free"), 0) << text;
  EXPECT_EQ(summaryNumber(text, "ERROR SUMMARY:"), 0) << text;
  const bool allFreed = text.find("All heap blocks were freed") != std::string::npos;
  if (!allFreed) {
    EXPECT_EQ(summaryNumber(text, "definitely lost:"), 0) << text;
    EXPECT_EQ(summaryNumber(text, "indirectly lost:"), 0) << text;
  }
  EXPECT_GT(frames, 10u) << "the game did not play under memcheck";
  const std::regex suppressedCount(R"(suppressed:\s+([0-9,]+) from)");
  std::smatch suppressed;
  std::regex_search(text, suppressed, suppressedCount);
  std::cout << "[ figure   ] memcheck: " << play << " s of play, " << frames << " frames, " << taps << " taps, "
            << keys << " keys, " << readings << " tilt readings; errors "
            << summaryNumber(text, "ERROR SUMMARY:") << ", definitely lost "
            << summaryNumber(text, "definitely lost:") << " B, indirectly lost "
            << summaryNumber(text, "indirectly lost:") << " B, possibly lost (not counted) "
            << summaryNumber(text, "possibly lost:") << " B; suppressed "
            << (suppressed.size() > 1 ? suppressed[1].str() : "?") << "\n";
}

}  // namespace
