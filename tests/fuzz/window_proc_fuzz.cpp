// Fuzzes the game's window procedure: arbitrary sequences of messages (any
// id, wParam and lParam; taps anywhere; keys, also through the message
// queue; timer ticks; paints; window moves) and arbitrary sensor readings,
// delivered to the real main window with its real Mesa context on a private
// Xvfb, the way the message loop delivers them.
//
// Each input is one session of the program from a fixed start (the title
// screen, a new playfield, the generator seeded with 1, a level sensor).
// The program's waits and exits become recorded events so that a session
// runs as fast as it can draw:
// - Sleep is defined here: it records the wait and returns at once. The
//   only waits are the input wait and the game-over wait.
// - exit is wrapped at link time (-Wl,--wrap=exit): an exit from inside a
//   delivery is recorded, must have status 0, and ends the session by a
//   longjmp back here. libFuzzer's own exits go through unchanged.
// - The window procedure and eglSwapBuffers are wrapped the same way, so
//   that every delivery (also those the platform makes: the first paint,
//   the queued keys) is checked and every presented frame counted.
// - WM_DESTROY posts the quit message: the session ends there, as the
//   program's message loop would. WM_CLOSE is the one message not handed
//   over: the default handling destroys the window, which ends the session
//   the same way; the e2e tests close the real window.
//
// After every delivery it checks: the screen and play state are valid
// values; a delivery presents at most one frame and nothing changes without
// one; no frame is presented while the pointer is held; a frame leaves no GL
// error; the playfield keeps its rules after every frame and between one
// frame and the next (checkPlayfieldStep), a game-over wait coming exactly
// with a lost ball and a new game; input waits come only from input.
//
// Runs: bin/kwomp_window_proc_fuzz -max_total_time=60 NEW_CORPUS_DIR tests/fuzz/corpus/window_proc
// It starts its own Xvfb; KWOMP_TILT_SOURCE and ALSA_CONFIG_PATH are its own.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/gles_app.h"
#include "game/game.h"
#include "game/input.h"
#include "game/playfield.h"
#include "game/playfield_check.h"
#include "platform/win_base.h"
#include "platform/win_user.h"
#include "private_display.h"

// The window procedure has C linkage, so the linker wraps it by its plain
// name; the real and the wrapping function take its own type.
extern "C" {
decltype(windowProc) __real_windowProc;
decltype(windowProc) __wrap_windowProc;
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status);
EGLBoolean __real_eglSwapBuffers(EGLDisplay display, EGLSurface surface);
EGLBoolean __wrap_eglSwapBuffers(EGLDisplay display, EGLSurface surface);
}

