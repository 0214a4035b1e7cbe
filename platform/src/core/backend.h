// The one internal header between the portable Windows CE core
// (platform/src/core/) and a display backend (platform/src/x11/,
// platform/src/wayland/): one table of functions, chosen once at start
// (backend_choice.h); the core never asks which backend it runs on and never
// includes a backend's headers, and a backend includes of the core only
// this.
//
// Conventions:
// - Everything runs on the window thread.
// - The backend knows a window by a NativeWindow: a token of its own that it
//   makes when it makes the window (X11: the X window id; Wayland: its
//   window record). The core hands out the HWNDs and maps each to its token;
//   no HWND crosses this seam. What EGL takes for a window comes from the
//   backend (eglPlatformWindow, eglNativeWindow).
// - What crosses is plain data (the icon as pixels, the app id, the class
//   and title as UTF-8), which the backend encodes for its own server.
// - A main window's sizes and positions are in buffer pixels: what GL draws
//   into. A Wayland backend with buffer scale 2 reports a 720x1440 window on
//   a 360x720 logical output, and pointer positions multiplied by the scale.
// - A dialog's sizes and positions (its request, its view, its events) are in
//   dialog units: X11 pixels; Wayland surface units, which the backend draws
//   at the surface's scale, so a dialog reads the same on any output.
// - Losing the display ends the process with status 0, at once, in the
//   backend.
// - Events come out of the backend as NativeEvents; the core alone turns
//   them into messages (key codes and lParams, geometry changes, focus,
//   repeats merged, paint state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "icon.h"
#include "platform/win_types.h"

// A backend's token for one of its windows, or for another program's window
// it found; none is 0.
enum class NativeWindow : std::uintptr_t { none = 0 };

struct NativeEvent {
  enum Kind {
    NoEvent,
    Exposed,      // the window's contents were lost or it became visible: it needs a paint
    Configured,   // x, y, width, height: the window's current geometry
    Focus,        // down: true when the window got the keyboard, false when it lost it
    Button,       // down, x, y: button 1 (or a touch point) pressed or released, window pixels
    Key,          // down, repeat, keysym, scanCode, control/shift/alt: a key pressed or released
    CloseRequest, // the desktop asks the window to close
    Visibility,   // down: true when the window can be seen again, false when it cannot
                  // (X11: unmapped, iconified or fully obscured; Wayland: the compositor
                  // stopped asking for frames, or its output is off)
  };
  Kind kind = NoEvent;
  NativeWindow window = NativeWindow::none;
  bool down = false;
  // Key presses only: an auto-repeat of a key that is still down (the
  // backend knows how its display reports those).
  bool repeat = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::uint32_t keysym = 0;  // X11 and xkbcommon key symbols are the same numbers
  std::uint8_t scanCode = 0; // the X key code (evdev code + 8), 8 to 255
  bool control = false, shift = false, alt = false;
  std::uint32_t time = 0;    // the event's time in milliseconds, 0 if unknown
};

struct NativeWindowRequest {
  enum Kind { Main, Dialog } kind = Main;
  int x = 0, y = 0, width = 0, height = 0;
  std::string className;    // UTF-8: X11 WM_CLASS class part
  std::string appId;        // what the desktop matches to the program's desktop entry (Wayland's app id)
  std::string title;        // UTF-8
  bool undecorated = false; // WS_POPUP
  bool topmost = false;     // WS_EX_TOPMOST / MB_TOPMOST
  bool hideCursor = false;  // the class has no cursor
  NativeWindow owner = NativeWindow::none;  // dialogs: the window it belongs to
  // The class's icon, one entry per image (largest last or first: as the
  // icon lists them); empty for none.
  std::vector<IconPixels> icon;
};

// What a dialog shows; the core lays it out (with measureText) and the
// backend draws it.
struct DialogView {
  std::vector<std::u32string> lines;  // already wrapped
  int margin = 0, lineHeight = 0;
  int buttonX = 0, buttonY = 0, buttonWidth = 0, buttonHeight = 0;
  bool pressed = false;
};

// What a connect that failed tried, for the error line.
struct ConnectFailure {
  std::string display;  // the display's name; empty when the environment names none
  std::string cause;    // why it failed ("XDG_RUNTIME_DIR is not set"); empty when unknown
};

