// What the files of the X11 backend share: the one connection with its
// atoms and error trap, the windows this process made, and the calls each
// file offers the others. Nothing here is seen by the core, which knows
// the backend only through its table (backend.h).
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/backend.h"

// The connection: null until connectX11 opened it. When it is lost later
// the process ends at once with status 0: the session it belonged to is
// over.
Display* x11Display();

// Atoms, interned once when the connection opens.
struct PlatformAtoms {
  Atom wmProtocols, wmDeleteWindow, wmState, wmClientMachine;
  Atom netWmName, netWmPid, netWmIcon, netWmState, netWmStateAbove, netWmStateFullscreen, netWmStateHidden;
  Atom netActiveWindow, netClientList, netSupported, netSupportingWmCheck;
  Atom netWmWindowType, netWmWindowTypeDialog;
  Atom motifWmHints, utf8String, cardinal;
};
const PlatformAtoms& platformAtoms();

// Runs X requests with X protocol errors trapped instead of ending the
// program (Xlib's default). Returns false when any request inside failed,
// for example because a window of another client vanished meanwhile.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* dpy);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Syncs and tells whether an error arrived since the trap was set.
  bool ok();

 private:
  Display* dpy_;
  int (*previous_)(Display*, XErrorEvent*);
};

// Blocks until more events can be taken from the connection or the deadline
// (monotonic nanoseconds; INT64_MAX: none) has passed. The flush before the
// wait may itself read events from the socket into Xlib's queue, and a poll
// on the socket would then sleep over them: so it returns at once when the
// queue grew. Events already queued before the call (those a caller that
// takes only some events leaves there) do not end the wait.
void waitForDisplay(Display* dpy, std::int64_t deadlineNs);

// A format-32 list property of the root window (atoms, windows), at most
// maxItems long; empty when it is missing or of another type.
std::vector<unsigned long> readRootList(Display* dpy, Atom property, Atom type, long maxItems);

// Whether the window manager now advertises the atom in _NET_SUPPORTED.
bool windowManagerSupports(Atom atom);

// Sends a client message about `window` to the window manager (to the root
// window, as the desktop conventions ask), with up to five data words.
void sendToWindowManager(Display* dpy, Window window, Atom messageType, long l0, long l1 = 0, long l2 = 0,
                         long l3 = 0, long l4 = 0);

// A window this process made, main window or dialog.
struct X11Window {
  Window xid = 0;
  NativeWindowRequest::Kind kind = NativeWindowRequest::Main;
  bool topmost = false;
  bool shown = false;  // mapped by us (the server may not have shown it yet)
  // Main windows: why it cannot be seen, as the server and the window
  // manager said last (unmapped; iconified; covered whole), and whether the
  // core was last told that it cannot.
  bool unmapped = false, iconic = false, obscured = false;
  bool reportedHidden = false;
  // Dialogs: the graphics context and colours their drawing uses.
  GC gc = nullptr;
  unsigned long face = 0, ink = 0, shade = 0;
  int width = 0, height = 0;
};

// NOTE: a window handle is the X window id itself, so that it can be handed
// to EGL as the native window. Bit 0 of a handle given to SetForegroundWindow
// is a flag, so our own windows always get even ids.
inline HWND handleOf(Window xid) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(xid)); }
inline Window xidOf(HWND hwnd) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(hwnd)); }

// Windows (x11_window.cpp).
X11Window* findX11Window(Window xid);
inline X11Window* findX11Window(HWND hwnd) { return hwnd ? findX11Window(xidOf(hwnd)) : nullptr; }
bool x11HasWindows();
// Identity for the desktop: class (the program's file name as the instance),
// titles, owning process and machine, close protocol, input hints.
void setWindowIdentity(Display* dpy, Window w, const std::string& className, const std::string& title);
HWND x11CreateWindow(const NativeWindowRequest& request);
void x11DestroyWindow(HWND window);
void x11ShowWindow(HWND window, bool show);
bool x11WaitUntilShown(HWND window);
void x11SetFullScreen(HWND window, bool fullScreen);
void x11ResetIdle();
void x11ReleaseIdle();
std::string x11PortalWindowId(HWND window);

// Events (x11_events.cpp).
bool x11NextEvent(NativeEvent* out);
void x11WaitUntil(std::int64_t deadlineNs);

// Screen and pointer (x11_screen.cpp).
struct MonitorRect {
  int x = 0, y = 0, width = 0, height = 0;
};
// The primary monitor, measured afresh.
MonitorRect measurePrimaryMonitor(Display* dpy);
void x11ScreenSize(int* width, int* height);
bool x11PointerPosition(int* x, int* y);
int x11ScreenDepth();

// EGL (x11_egl.cpp).
unsigned x11EglPlatform();
void* x11EglNativeDisplay();
void* x11EglPlatformWindow(HWND window);
unsigned x11NativeVisual(HWND window);

// Other copies (x11_copies.cpp): finding another program's window, the
// first-copy claim and bringing a window to the front.
HWND x11FindRunningCopy(const std::string& className, const std::string& title);
bool x11Activate(HWND window);
// Answers an event addressed to the window that holds this process's
// first-copy claims (a request for the claim's data is refused); false for
// any other event.
bool handleClaimEvent(Display* dpy, const XEvent& event);

// The dialog's drawing (x11_dialog.cpp).
void x11DialogArea(int* width, int* height);
int x11MeasureText(const std::u32string& text);
int x11LineHeight();
void x11DrawDialog(HWND dialog, const DialogView& view);
// Sets up and releases a dialog window's drawing; its focus once shown.
void prepareDialog(X11Window& dialog, const NativeWindowRequest& request);
void releaseDialog(X11Window& dialog);
void focusDialog(const X11Window& dialog);