namespace {

// A small screen: presenting is most of a frame's cost, and nothing the
// window procedure does depends on the size.
constexpr int screenWidth = 120;
constexpr int screenHeight = 160;
// A message of the fuzzer's own that marks the end of what is queued.
constexpr UINT queueMark = WM_USER + 0x3F00;
constexpr int mostTicksAtOnce = 32;
constexpr int mostTiltBytes = 80;

// What the runs did, printed when the process ends.
struct Figures {
  unsigned long long sessions = 0;
  unsigned long long deliveries = 0;
  unsigned long long frames = 0;
  unsigned long long steps = 0;
  unsigned long long lostGames = 0;
  unsigned long long inputWaits = 0;
  unsigned long long exits = 0;
  unsigned long long quits = 0;
  unsigned long long closes = 0;
  unsigned long long tiltWrites = 0;
};
Figures figures;

HWND mainWindow = nullptr;
std::string workDir;
std::string tiltPath;

// Whether an exit now is the program's (inside a session) or libFuzzer's.
bool inSession = false;
std::jmp_buf sessionEnd;
int deliveryDepth = 0;
unsigned long long swaps = 0;
// Waits taken during the delivery being checked.
int inputWaitsNow = 0;
int gameOverWaitsNow = 0;

[[noreturn]] void fault(const char* what, long long detail = 0) {
  std::fprintf(stderr, "\nwindow procedure fault: %s (%lld)\n", what, detail);
  std::fprintf(stderr, "screen %d, play state %d, pointer %s, score %d, scroll %d\n", GameScreen,
               PlayState, app.pointerDown ? "down" : "up", score, scrollY);
  std::abort();
}

bool samePlayfield(const PlayfieldSnapshot& a, const PlayfieldSnapshot& b, bool withDrift) {
  for (int i = 0; i < ledgeCount; ++i) {
    if (a.ledgeX[i] != b.ledgeX[i] || a.ledgeY[i] != b.ledgeY[i]) return false;
  }
  return a.ballX == b.ballX && a.ballY == b.ballY && a.ballSpeedY == b.ballSpeedY &&
         a.scrollY == b.scrollY && a.score == b.score && a.bestScore == b.bestScore &&
         a.nextLedgeY == b.nextLedgeY && (!withDrift || a.ballDriftX == b.ballDriftX);
}

void checkDelivery(const PlayfieldSnapshot& before, bool heldBefore, unsigned long long frames) {
  if (GameScreen != Title && GameScreen != Game) fault("GameScreen is not a screen", GameScreen);
  if (PlayState != Running && PlayState != Paused) fault("PlayState is not a state", PlayState);
  const PlayfieldSnapshot after = capturePlayfield();
  if (frames > 1) fault("one delivery presented more than one frame", static_cast<long long>(frames));
  if (frames == 0) {
    if (gameOverWaitsNow > 0) fault("a game-over wait without a frame");
    if (!samePlayfield(before, after, true)) fault("the playfield changed without a frame");
    return;
  }
  ++figures.frames;
  if (heldBefore) fault("a frame was presented while the pointer was held");
  if (inputWaitsNow > 0) fault("an input wait inside a frame");
  if (gameOverWaitsNow > 1) fault("more than one game-over wait in a frame", gameOverWaitsNow);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) fault("a frame left a GL error", error);
  const PlayfieldFault broken = checkPlayfieldStep(before, after, gameOverWaitsNow == 1);
  if (broken != PlayfieldOk) fault(playfieldFaultName(broken), broken);
  if (!samePlayfield(before, after, false)) ++figures.steps;
}

// Writes the sensor's next reading as the file source reads it.
void writeTilt(const char* bytes, std::size_t size) {
  const int fd = open(tiltPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fault("cannot write the tilt file");
  const bool whole = write(fd, bytes, size) == static_cast<ssize_t>(size);
  close(fd);
  if (!whole) fault("cannot write the tilt file");
  ++figures.tiltWrites;
}

void writeTiltValue(long long milliG) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lld\n", milliG);
  writeTilt(text, static_cast<std::size_t>(length));
}

// Takes what is queued, up to a mark posted now, as the message loop would;
// with dispatch false it is thrown away.
// Each mark carries its own number: an exit in the middle of a dispatch
// leaves its mark queued, and that one is skipped later.
void runQueue(bool dispatch) {
  static WPARAM marks = 0;
  const WPARAM mark = ++marks;
  if (!PostMessageW(mainWindow, queueMark, mark, 0)) fault("the main window takes no posted message");
  MSG msg;
  for (;;) {
    if (!GetMessageW(&msg, nullptr, 0, 0)) fault("the quit message came before what was posted");
    if (msg.message == queueMark && msg.hwnd == mainWindow) {
      if (msg.wParam == mark) return;
      continue;
    }
    if (dispatch) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Delivers one message; false when it ends the session.
bool deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ++figures.closes;
    return false;
  }
  __wrap_windowProc(mainWindow, message, wParam, lParam);
  if (message == WM_DESTROY) {
    // What was posted before the quit message is still taken; then the loop ends.
    runQueue(true);
    MSG msg;
    if (GetMessageW(&msg, nullptr, 0, 0)) fault("WM_DESTROY did not end the message loop", msg.message);
    ++figures.quits;
    return false;
  }
  return true;
}

