// The test harness's core: private X servers, a real window manager,
// spawned programs, XTest input, window pictures, the swap recorder's log and
// the game started on a private server. It needs no GoogleTest, so programs
// that are not tests (the headless demo, the benchmarks) use it too; the test
// tiers include harness/harness.h, which adds GoogleTest.
//
// Contract:
// - Everything cleans up after itself. A Process is killed and reaped when
//   its object goes (no zombies); an XServer takes its window manager and its
//   Xvfb down with it; a TempDir is removed with everything in it. Spawned
//   programs are also killed when the harness's process dies
//   (PR_SET_PDEATHSIG), so a crashed or timed-out test leaves no stray server
//   behind.
// - Starting things (a server, the window manager, a program) reports why it
//   failed through the failure reporter and returns false. Under
//   harness/harness.h the report is a GoogleTest failure, so tests write
//   ASSERT_TRUE(server.start()); elsewhere it goes to standard error. Queries
//   and waits never report on their own: they return empty, false or 0 and
//   the caller decides what that means.
// - Every X call made here runs with X errors trapped (other clients' windows
//   vanish at any moment), and a connection whose server has gone answers
//   every query with "nothing" instead of ending the process.
// - Timeouts are std::chrono durations. Timestamps are seconds of
//   CLOCK_MONOTONIC as double: the clock of monotonicSeconds() and of the
//   swap recorder's log.
// - Spawned children start with default signal dispositions, an empty signal
//   mask, stdin on /dev/null and only the file descriptors asked for.
// - This header pulls in no X11 header and no GoogleTest header. Key symbols
//   (XK_Return, ...) come from <X11/keysym.h>, which is safe anywhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Xlib's own declarations of these, repeated so that tests need no X11 header.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long KeySym;

namespace harness {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// ---------------------------------------------------------------------------
// Failures

// Receives each failure the harness reports: the harness source file and
// line that found it, and what went wrong.
using FailureReporter = void (*)(const char* file, int line, const std::string& message);
// Sends the harness's failures to `reporter`; null restores the default,
// which writes them to standard error.
void setFailureReporter(FailureReporter reporter);

// ---------------------------------------------------------------------------
// Time, files and temporary folders

// Seconds of CLOCK_MONOTONIC.
double monotonicSeconds();

// Calls `done` every `interval` until it returns true or `timeout` has
// passed; returns whether it became true.
bool waitUntil(const std::function<bool()>& done, Millis timeout, Millis interval = 10ms);

// The whole file, or "" when it cannot be read.
std::string readTextFile(const std::string& path);
bool writeTextFile(const std::string& path, std::string_view text);
// A program's path: a name with a slash as it stands, a bare name looked up
// on $PATH as a shell would; "" when there is no such program.
std::string findProgram(const std::string& name);
// The last `lines` lines of a log, for failure messages.
std::string lastLines(const std::string& text, std::size_t lines = 20);

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool valid() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // path()/name
  std::string file(std::string_view name) const;

 private:
  std::string path_;
};

// ---------------------------------------------------------------------------
// Processes

struct EnvVar {
  std::string name;
  std::string value;
};
using Environment = std::vector<EnvVar>;

struct ProcessOptions {
  // Program to run: a path, or a bare name looked up on $PATH.
  std::string path{};
  // Arguments after argv[0].
  std::vector<std::string> args{};
  // Variables set in (or overriding) the test's own environment.
  Environment env{};
  // Variables removed from the child's environment.
  std::vector<std::string> unsetEnv{};
  // Working directory; empty keeps the test's own.
  std::string workDir{};
  // Where stdout and stderr go; empty means /dev/null.
  std::string stdoutPath{};
  std::string stderrPath{};
  // Descriptors handed to the child: {descriptor in the test, number in the child}.
  std::vector<std::pair<int, int>> passFds{};
};

struct ExitStatus {
  enum class State { NotStarted, Running, Exited, Signaled };
  State state = State::NotStarted;
  // The exit code when Exited, the signal number when Signaled.
  int value = 0;

  bool running() const { return state == State::Running; }
  bool exitedWith(int code) const { return state == State::Exited && value == code; }
  bool killedBy(int signal) const { return state == State::Signaled && value == signal; }
  // "exited with status 0", "killed by signal 9 (Killed)", "still running".
  std::string describe() const;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

class Process {
 public:
  Process() = default;
  // Kills (SIGKILL) and reaps the child if it still runs.
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Spawns the program. False (and a test failure saying why) when it could
  // not be started: not found, not executable, bad working directory.
  bool start(const ProcessOptions& options);

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Monotonic seconds just before the child was forked.
  double startTime() const { return startTime_; }