struct Backend {
  const char* name;             // "x11", "wayland": what the forcing variable names
  const char* displayVariable;  // "DISPLAY", "WAYLAND_DISPLAY": where the display is named
  const char* displayKind;      // "X", "Wayland": how the error line names its displays
  // Opens the connection; false, with what was tried, when this backend has
  // no display here.
  bool (*connect)(ConnectFailure* failure);

  // EGL: the platform enum of the native display (EGL_PLATFORM_X11_KHR,
  // EGL_PLATFORM_WAYLAND_KHR) and the display itself (Display*, wl_display*).
  unsigned (*eglPlatform)();
  void* (*eglNativeDisplay)();
  // What eglCreatePlatformWindowSurface takes for a window (X11: the address
  // of the window id; Wayland: the wl_egl_window), what eglCreateWindowSurface
  // takes (X11: the window id; Wayland: the wl_egl_window), and the native
  // visual a config must have to draw into it (0: any).
  void* (*eglPlatformWindow)(NativeWindow window);
  std::uintptr_t (*eglNativeWindow)(NativeWindow window);
  unsigned (*nativeVisual)(NativeWindow window);
  // Bits per pixel of the screen, 0 when unknown.
  int (*screenDepth)();

  // Windows. create returns null on failure. show maps or unmaps the window
  // (it may wait, bounded, for what the display needs before the window can
  // be drawn into: Wayland's first configure). waitUntilShown waits,
  // bounded, until the display shows a window just shown and takes the
  // exposures of its showing (the paint about to be made answers them);
  // true when it is shown.
  NativeWindow (*createWindow)(const NativeWindowRequest& request);
  void (*destroyWindow)(NativeWindow window);
  void (*showWindow)(NativeWindow window, bool show);
  bool (*waitUntilShown)(NativeWindow window);
  // Full screen, asked for before or after the window is shown.
  void (*setFullScreen)(NativeWindow window, bool fullScreen);

  // Dialogs: the room a dialog has on the screen and the width of text in
  // the dialog font, in dialog units; the height of one line of it; and the
  // drawing of a dialog window (also what it shows from then on, where the
  // backend redraws by itself).
  void (*dialogArea)(int* width, int* height);
  int (*measureText)(const std::u32string& text);
  int (*lineHeight)();
  void (*drawDialog)(NativeWindow dialog, const DialogView& view);

  // Events: the next one if any is ready (never blocks), and a wait until
  // input may be there or the deadline (CLOCK_MONOTONIC ns; INT64_MAX: none).
  bool (*nextEvent)(NativeEvent* out);
  void (*waitUntil)(std::int64_t deadlineNs);

  // The primary monitor's size in pixels, measured afresh (0 x 0 when there
  // is none); the pointer in pixels with the primary monitor's top-left
  // corner at (0, 0), false when the backend cannot tell now (the pointer
  // on another X screen; Wayland: never over our surface yet).
  void (*screenSize)(int* width, int* height);
  bool (*pointerPosition)(int* x, int* y);

  // Single copy. findRunningCopy returns a token standing for another
  // process's window of that class (and app id) and title, or none; it also
  // makes the claim that closes the race between copies started together
  // (an X selection; a per-user socket named for the app id on Wayland)
  // and, where another copy holds the claim but has no window yet, waits a
  // bounded time for it. The core asks only for a class and title that none
  // of its own windows has. activate brings such a window (or one of ours)
  // to the front.
  NativeWindow (*findRunningCopy)(const std::string& className, const std::string& appId,
                                  const std::string& title);
  bool (*activate)(NativeWindow window);

  // Keep-awake: reset the display's idle timer (X screen saver; Wayland:
  // make sure the idle inhibitor is held on the main surface); and give back
  // what resetIdle holds, until the next resetIdle.
  void (*resetIdle)();
  void (*releaseIdle)();
  // The window identifier for desktop portals ("x11:1a00002",
  // "wayland:<exported handle>" or "").
  std::string (*portalWindowId)(NativeWindow window);
};

// The backends' tables, defined by each backend. The Wayland backend's is
// in a module of its own (kwomp-wayland.so), which the core loads when it
// tries it; the core never names it.
extern const Backend x11Backend;
extern const Backend waylandBackend;
