// Top-level windows over X11: the windows this process made (main windows
// and dialogs), their identity for the desktop, showing and hiding, the wait
// for a window to be shown, full screen, keep-awake's holds and the window's
// identifier for portals.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "core/backend.h"
#include "x11_dialog.h"

namespace x11 {

// The token the core knows a window by is the X window id (of our windows
// and of another program's window alike).
inline NativeWindow tokenOf(Window xid) { return static_cast<NativeWindow>(xid); }
inline Window xidOf(NativeWindow window) { return static_cast<Window>(window); }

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
  // Dialogs: their drawing.
  DialogDrawing dialog;
};

// One of our windows; null for another program's window or one destroyed.
X11Window* findWindow(Window xid);
X11Window* findWindow(NativeWindow window);
bool hasWindows();

NativeWindow createWindow(const NativeWindowRequest& request);
void destroyWindow(NativeWindow window);
void showWindow(NativeWindow window, bool show);
bool waitUntilShown(NativeWindow window);
void setFullScreen(NativeWindow window, bool fullScreen);
// The portal's identifier of a window: "x11:" and its id in hexadecimal.
std::string portalWindowId(NativeWindow window);

}  // namespace x11
