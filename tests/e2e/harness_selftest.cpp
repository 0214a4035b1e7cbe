// The harness itself: servers, the window manager, XTest input, pictures, the
// swap recorder and fault injection, checked against real Xvfb and openbox.
#include "harness/harness.h"
#include "harness/x_events.h"

#include <gtest/gtest-spi.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace harness;

// A plain top-level window of the test's own, filled with `background`.
::Window createProbe(Display* dpy, const char* className, Rect where, long eventMask,
                     unsigned long background = 0) {
  // XCreateWindow reads only the fields named in its value mask, here the background pixel and the
  // event mask. The server paints the background itself, so a probe shows its colour without any
  // drawing by the test.
  XSetWindowAttributes attrs{};
  attrs.background_pixel = background;
  attrs.event_mask = eventMask;
  const ::Window window =
      XCreateWindow(dpy, DefaultRootWindow(dpy), where.x, where.y,
                    static_cast<unsigned>(where.width), static_cast<unsigned>(where.height), 0,
                    CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  // The class and title are set before the window is mapped, so a window manager already finds
  // them when it takes the window over.
  XClassHint cls{};
  char name[] = "probe";
  cls.res_name = name;
  cls.res_class = const_cast<char*>(className);
  XSetClassHint(dpy, window, &cls);
  XStoreName(dpy, window, "Probe window");
  XMapWindow(dpy, window);
  // Waits until the server has handled the requests. A window manager may still hold the mapping
  // back, so this does not promise a viewable window; callers that need one wait for it
  // themselves.
  XSync(dpy, False);
  return window;
}

// The next key press of `key` for `window`, skipping other keys (modifiers).
std::optional<XKeyEvent> nextKeyPress(Display* dpy, ::Window window, KeySym key) {
  XEvent event;
  const bool found = waitUntil(
      [&] {
        // Each check takes the event off the queue, so presses of other keys are dropped for good.
        // Index 0 is the unshifted symbol: a key pressed with Shift still matches by its plain
        // keysym.
        while (XCheckTypedWindowEvent(dpy, window, KeyPress, &event))
          if (XLookupKeysym(&event.xkey, 0) == key) return true;
        return false;
      },
      5000ms, 5ms);
  // The event is filled in only when a press was found; after a timeout it must not be read.
  if (!found) return std::nullopt;
  return event.xkey;
}


std::string floorBinary() { return binDir() + "/floor"; }

TEST(HarnessSelfTest, ProcessReportsExitCodesSignalsOutputAndTimeouts) {
  TempDir dir;
  struct Case {
    const char* script;
    ExitStatus::State state;
    int value;
  };
  // The value is an exit code or a signal number, depending on the state. In the second script $$
  // is the shell's own pid, so the shell itself dies by the signal. Only the last script prints:
  // all three get the same output paths, and the files are read after the loop.
  const Case cases[] = {
      {"exit 3", ExitStatus::State::Exited, 3},
      {"kill -TERM $$", ExitStatus::State::Signaled, SIGTERM},
      {"printf '%s|%s' \"$HARNESS_PROBE\" \"$(pwd)\"; echo oops >&2", ExitStatus::State::Exited,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Process process;
    ASSERT_TRUE(process.start({.path = "sh",
                               .args = {"-c", c.script},
                               .env = {{"HARNESS_PROBE", "set"}},
                               .workDir = dir.path(),
                               .stdoutPath = dir.file("out"),
                               .stderrPath = dir.file("err")}));
    const ExitStatus status = process.wait(10000ms);
    EXPECT_EQ(status.state, c.state) << status;
    EXPECT_EQ(status.value, c.value) << status;
  }
  EXPECT_EQ(readTextFile(dir.file("out")), "set|" + dir.path());
  EXPECT_EQ(readTextFile(dir.file("err")), "oops\n");

  Process sleeper;
  ASSERT_TRUE(sleeper.start({.path = "sleep", .args = {"30"}}));
  // A wait that times out reports the process as still running and leaves it alive, so the stop
  // below has something to end, long before the 30 seconds are over.
  EXPECT_TRUE(sleeper.wait(50ms).running());
  EXPECT_TRUE(sleeper.stop().killedBy(SIGTERM));
  // Reaped: no zombie is left with that pid.
  EXPECT_NE(::kill(sleeper.pid(), 0), 0);
}

// The failure comes from start itself as a non-fatal one. EXPECT_NONFATAL_FAILURE catches it and
// passes only if there is exactly one and its text contains the given words.
TEST(HarnessSelfTest, ProgramsThatCannotStartFailWithTheReason) {
  EXPECT_NONFATAL_FAILURE(
      {
        Process process;
        process.start({.path = "no-such-program-anywhere"});
      },
      "not found");
  // The file exists but has no execute permission, which is a different failure from a name that
  // is not found.
  EXPECT_NONFATAL_FAILURE(
      {
        Process process;
        process.start({.path = "/dev/null"});
      },
      "Permission denied");
  // The program is fine here; entering the working folder is what fails.
  EXPECT_NONFATAL_FAILURE(
      {
        Process process;
        process.start({.path = "true", .workDir = "/no/such/folder"});
      },
      "No such file");
}

// startPlay fails, and says which step failed, for a program that shows no
// window, and for frames that cannot be counted without the recorder.
TEST(HarnessSelfTest, StartPlaySaysWhichStepFailed) {
  // Starts out true, so that only a false returned by startPlay can satisfy the check below. The
  // macro for non-fatal failures lets its statement use local variables, which the one for fatal
  // failures does not.
  bool started = true;
  EXPECT_NONFATAL_FAILURE(
      {
        Play play;
        started = startPlay(play, {.game = {.program = "true"}, .timeout = 300ms});
      },
      "no window of class \"VESKTRO\" titled \"KwompGLES\" within 300 ms; the game exited with status 0");
  EXPECT_FALSE(started);
  started = true;
  EXPECT_NONFATAL_FAILURE(
      {
        Play play;
        started = startPlay(play, {.game = {.recordSwaps = false}});
      },
      "frames cannot be counted without the swap recorder");
  EXPECT_FALSE(started);
}

TEST(HarnessSelfTest, ServersStartSideBySideAtTheirSizeAndLeaveNothingBehind) {
  pid_t firstPid = 0;
  {
    // Both servers live at the same time, so they must settle on different display numbers.
    XServer first;
    XServer second;
    ASSERT_TRUE(first.start({.width = 320, .height = 200}));
    ASSERT_TRUE(second.start({.width = 640, .height = 480}));
    EXPECT_NE(first.displayName(), second.displayName());
    EXPECT_EQ(rootGeometry(first.display(), first.root()), (Rect{0, 0, 320, 200}));
    EXPECT_EQ(rootGeometry(second.display(), second.root()), (Rect{0, 0, 640, 480}));
    EXPECT_EQ(DefaultDepth(first.display(), DefaultScreen(first.display())), 24);
    // The pid is copied while the server object exists; the check after the scope needs it once
    // the destructor has run. Signal 0 also succeeds on a zombie, so its failure shows that the
    // process was reaped too.
    firstPid = first.process().pid();
  }
  EXPECT_NE(::kill(firstPid, 0), 0) << "Xvfb still runs (or is an unreaped zombie)";
}

TEST(HarnessSelfTest, WindowManagerFramesWindowsAndCanBeStoppedAndRestarted) {
  XServer server;
  ASSERT_TRUE(server.start({.windowManager = true}));
  Display* dpy = server.display();
  EXPECT_TRUE(server.windowManagerManaging());

  const ::Window probe = createProbe(dpy, "HarnessProbe", {10, 10, 100, 80}, 0);
  const WindowQuery query{.className = "HarnessProbe", .title = "Probe window",
                          .viewableOnly = true};
  ASSERT_EQ(waitForWindow(dpy, query), probe) << describeWindow(dpy, probe);
  // Managed: reparented into a decorated frame, which the manager describes.
  EXPECT_TRUE(waitUntil([&] { return frameExtents(dpy, probe).has_value(); }, 5000ms));
  // Once framed, the window's ancestor directly below the root is the manager's frame and no
  // longer the probe itself.
  EXPECT_NE(topLevelOf(dpy, probe), probe);
  // The frame must not be counted as a second window of the class.
  EXPECT_EQ(countWindows(dpy, "HarnessProbe"), 1);
  EXPECT_EQ(wmClass(dpy, probe)->instance, "probe");
  EXPECT_EQ(wmName(dpy, probe), "Probe window");

  // The probe belongs to the test's own connection, so it outlives the manager and only loses its
  // frame.
  server.stopWindowManager();
  EXPECT_FALSE(server.windowManagerManaging());
  EXPECT_TRUE(waitUntil([&] { return topLevelOf(dpy, probe) == probe; }, 5000ms))
      << "the window did not go back to the root";

  ASSERT_TRUE(server.startWindowManager());
  // The probe is not mapped again: the new manager has to pick up a window that is already on the
  // screen.
  EXPECT_TRUE(waitUntil([&] { return topLevelOf(dpy, probe) != probe; }, 5000ms))
      << "the new manager did not adopt the window";
}

TEST(HarnessSelfTest, XTestInputReachesTheWindowUnderThePointer) {
  XServer server;
  ASSERT_TRUE(server.start());
  Display* dpy = server.display();
  const ::Window probe = createProbe(dpy, "HarnessProbe", {40, 60, 200, 100},
                                     ButtonPressMask | ButtonReleaseMask | KeyPressMask);
  // A click sent before the window is viewable would go to the root window instead.
  ASSERT_TRUE(waitUntil([&] { return isViewable(dpy, probe); }, 5000ms));

  ASSERT_TRUE(tap(dpy, 50, 75));
  std::optional<XEvent> press = nextEvent(dpy, probe, ButtonPress);
  ASSERT_TRUE(press);
  EXPECT_EQ(press->xbutton.button, 1u);
  // Event coordinates are relative to the window, which has no border: 50 - 40 = 10 across and 75
  // - 60 = 15 down.
  EXPECT_EQ(press->xbutton.x, 10);
  EXPECT_EQ(press->xbutton.y, 15);
  EXPECT_TRUE(nextEvent(dpy, probe, ButtonRelease));

  // No window manager: the focus follows the pointer, which is in the probe.
  ASSERT_TRUE(pressKey(dpy, XK_a, kCtrl));
  // Ctrl goes down first and sends a key press of its own, which nextKeyPress skips.
  std::optional<XKeyEvent> key = nextKeyPress(dpy, probe, XK_a);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->state & ControlMask);
  // The state of a key event holds the modifiers down just before it, so a second key without any
  // shows whether Ctrl was released.
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  key = nextKeyPress(dpy, probe, XK_Return);
  ASSERT_TRUE(key);
  EXPECT_FALSE(key->state & ControlMask) << "Ctrl was left down";
}

TEST(HarnessSelfTest, ScreenSaverResetRestartsTheIdleTime) {
  XServer server;
  ASSERT_TRUE(server.start());
  Display* dpy = server.display();
  // The idle time must first reach 300 ms, or a small value after the reset would prove nothing. A
  // failed query counts as 0 here and as the largest number below, so in both places it works
  // against passing.
  ASSERT_TRUE(waitUntil([&] { return idleMillis(dpy).value_or(0) >= 300; }, 5000ms));
  XResetScreenSaver(dpy);
  XSync(dpy, False);
  EXPECT_LT(idleMillis(dpy).value_or(~0ul), 300ul);
}

TEST(HarnessSelfTest, GrabbedPicturesShowWhatIsDrawnAndRoundTripThroughPng) {
  XServer server;
  ASSERT_TRUE(server.start());
  Display* dpy = server.display();
  const ::Window probe = createProbe(dpy, "HarnessProbe", {0, 0, 120, 90}, ExposureMask);
  // Drawing before the window is exposed would be lost, as the server need not keep the contents
  // of an unmapped window.
  ASSERT_TRUE(nextEvent(dpy, probe, Expose));
  GC gc = XCreateGC(dpy, probe, 0, nullptr);
  XSetForeground(dpy, gc, 0xff8000);
  XFillRectangle(dpy, probe, gc, 30, 20, 15, 10);
  XFreeGC(dpy, gc);

  std::optional<Image> shot = grabWindow(dpy, probe);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->bounds(), (Rect{0, 0, 120, 90}));
  EXPECT_EQ(shot->at(30, 20), (Rgb{0xff, 0x80, 0x00}));
  EXPECT_EQ(inkBounds(*shot, shot->bounds()), (Rect{30, 20, 15, 10}));
  // The region covers only part of the rectangle: columns 30 to 39 and rows 20 to 24, so 10 by 5
  // pixels. The whole rectangle is 15 by 10, the 150 counted below.
  EXPECT_EQ(countInk(*shot, {0, 0, 40, 25}), 10 * 5);
  EXPECT_EQ(countNear(*shot, shot->bounds(), Rgb{0xff, 0x80, 0}), 150);

  TempDir dir;
  ASSERT_TRUE(writePng(*shot, dir.file("shot.png")));
  std::optional<Image> back = readPng(dir.file("shot.png"));
  ASSERT_TRUE(back);
  EXPECT_EQ(countDifferent(*shot, *back), 0);
  EXPECT_FALSE(readPng(dir.file("missing.png")));

  // xshot, the scripts' picture taker, saves the same picture.
  Process xshot;
  // It gets the server's client environment so that it opens the same display, and finds the probe
  // by its class. Nothing is drawn in between, so the two pictures must match pixel for pixel.
  ASSERT_TRUE(xshot.start({.path = binDir() + "/xshot",
                           .args = {"--class", "HarnessProbe", dir.file("xshot.png")},
                           .env = server.clientEnvironment(),
                           .stderrPath = dir.file("xshot.err")}));
  EXPECT_TRUE(xshot.wait(10000ms).exitedWith(0)) << xshot.stderrText();
  std::optional<Image> saved = readPng(dir.file("xshot.png"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(countDifferent(*shot, *saved), 0);
  XDestroyWindow(dpy, probe);
  XSync(dpy, False);
  // Xlib's default error handler ends the process on a bad window, so the grab has to turn that
  // error into an empty result.
  EXPECT_FALSE(grabWindow(dpy, probe)) << "a window that is gone has no picture";
}

TEST(HarnessSelfTest, SwapRecorderLogsPresentsAndTheTeardownOrder) {
  if (access(floorBinary().c_str(), X_OK) != 0)
    GTEST_SKIP() << floorBinary() << " is not built (benchmarks off)";
  XServer server;
  ASSERT_TRUE(server.start());
  Game floor = startGame(server, {.program = floorBinary(), .args = {"--seconds", "1"}});
  ASSERT_TRUE(floor.started());
  EXPECT_TRUE(floor.waitForSwaps(5)) << floor.output();
  const ExitStatus status = floor.process.wait(10000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << floor.output();

  const std::vector<SwapLogEntry> log = floor.swapLogEntries();
  ASSERT_GE(log.size(), 3u);
  std::vector<std::string> tags = swapLogTags(log);
  EXPECT_EQ(tags.front(), "init");
  // The number of frames varies from run to run; without the swaps, the start and the teardown
  // have one fixed order.
  std::erase(tags, "swap");
  EXPECT_EQ(tags, (std::vector<std::string>{"init", "make_current", "make_current",
                                            "destroy_context", "destroy_surface", "terminate"}));
  EXPECT_EQ(log[1].detail, "bind");
  // The log ends with release, destroy_context, destroy_surface and terminate, so the release is
  // fourth from the end. With 60 swaps there are 66 entries, and it is entry 62.
  EXPECT_EQ(log[log.size() - 4].detail, "release");
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].pid, floor.process.pid());
    EXPECT_EQ(log[i].result, 1) << log[i].tag;
    if (i > 0) {
      EXPECT_GE(log[i].time, log[i - 1].time);
    }
  }
  const std::vector<double> swaps = floor.swaps();
  EXPECT_GE(swaps.size(), 5u);
  // Just one end of the interval counts: 60 swaps give 59, the number of steps between frames.
  // Adjoining intervals therefore do not count a swap twice.
  EXPECT_EQ(countSwapsBetween(swaps, swaps.front(), swaps.back()), swaps.size() - 1);
  // Swap times, the process's start time and monotonicSeconds have to share one clock for these
  // comparisons to hold.
  EXPECT_GE(swaps.front(), floor.process.startTime());
  EXPECT_LE(swaps.back(), monotonicSeconds());
}