  // The current status, without waiting.
  ExitStatus status();
  // Waits until the child ends or `timeout` passes (then: Running).
  ExitStatus wait(Millis timeout);
  bool running() { return status().running(); }

  // Sends a signal; false when the child has already been reaped.
  bool signal(int sig);
  // SIGKILL, then reaps.
  ExitStatus kill();
  // SIGTERM, waits up to `grace`, then SIGKILL; returns how it ended.
  ExitStatus stop(Millis grace = 3000ms);
  // The voluntary context switches of all its threads so far (each one a
  // wake-up from a wait): the sum over /proc/PID/task/*/status; -1 when
  // it has ended.
  long voluntarySwitches() const;

  const std::string& stdoutPath() const { return stdoutPath_; }
  const std::string& stderrPath() const { return stderrPath_; }
  std::string stdoutText() const { return readTextFile(stdoutPath_); }
  std::string stderrText() const { return readTextFile(stderrPath_); }

 private:
  void release();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  double startTime_ = 0;
  ExitStatus final_;
  std::string stdoutPath_;
  std::string stderrPath_;
};

// A program run to its end, its output captured.
struct RunResult {
  ExitStatus status;
  std::string output;  // stdout
  std::string errors;  // stderr
};
// Runs the program and waits for it; one still running after `timeout` is
// killed. A program that cannot start reports the failure and gives a
// NotStarted status.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     Millis timeout = 120000ms);

// ---------------------------------------------------------------------------
// X servers

// A connection to a harness server: X errors on it are recorded, never fatal,
// and losing the server marks it lost instead of ending the test process.
struct DisplayCloser {
  void operator()(Display* dpy) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;
DisplayPtr openDisplay(const std::string& name);
// Whether the server of a harness connection has gone.
bool connectionLost(Display* dpy);

struct ServerOptions {
  int width = 480;
  int height = 640;
  // Bits per pixel of the screen: 24, or 16 (5-6-5), 15, 8.
  int depth = 24;
  // Start openbox and wait until it manages the screen.
  bool windowManager = false;
  // More Xvfb arguments.
  std::vector<std::string> extraArgs{};
  Millis timeout = 15000ms;
};

class XServer {
 public:
  XServer() = default;
  // Closes the connection, stops the window manager, kills Xvfb.
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb (-displayfd, -nolisten tcp, -noreset) at the options' size
  // and depth and opens the test's own connection to it.
  bool start(const ServerOptions& options = {});

  // ":N"
  const std::string& displayName() const { return name_; }
  // The test's own connection; null before start and after kill().
  Display* display() const { return display_.get(); }
  Window root() const;
  int width() const { return options_.width; }
  int height() const { return options_.height; }
  // DISPLAY for a client of this server.
  Environment clientEnvironment() const;
  // A folder that lives as long as the server (logs, the window manager's home).
  const TempDir& dir() const { return dir_; }

  // openbox --sm-disable with a home and configuration folders of its own
  // (empty, so it reads no user configuration); waits until it manages the
  // screen (_NET_SUPPORTING_WM_CHECK on the root names a live window).
  bool startWindowManager(Millis timeout = 15000ms);
  // Stops the window manager with `sig` (SIGKILL if it does not end within a
  // few seconds) and reaps it; the windows it managed go back to the root.
  ExitStatus stopWindowManager(int sig = SIGTERM);
  bool restartWindowManager(Millis timeout = 15000ms);
  // Whether a window manager manages the screen now.
  bool windowManagerManaging() const;
  Process& windowManager() { return wm_; }

  // Kills Xvfb with SIGKILL (a fault test) and reaps it. Clients see their
  // connection drop; the test's own stays open but lost (connectionLost()),
  // and every query on it answers nothing.
  ExitStatus kill();
  bool running() { return xvfb_.running(); }
  Process& process() { return xvfb_; }
  // What Xvfb wrote to stderr.
  std::string log() const { return xvfb_.stderrText(); }

 private:
  Window wmCheckWindow() const;

