// background: what the game costs in the background of an X session, beside
// what it costs in front, measured on the real game.
//
//   build/bin/background [--seconds S] [--game PATH]
//
// The game runs on a private Xvfb (480 x 640) under openbox, started with an
// arrow key so that it plays (tilt 0). Each state is held for S seconds
// (default 10), in this order, the game brought back to the front between
// them:
//   in front          playing, the active window
//   covered           another full-screen window has the focus over it
//   iconified         iconified through the window manager
//   unfocused         a small window below it has the focus; the game can be seen
//   locked            an override-redirect window covers it (as a screen
//                     locker's); the game keeps the focus
// Figures per state:
//   presents/s        eglSwapBuffers calls (the swap recorder)
//   sound B           bytes the ALSA device took (the file capture)
//   wakeups/s         voluntary context switches of all the game's threads
//   main wk/s         the same of its main thread
//   CPU ms/s          user and system time of all its threads
//   on return         what the game showed once active again: "pause screen"
//                     (its texts, still), or "title"/"moving" when it did not pause
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/core.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

constexpr int W = 480, H = 640;

long mainThreadSwitches(pid_t pid) {
  std::istringstream status(readTextFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + line.find(':') + 1);
  return -1;
}

// User and system time of all threads, in clock ticks.
long cpuTicks(pid_t pid) {
  std::istringstream stat(readTextFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // The name (field 2) holds no space for this game; utime and stime are 14 and 15.
  long utime = 0, stime = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

std::uintmax_t soundBytes(const Game& game) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(game.soundFile, error);
  return error ? 0 : size;
}

enum class State { InFront, Covered, Iconified, Unfocused, Locked };
const char* stateNames[] = {"in front", "covered", "iconified", "unfocused", "locked"};

// Puts the game in the state; returns the window that stands in front of
// it (0: none).
Window enter(Play& p, State state) {
  Display* dpy = p.display();
  switch (state) {
    case State::InFront:
      return 0;
    case State::Covered:
      return mapOwnWindow(dpy, Rect{0, 0, W, H}, OwnWindow::FullScreen);
    case State::Iconified:
      XIconifyWindow(dpy, p.window, DefaultScreen(dpy));
      XSync(dpy, False);
      return 0;
    case State::Unfocused:
      return mapOwnWindow(dpy, Rect{0, 0, 100, 100}, OwnWindow::Plain);
    case State::Locked:
      return mapOwnWindow(dpy, Rect{0, 0, W, H}, OwnWindow::OverrideRedirect);
  }
  return 0;
}

// What the game shows once active again: its pause texts standing still,
// or else whether the picture moves.
std::string onReturn(Play& p) {
  if (!p.game.waitForSwaps(p.game.swaps().size() + 10, 5000ms)) return "no frames";
  const std::optional<Image> first = p.picture();
  p.game.waitForSwaps(p.game.swaps().size() + 3, 5000ms);
  const std::optional<Image> later = p.picture();
  if (!first || !later) return "no picture";
  if (countDifferent(*first, *later) > 0) return "moving";
  // The pause screen's white words lie in its middle rows.
  const int white = countNear(*later, Rect{0, H / 3, W, H / 3}, {255, 255, 255}, 40);
  return white > 50 ? "pause screen" : "still";
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::string program;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--game") && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--game PATH]\n", argv[0]);
      return 2;
    }
  }
  Play p;
  PlayOptions options;
  options.server.windowManager = true;
  options.game.program = program;
  if (!startPlay(p, options)) return 1;
  Display* dpy = p.display();
  waitUntil([&] { return activeWindow(dpy) == p.window; }, 5000ms);
  pressKey(dpy, XK_Right);
  p.game.waitForSwaps(p.game.swaps().size() + 25);
  const pid_t pid = p.game.process.pid();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));

  std::printf("%-10s %11s %8s %10s %10s %9s  %s\n", "state", "presents/s", "sound B", "wakeups/s", "main wk/s",
              "CPU ms/s", "on return");
  for (State state : {State::InFront, State::Covered, State::Iconified, State::Unfocused, State::Locked}) {
    const Window other = enter(p, state);
    // Let what is under way settle: a frame, the paused picture, the last bounce.
    std::this_thread::sleep_for(1000ms);
    const double from = monotonicSeconds();
    const std::uintmax_t sound0 = soundBytes(p.game);
    const long all0 = p.game.process.voluntarySwitches(), main0 = mainThreadSwitches(pid), cpu0 = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = monotonicSeconds() - from;
    const std::size_t presents = countSwapsBetween(p.game.swaps(), from, 1e12);
    const std::uintmax_t sound = soundBytes(p.game) - sound0;
    const long all = p.game.process.voluntarySwitches() - all0, main = mainThreadSwitches(pid) - main0;
    const long cpu = cpuTicks(pid) - cpu0;

    std::string back = "-";
    if (state != State::InFront) {
      if (other) {
        XDestroyWindow(dpy, other);
        XSync(dpy, False);
      }
      if (state != State::Covered) requestActivation(dpy, p.window);
      waitUntil([&] { return activeWindow(dpy) == p.window; }, 5000ms);
      back = onReturn(p);
      // Play again for the next state: a tap below the split row resumes.
      if (back == "pause screen") {
        tap(dpy, W / 2, H * 3 / 4);
        std::this_thread::sleep_for(700ms);
      }
    }
    std::printf("%-10s %11.1f %8ju %10.1f %10.1f %9.1f  %s\n", stateNames[static_cast<int>(state)],
                static_cast<double>(presents) / elapsed, sound, static_cast<double>(all) / elapsed,
                static_cast<double>(main) / elapsed, static_cast<double>(cpu) / tick * 1000 / elapsed,
                back.c_str());
    std::fflush(stdout);
  }
  return 0;
}
