// The one internal header between the portable Windows CE core
// (platform/src/*.cpp) and a display backend (platform/src/x11/,
// platform/src/wayland/): one table of functions, chosen once at start; the
// core never asks which backend it runs on and never includes a backend's
// headers.
//
// Conventions:
// - Everything runs on the window thread.
// - A window is known to the core by its HWND. The backend makes it: it must
//   be even (bit 0 of a handle is a flag of SetForegroundWindow) and usable
//   as EGL's native window for the backend's EGL platform (X11: the X window
//   id; Wayland: the wl_egl_window pointer).
// - Sizes and positions are in buffer pixels: what GL draws into. A Wayland
//   backend with buffer scale 2 reports a 720x1440 window on a 360x720
//   logical output, and pointer positions multiplied by the scale.
// - Losing the display ends the process with status 0, at once, in the
//   backend (as the X11 code does today).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct NativeEvent {
  enum Kind {
    None,
    Exposed,      // the window's contents were lost or it became visible: it needs a paint
    Configured,   // x, y, width, height: the window's current geometry
    Focus,        // down: true when the window got the keyboard, false when it lost it
    Button,       // down, x, y: button 1 (or a touch point) pressed or released, window pixels
    Key,          // down, keysym, scanCode, control/shift/alt: a key pressed or released
    CloseRequest, // the desktop asks the window to close
  };
  Kind kind = None;
  HWND window = nullptr;
  bool down = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::uint32_t keysym = 0;  // X11 and xkbcommon key symbols are the same numbers
  std::uint8_t scanCode = 0;
  bool control = false, shift = false, alt = false;
  std::uint32_t time = 0;    // the event's time in milliseconds, 0 if unknown
};

struct NativeWindowSpec {
  enum Kind { Main, Dialog } kind = Main;
  int x = 0, y = 0, width = 0, height = 0;
  std::string className;    // UTF-8: X11 WM_CLASS class part; Wayland app id source
  std::string title;        // UTF-8
  bool undecorated = false; // WS_POPUP
  bool topmost = false;     // WS_EX_TOPMOST / MB_TOPMOST
  bool hideCursor = false;  // the class has no cursor
  HWND owner = nullptr;     // dialogs: the window it belongs to
  // _NET_WM_ICON layout: width, height, then width*height ARGB values, per image.
  std::vector<unsigned long> icon;
};

// What a dialog shows; the core lays it out (with measureText) and the
// backend draws it.
struct DialogView {
  std::vector<std::u32string> lines;  // already wrapped
  int margin = 0, lineHeight = 0;
  int buttonX = 0, buttonY = 0, buttonWidth = 0, buttonHeight = 0;
  bool pressed = false;
};

struct Backend {
  const char* name;  // "x11", "wayland"
  // Opens the connection; false when this backend has no display here.
  // `display` is the name that was tried, for the error line.
  bool (*connect)(std::string* display);

  // EGL: the platform enum of the native display (EGL_PLATFORM_X11_KHR,
  // EGL_PLATFORM_WAYLAND_KHR) and the display itself (Display*, wl_display*).
  unsigned (*eglPlatform)();
  void* (*eglNativeDisplay)();
  // What eglCreatePlatformWindowSurface takes for a window (X11: the address
  // of the window id; Wayland: the wl_egl_window), and the native visual a
  // config must have to draw into it (0: any).
  void* (*eglPlatformWindow)(HWND window);
  unsigned (*nativeVisual)(HWND window);
  // Bits per pixel of the screen, 0 when unknown.
  int (*screenDepth)();

  // Windows. create returns null on failure. show maps the window and waits
  // (bounded) until it is shown, so the first paint lands on a visible window.
  HWND (*createWindow)(const NativeWindowSpec& spec);
  void (*destroyWindow)(HWND window);
  void (*showWindow)(HWND window, bool show);
  void (*setFullScreen)(HWND window, bool fullScreen);
  void (*drawDialog)(HWND dialog, const DialogView& view);
  // Width in pixels of the text in the dialog font; line height and ascent.
  int (*measureText)(const std::u32string& text);
  int (*lineHeight)();

  // Events: the next one if any is ready (never blocks), and a wait until
  // input may be there or the deadline (CLOCK_MONOTONIC ns; INT64_MAX: none).
  bool (*nextEvent)(NativeEvent* out);
  void (*waitUntil)(std::int64_t deadlineNs);

  // The primary monitor's size in pixels; the pointer position in screen
  // pixels (false when the backend cannot tell, e.g. Wayland off our surface).
  void (*screenSize)(int* width, int* height);
  bool (*pointerPosition)(int* x, int* y);

  // Single copy. findRunningCopy returns a handle standing for another
  // process's window of that class and title, or null; it also makes the
  // claim that closes the race between copies started together (an X
  // selection; a per-user socket on Wayland). activate brings such a window
  // (or one of ours) to the front.
  HWND (*findRunningCopy)(const std::string& className, const std::string& title);
  bool (*activate)(HWND window);

  // Keep-awake: reset the display's idle timer (X screen saver; Wayland:
  // make sure the idle inhibitor is held on the main surface).
  void (*resetIdle)();
  // The window identifier for desktop portals ("x11:1a00002",
  // "wayland:<exported handle>" or "").
  std::string (*portalWindowId)(HWND window);
};

// The backend in use: chosen once, on first use, from the environment (the
// build names the variable that forces one), falling back to the other when
// the chosen one cannot connect; null when none can (the error line has been
// written to standard error).
const Backend* backend();

extern const Backend x11Backend;
extern const Backend waylandBackend;