  ServerOptions options_;
  TempDir dir_;
  Process xvfb_;
  Process wm_;
  std::string name_;
  DisplayPtr display_;
};

// ---------------------------------------------------------------------------
// Windows. All of these trap X errors: a window that vanishes reads as
// absent. Geometry is in root coordinates.

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& rect);

struct WindowQuery {
  // WM_CLASS class part; empty matches any.
  std::string className{};
  // WM_NAME or _NET_WM_NAME; empty matches any.
  std::string title{};
  // Only windows that are mapped and viewable.
  bool viewableOnly = false;
};

// Every window below the root (recursively, so clients inside window-manager
// frames are found) that matches, in tree order.
std::vector<Window> findWindows(Display* dpy, const WindowQuery& query);
// The first match, waiting up to `timeout`; 0 when none appeared.
Window waitForWindow(Display* dpy, const WindowQuery& query, Millis timeout = 10000ms);
// Waits until no window matches; false when one still does after `timeout`.
bool waitForNoWindow(Display* dpy, const WindowQuery& query, Millis timeout = 10000ms);
int countWindows(Display* dpy, std::string_view className);

bool windowExists(Display* dpy, Window window);
bool isViewable(Display* dpy, Window window);
bool isOverrideRedirect(Display* dpy, Window window);
// The window's inside (without border or frame) in root coordinates.
std::optional<Rect> rootGeometry(Display* dpy, Window window);
// The child of the root that holds the window: its frame under a window
// manager, the window itself without one; 0 when it does not exist.
Window topLevelOf(Display* dpy, Window window);

struct WmClass {
  std::string instance{};
  std::string className{};
};
std::optional<WmClass> wmClass(Display* dpy, Window window);
std::optional<std::string> wmName(Display* dpy, Window window);
std::optional<std::string> netWmName(Display* dpy, Window window);
std::optional<long> netWmPid(Display* dpy, Window window);
// Atom names: _NET_WM_STATE ("_NET_WM_STATE_ABOVE", ...), WM_PROTOCOLS
// ("WM_DELETE_WINDOW", ...).
std::vector<std::string> netWmState(Display* dpy, Window window);
std::vector<std::string> wmProtocols(Display* dpy, Window window);

struct IconSize {
  long width = 0;
  long height = 0;
  bool operator==(const IconSize&) const = default;
};
// The images of _NET_WM_ICON in the order stored; empty when the property is
// missing or malformed.
std::vector<IconSize> netWmIconSizes(Display* dpy, Window window);
// The decorations flag of _MOTIF_WM_HINTS; nullopt when the client set none.
std::optional<bool> motifDecorations(Display* dpy, Window window);
// _NET_FRAME_EXTENTS (left, right, top, bottom) set by the window manager.
std::optional<std::vector<long>> frameExtents(Display* dpy, Window window);

// Raw properties: 32-bit items, a string, atom names.
std::vector<long> cardinalProperty(Display* dpy, Window window, const char* name);
std::optional<std::string> stringProperty(Display* dpy, Window window, const char* name);
std::vector<std::string> atomNamesProperty(Display* dpy, Window window, const char* name);

// _NET_ACTIVE_WINDOW of the root (0 when unset) and the X input focus.
Window activeWindow(Display* dpy);
Window inputFocus(Display* dpy);
// Sends WM_DELETE_WINDOW the way a window manager asks a window to close.
bool sendDeleteWindow(Display* dpy, Window window);
// Asks the window manager to activate the window as a task bar does
// (_NET_ACTIVE_WINDOW from a pager), which also brings back an iconified one.
bool requestActivation(Display* dpy, Window window);

// A top-level window of the test's own, dark grey, mapped and raised: a
// plain one; one full screen through the window manager (_NET_WM_STATE set
// before the map); or one the window manager leaves alone (override-
// redirect, as a screen locker's), which takes no focus. 0 on failure.
enum class OwnWindow { Plain, FullScreen, OverrideRedirect };
Window mapOwnWindow(Display* dpy, Rect rect, OwnWindow kind);
// Milliseconds since the last input or screen-saver reset on this server.
std::optional<unsigned long> idleMillis(Display* dpy);
// One line for failure messages: id, class, title, geometry, state.
std::string describeWindow(Display* dpy, Window window);

// ---------------------------------------------------------------------------
// Input by XTest. Every call syncs before returning; false when XTest is
// missing or a key symbol has no key code on this server.

enum Modifier : unsigned { kNoModifier = 0, kCtrl = 1u << 0, kShift = 1u << 1, kAlt = 1u << 2 };

bool movePointer(Display* dpy, int x, int y);
bool buttonDown(Display* dpy, unsigned button = 1);
bool buttonUp(Display* dpy, unsigned button = 1);
// Move, button 1 down, button 1 up.
bool tap(Display* dpy, int x, int y);
// Modifiers go down before the key and come up after it.
bool keyDown(Display* dpy, KeySym key, unsigned modifiers = kNoModifier);
bool keyUp(Display* dpy, KeySym key, unsigned modifiers = kNoModifier);
bool pressKey(Display* dpy, KeySym key, unsigned modifiers = kNoModifier);

// The pointer's picture as the server shows it now (XFixes): its size and
// how many of its pixels are not fully transparent. nullopt without XFixes.
struct CursorPicture {
  int width = 0;
  int height = 0;
  int visiblePixels = 0;
};
std::optional<CursorPicture> cursorPicture(Display* dpy);

// ---------------------------------------------------------------------------
// Pictures

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// RGB pixels, rows top to bottom.
class Image {
 public:
  Image() = default;
  Image(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  Rect bounds() const { return Rect{0, 0, width_, height_}; }
  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb colour);
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t>& data() { return data_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> data_;
};

// The window's pixels as the screen shows them, taken after XSync; nullopt
// when the window is gone or not viewable.
std::optional<Image> grabWindow(Display* dpy, Window window);
std::optional<Image> grabRoot(Display* dpy);

bool writePng(const Image& image, const std::string& path);
std::optional<Image> readPng(const std::string& path);

// A picture whose alpha matters (icons): RGBA pixels, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};
std::optional<RgbaImage> readRgbaPng(const std::string& path);

// A pixel has ink when its brightest channel is above `threshold` (what the
// game draws adds light to a black background). Areas are clipped to the image.
int countInk(const Image& image, Rect area, int threshold = 40);
// The smallest rectangle holding every inked pixel of the area.
std::optional<Rect> inkBounds(const Image& image, Rect area, int threshold = 40);
// Pixels whose every channel is within `tolerance` of `colour`.
int countNear(const Image& image, Rect area, Rgb colour, int tolerance = 8);
Rgb averageColour(const Image& image, Rect area);
// Pixels that differ by more than `tolerance` in some channel; -1 when the
// sizes differ.
int countDifferent(const Image& a, const Image& b, int tolerance = 0);
// The ball's red: strong red with little green and blue.
bool isRed(Rgb colour);
// The ledges' glowing blue, and how many pixels of it a picture shows, every
// second pixel of every second row counted.
bool isBlue(Rgb colour);
int countBlue(const Image& image);
// The centre column of the image's red pixels (the ball); nullopt when too
// few show for a ball.
std::optional<double> ballColumn(const Image& image);

// ---------------------------------------------------------------------------
// The swap recorder's log (format: tools/swaprec/swaprec_format.h)

struct SwapLogEntry {
  std::string tag;     // "swap", "make_current", "destroy_surface", ...
  double time = 0;     // monotonic seconds
  long pid = 0;
  long result = 0;     // the EGLBoolean returned
  std::string detail;  // make_current: "bind" or "release"
};

// Every complete line; an unreadable or missing file gives nothing.
std::vector<SwapLogEntry> readSwapLog(const std::string& path);
// The times of the "swap" entries.
std::vector<double> swapTimes(const std::string& path);
// The tags in order, e.g. to check the teardown order.
std::vector<std::string> swapLogTags(const std::vector<SwapLogEntry>& entries);
// Waits until at least `count` swaps are logged; false on timeout.
bool waitForSwaps(const std::string& path, std::size_t count, Millis timeout = 10000ms);
// Swaps with from <= time < to.
std::size_t countSwapsBetween(const std::vector<double>& times, double from, double to);

// ---------------------------------------------------------------------------
// A private session bus: dbus-daemon with a configuration of its own, in
// which any connection may own any name and no service is started by bus
// activation, so the bus holds only what the test puts there.

class SessionBus {
 public:
  SessionBus() = default;
  // Kills the daemon (SIGKILL; a stopped one too) and reaps it.
  ~SessionBus() = default;
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Starts the daemon and waits until it has printed its address.
  bool start(Millis timeout = 10000ms);
  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // The folder whose "bus" is the bus's socket: the per-user bus socket of a
  // client whose XDG_RUNTIME_DIR it is.
  std::string socketDir() const { return dir_.file("run"); }
  Process& process() { return daemon_; }

