// The records of the program's windows and the handles the core hands out:
// each HWND of ours maps to the backend's window behind it, and another
// program's window found by FindWindowW gets a handle of its own. The
// window calls (window.cpp), the queue (messages.cpp), the event
// translation (input.cpp) and the dialogs share these.
#pragma once

#include <string>
#include <vector>

#include "backend.h"
#include "platform/win_user.h"

struct WindowClassRecord {
  std::wstring name;
  WNDPROC proc;
  HICON icon;
  HCURSOR cursor;  // null: no pointer is shown over the class's windows
};

struct WindowRecord {
  HWND handle;          // what the core handed out
  NativeWindow native;  // the backend's window behind it
  const WindowClassRecord* windowClass;
  std::wstring title;
  DWORD style;
  DWORD exStyle;
  bool visible;
  bool mapped;         // the display has shown it since it was last shown
  bool updatePending;  // the update region is not empty
  int x, y, width, height;  // last known geometry, screen coordinates
  // Activation: the display took the keyboard away (no focus event at all
  // counts as focused, so a display without a window manager keeps the
  // window active), and the window cannot be seen. It is active while
  // neither holds.
  bool focusLost = false;
  bool hidden = false;
  // Button 1 pressed on the window and not yet released; a loss of
  // activation cancels the press, and its release, wherever the display
  // still sends it, is dropped.
  bool buttonHeld = false;
  bool releaseCancelled = false;
};

// Keeps the record of a window the backend made, under a new handle; the
// handle. Handles are even (bit 0 of a handle given to SetForegroundWindow
// is a flag), never 0, and never handed out twice.
HWND addWindowRecord(const WindowRecord& record);
// Forgets a window's record (and the focus, if it had it).
void removeWindowRecord(HWND hwnd);

// Our own window behind a handle; null for a handle of another client or a destroyed window.
WindowRecord* findWindowRecord(HWND hwnd);
// Our own window that the backend knows by this token; null for none.
WindowRecord* findWindowRecord(NativeWindow native);
// The first of our windows of that class and title (null matches any).
WindowRecord* findOwnWindow(LPCWSTR className, LPCWSTR title);

// The handle standing for another program's window, the same each time it
// is found.
HWND foreignHandle(NativeWindow native);
// The backend's window behind a handle of ours or one foreignHandle handed
// out; none for any other value.
NativeWindow nativeWindowOf(HWND hwnd);

// The window that keyboard events of this process go to: the focused one, else the newest.
HWND keyboardTargetWindow();
void setFocusedWindow(HWND hwnd);

// Every window of ours, in creation order.
std::vector<HWND> ownWindows();

// The first visible window the display has shown and can be seen, in
// creation order, whose update region is not empty.
WindowRecord* firstWindowNeedingPaint();