// The input read from the front, little-endian; zeros once it runs out.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  bool empty() const { return at >= size; }
  std::uint64_t take(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i, ++at) {
      if (at < size) value |= static_cast<std::uint64_t>(data[at]) << (8 * i);
    }
    return value;
  }
  BYTE byte() { return static_cast<BYTE>(take(1)); }
  WORD word() { return static_cast<WORD>(take(2)); }
};

LPARAM pointAt(Input& in) {
  const WORD x = in.word();
  return MAKELPARAM(x, in.word());
}

// The steps of a session, one byte each (its value modulo opCount), then
// the step's arguments. The seeds in corpus/window_proc are written in it.
enum Op : std::uint8_t {
  OpMessage,      // u32 message, u64 wParam, u64 lParam: delivered as they are
  OpTap,          // u16 x, u16 y: button down and up there
  OpPointerDown,  // u16 x, u16 y
  OpPointerUp,    // u16 x, u16 y
  OpKey,          // u8 virtual key: WM_KEYDOWN delivered directly
  OpQueuedKey,    // u8 virtual key, u8 scan code, u8 up: through keybd_event and the queue
  OpTick,         // u8 pick: < 160 timer 1, < 240 timer 2, else u64 any timer id
  OpTicks,        // u8 n: 1 + n % 32 ticks of timer 1
  OpPaint,        // invalidate, then WM_PAINT
  OpTilt,         // i32 thousandths of g, written as the sensor's text
  OpTiltText,     // u8 n, then n % 81 bytes written as the sensor's text
  OpMoved,        // WM_WINDOWPOSCHANGED
  opCount,
};

// One step of a session; false when the session has ended.
bool runOp(Input& in) {
  switch (in.byte() % opCount) {
    case OpMessage: {
      const UINT message = static_cast<UINT>(in.take(4));
      const WPARAM wParam = static_cast<WPARAM>(in.take(8));
      return deliver(message, wParam, static_cast<LPARAM>(in.take(8)));
    }
    case OpTap: {
      const LPARAM at = pointAt(in);
      return deliver(WM_LBUTTONDOWN, 1, at) && deliver(WM_LBUTTONUP, 0, at);
    }
    case OpPointerDown:
      return deliver(WM_LBUTTONDOWN, 1, pointAt(in));
    case OpPointerUp:
      return deliver(WM_LBUTTONUP, 0, pointAt(in));
    case OpKey:
      return deliver(WM_KEYDOWN, in.byte(), 1);
    case OpQueuedKey: {
      const BYTE key = in.byte();
      const BYTE scan = in.byte();
      keybd_event(key, scan, (in.byte() & 1) ? KEYEVENTF_KEYUP : 0, 0);
      return true;
    }
    case OpTick: {
      // Mostly the two timers of the program, sometimes any id.
      const BYTE pick = in.byte();
      const WPARAM id = pick < 160 ? 1 : pick < 240 ? 2 : static_cast<WPARAM>(in.take(8));
      return deliver(WM_TIMER, id, 0);
    }
    case OpTicks: {
      const int count = 1 + in.byte() % mostTicksAtOnce;
      for (int i = 0; i < count; ++i) {
        if (!deliver(WM_TIMER, 1, 0)) return false;
      }
      return true;
    }
    case OpPaint:
      InvalidateRect(mainWindow, nullptr, FALSE);
      return deliver(WM_PAINT, 0, 0);
    case OpTilt:
      // Any reading, also far beyond what a sensor gives (the library clamps).
      writeTiltValue(static_cast<std::int32_t>(in.take(4)));
      return true;
    case OpTiltText: {
      const std::size_t size = in.byte() % (mostTiltBytes + 1);
      char bytes[mostTiltBytes];
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(in.byte());
      writeTilt(bytes, size);
      return true;
    }
    case OpMoved:
      return deliver(WM_WINDOWPOSCHANGED, 0, 0);
  }
  return true;
}

// A fixed start for every session, so that an input always replays the same way.
void startSession() {
  ++figures.sessions;
  GameScreen = Title;
  PlayState = Running;
  app.pointerDown = false;
  bestScore = 0;
  std::srand(1);
  resetPlayfield();
  writeTiltValue(0);
  while (glGetError() != GL_NO_ERROR) {
  }
}