 private:
  TempDir dir_;
  Process daemon_;
  std::string address_;
};

// ---------------------------------------------------------------------------
// The game under test

// ${KWOMP_BIN_DIR}: the game, the sensor library, the recorder, floor.
std::string binDir();
std::string gameBinary();
std::string swapRecorderPath();

// Writes an ALSA configuration whose default PCM writes everything played
// (raw frames, dropped ones too) to `capturePath`; for ALSA_CONFIG_PATH.
bool writeAlsaCaptureConfig(const std::string& configPath, const std::string& capturePath);

struct GameOptions {
  // Empty: the game. Any other program runs with the same set-up.
  std::string program{};
  std::vector<std::string> args{};
  // Extra variables; they override the defaults below.
  Environment env{};
  std::vector<std::string> unsetEnv{};
  // LD_PRELOAD the swap recorder.
  bool recordSwaps = true;
  // Empty: the run's own temporary folder.
  std::string workDir{};
  // Descriptors handed to the program, as ProcessOptions::passFds (a
  // number 1 or 2 there replaces the captured output).
  std::vector<std::pair<int, int>> passFds{};
};

// A started program and its temporary folder. By default the program gets:
// DISPLAY of the server; LD_PRELOAD of the recorder with KWOMP_SWAP_LOG =
// swapLog; KWOMP_TILT_SOURCE=file:tiltFile (holding 0, see setTilt);
// ALSA_CONFIG_PATH capturing sound to soundFile; PULSE_SERVER naming a
// socket that does not exist (no sound server); no WAYLAND_DISPLAY; no
// DBUS_SESSION_BUS_ADDRESS (so no test reaches the desktop's own bus).
struct Game {
  TempDir dir;
  Process process;
  std::string swapLog;
  std::string framePicture;
  std::string tiltFile;
  std::string soundFile;