TEST(HarnessSelfTest, RecorderWithoutALogFileOnlyPassesCallsOn) {
  if (access(floorBinary().c_str(), X_OK) != 0)
    GTEST_SKIP() << floorBinary() << " is not built (benchmarks off)";
  XServer server;
  ASSERT_TRUE(server.start());
  // No running time is passed, so the program is still there to be closed through its window.
  Game floor = startGame(server, {.program = floorBinary(), .unsetEnv = {"KWOMP_SWAP_LOG"}});
  ASSERT_TRUE(floor.started());
  const ::Window window =
      waitForWindow(server.display(), {.className = "Floor", .viewableOnly = true});
  ASSERT_NE(window, 0u) << floor.output();
  // The window closes the way a window manager asks it to.
  ASSERT_TRUE(sendDeleteWindow(server.display(), window));
  const ExitStatus status = floor.process.wait(10000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << floor.output();
  // The path is still known to the game object even though the program never received it, so the
  // test can check that no file appeared there.
  EXPECT_FALSE(std::filesystem::exists(floor.swapLog));
}

TEST(HarnessSelfTest, KillingTheServerIsSeenByTheHarnessAndByClients) {
  if (access(floorBinary().c_str(), X_OK) != 0)
    GTEST_SKIP() << floorBinary() << " is not built (benchmarks off)";
  XServer server;
  ASSERT_TRUE(server.start());
  Game floor = startGame(server, {.program = floorBinary()});
  // Waits for real frames, so that the server dies under a client that is already drawing.
  ASSERT_TRUE(floor.waitForSwaps(2)) << floor.output();
  // The display name starts with a colon: ":5" gives "/tmp/.X5-lock".
  const std::string lock = "/tmp/.X" + server.displayName().substr(1) + "-lock";
  // Taken before the kill, to compare with the lock's holder afterwards.
  const pid_t xvfb = server.process().pid();

  // SIGKILL cannot be caught, so the server gets no chance to remove its own lock file.
  EXPECT_TRUE(server.kill().killedBy(SIGKILL));
  EXPECT_FALSE(server.running());
  // The lock names the server that holds the display: once the killed one is
  // gone, another test's server may take the same number at once.
  long holder = 0;
  // The file holds the pid as padded decimal text, and the extraction skips the padding. If there
  // is no file, nothing is left over and the check is passed by.
  if (std::ifstream lockFile{lock}; lockFile >> holder) {
    EXPECT_NE(holder, static_cast<long>(xvfb)) << "the dead server's lock file is left";
  }
  // The test's connection answers nothing from now on, without ending the test.
  EXPECT_TRUE(findWindows(server.display(), {}).empty());
  EXPECT_FALSE(grabRoot(server.display()));
  EXPECT_TRUE(connectionLost(server.display()));
  // A client sees its display go and ends.
  const ExitStatus status = floor.process.wait(10000ms);
  // The program was given no running time, so it is the lost display that ends it, and it must
  // still exit with 0.
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << floor.output();
}

}  // namespace