void printFigures() {
  std::fprintf(stderr,
               "window_proc fuzz figures: %llu sessions, %llu deliveries, %llu frames checked "
               "(%llu steps, %llu lost games), %llu input waits, %llu exits with status 0, "
               "%llu quits, %llu closes, %llu sensor readings written\n",
               figures.sessions, figures.deliveries, figures.frames, figures.steps,
               figures.lostGames, figures.inputWaits, figures.exits, figures.quits,
               figures.closes, figures.tiltWrites);
}

void removeWorkDir() {
  if (workDir.empty()) return;
  unlink(tiltPath.c_str());
  unlink((workDir + "/alsa.conf").c_str());
  rmdir(workDir.c_str());
}

[[noreturn]] void cannotStart(const char* why) {
  std::fprintf(stderr, "window_proc fuzz: %s\n", why);
  __real_exit(1);
}

}  // namespace

// The program's waits, recorded instead of taken.
void Sleep(DWORD milliseconds) {
  if (milliseconds == inputWaitMs) {
    ++inputWaitsNow;
    ++figures.inputWaits;
  } else if (milliseconds == gameOverWaitMs) {
    ++gameOverWaitsNow;
    ++figures.lostGames;
  } else {
    fault("a wait that is neither the input wait nor the game-over wait", milliseconds);
  }
}

extern "C" void __wrap_exit(int status) {
  if (!inSession) __real_exit(status);
  if (status != 0) fault("the program exited with a status other than 0", status);
  ++figures.exits;
  std::longjmp(sessionEnd, 1);
}

extern "C" EGLBoolean __wrap_eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  ++swaps;
  return __real_eglSwapBuffers(display, surface);
}

extern "C" LRESULT __wrap_windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first message is WM_CREATE, from inside CreateWindowExW.
  if (!mainWindow) mainWindow = window;
  if (deliveryDepth > 0) return __real_windowProc(window, message, wParam, lParam);
  ++deliveryDepth;
  const PlayfieldSnapshot before = capturePlayfield();
  const bool heldBefore = app.pointerDown;
  const unsigned long long swapsBefore = swaps;
  inputWaitsNow = 0;
  gameOverWaitsNow = 0;
  const LRESULT result = __real_windowProc(window, message, wParam, lParam);
  --deliveryDepth;
  ++figures.deliveries;
  checkDelivery(before, heldBefore, swaps - swapsBefore);
  return result;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!fuzz::startPrivateDisplay(screenWidth, screenHeight)) cannotStart("no X server");
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwomp-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) cannotStart("cannot make a temporary folder");
  workDir = pattern;
  tiltPath = workDir + "/tilt";
  std::atexit(removeWorkDir);
  // The real sensor library reads the file source; sound goes to a null device.
  setenv("KWOMP_TILT_SOURCE", ("file:" + tiltPath).c_str(), 1);
  const std::string alsaConfig = workDir + "/alsa.conf";
  const int fd = open(alsaConfig.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const char nullDevice[] = "pcm.!default { type null }\n";
  if (fd < 0 || write(fd, nullDevice, sizeof nullDevice - 1) != sizeof nullDevice - 1) {
    cannotStart("cannot write the ALSA configuration");
  }
  close(fd);
  setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
  setenv("PULSE_SERVER", (workDir + "/no-sound-server").c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  // llvmpipe draws these small frames faster on this thread than by handing
  // them to worker threads.
  setenv("LP_NUM_THREADS", "0", 0);
  writeTiltValue(0);

  if (!startInstance(GetModuleHandleW(nullptr), SW_SHOW)) cannotStart("the game did not start");
  if (!mainWindow) cannotStart("no main window");
  std::atexit(printFigures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  startSession();
  Input in{data, size};
  inSession = true;
  if (setjmp(sessionEnd) == 0) {
    while (!in.empty() && runOp(in)) runQueue(true);
  }
  inSession = false;
  deliveryDepth = 0;
  // What the ended session left queued goes with it.
  runQueue(false);
  return 0;
}