  bool started() const { return process.started(); }
  // Writes the sideways tilt (thousandths of g) the sensor reads next.
  bool setTilt(int milliG) const;
  std::vector<double> swaps() const { return swapTimes(swapLog); }
  std::vector<SwapLogEntry> swapLogEntries() const { return readSwapLog(swapLog); }
  // The next frame the game presents, as it drew it (read back by the swap
  // recorder at the surface's size, before the present); nullopt when none
  // came within `timeout`. Works on any display, pictures of it or not.
  std::optional<Image> nextFrame(Millis timeout = 5000ms) const;
  // The first of the next frames that satisfies `good`, within `timeout`;
  // the last one taken (or nullopt) otherwise.
  std::optional<Image> frameWhere(const std::function<bool(const Image&)>& good, Millis timeout = 5000ms) const;
  // Bytes of sound the device has been given so far, and the moment of the
  // last present (0 before the first).
  std::uintmax_t soundBytes() const;
  double lastSwap() const;
  bool waitForSwaps(std::size_t count, Millis timeout = 10000ms) const {
    return harness::waitForSwaps(swapLog, count, timeout);
  }
  // Captured stdout and stderr.
  std::string output() const { return process.stdoutText() + process.stderrText(); }
};

Game startGame(const XServer& server, const GameOptions& options = {});
// The same on another display server: `display` holds the variables that
// name it (DISPLAY, XDG_RUNTIME_DIR, ...).
Game startGame(const Environment& display, const GameOptions& options = {});

// ---------------------------------------------------------------------------
// The game on a private server of its own: how most display tests, the
// memory check and the demo begin.

struct PlayOptions {
  ServerOptions server{};
  GameOptions game{};
  // The window to wait for: the game's main window, viewable.
  WindowQuery window{"VESKTRO", "KwompGLES", true};
  // Presents to wait for once the window is there; 0 waits for none (the
  // only choice without the swap recorder).
  std::size_t frames = 3;
  // How long the window may take to appear, and then the frames.
  Millis timeout = 10000ms;
};

struct Play {
  XServer server;
  Game game;
  Window window = 0;

  Display* display() const { return server.display(); }
  // The game window's picture now; nullopt when it is gone.
  std::optional<Image> picture() const { return grabWindow(server.display(), window); }
  // The centre column of the ball in the window now; nullopt when no ball shows.
  std::optional<double> ballColumn() const;
};

// Starts the server, the game on it, and waits for the game's window and
// its first frames. False, with a failure that says which step failed and
// what the game wrote, when any step fails.
bool startPlay(Play& play, const PlayOptions& options = {});

}  // namespace harness
