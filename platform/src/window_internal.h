// What the window, message and input code of platform/ share.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "platform/win_user.h"

struct WindowClassRecord {
  std::wstring name;
  WNDPROC proc;
  HICON icon;
  HCURSOR cursor;  // null: no pointer is shown over the class's windows
};

struct WindowRecord {
  Window xid;
  const WindowClassRecord* windowClass;
  std::wstring title;
  DWORD style;
  DWORD exStyle;
  bool visible;
  bool mapped;         // the server has mapped it since it was last shown
  bool updatePending;  // the update region is not empty
  int x, y, width, height;  // last known geometry, root coordinates
};

// NOTE: a window handle is the X window id itself, so that it can be handed
// to EGL as the native window. Bit 0 of a handle given to SetForegroundWindow
// is a flag, so our own windows always get even ids.
inline HWND handleOf(Window xid) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(xid)); }
inline Window xidOf(HWND hwnd) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(hwnd)); }

// Our own window behind a handle; null for a handle of another client or a destroyed window.
WindowRecord* findWindowRecord(HWND hwnd);
WindowRecord* findWindowRecord(Window xid);
// The window that keyboard events of this process go to: the focused one, else the newest.
HWND keyboardTargetWindow();
void setFocusedWindow(HWND hwnd);

// Called by the message code when a window's geometry changed on the server.
void noteWindowGeometry(WindowRecord& record, int x, int y, int width, int height);

// The first visible window the server has mapped, in creation order, whose
// update region is not empty.
WindowRecord* firstWindowNeedingPaint();

// Drops the timers of a window that is being destroyed.
void killWindowTimers(HWND hwnd);

// Turns one X event into at most one message for the queue; false when the
// event carries nothing for the program (it may still update platform state).
bool translateXEvent(Display* dpy, XEvent& event, MSG* out);

// Answers an event addressed to the window that holds this process's
// first-copy claims (a request for the claim's data is refused); false for
// any other event.
bool handleClaimEvent(Display* dpy, const XEvent& event);

// Keyboard state as of the last message taken from the queue.
void noteKeyState(const MSG& msg);
void setModifierState(bool control, bool shift, bool alt);
