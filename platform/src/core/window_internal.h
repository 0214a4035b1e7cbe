// What the window, message and input code of the core share.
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
  HWND handle;  // what the backend made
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

// Our own window behind a handle; null for a handle of another client or a destroyed window.
WindowRecord* findWindowRecord(HWND hwnd);
// The window that keyboard events of this process go to: the focused one, else the newest.
HWND keyboardTargetWindow();
void setFocusedWindow(HWND hwnd);

// Every window of ours, in creation order.
std::vector<HWND> ownWindows();

// The first visible window the display has shown and can be seen, in
// creation order, whose update region is not empty.
WindowRecord* firstWindowNeedingPaint();

// Drops the timers of a window that is being destroyed.
void killWindowTimers(HWND hwnd);

// The next event from the display: one kept back earlier first, else the
// backend's next; false when none is ready (or there is no display).
bool takeNativeEvent(NativeEvent* out);
// Keeps an event for the message loop (taken again, in order, before new ones).
void keepNativeEvent(const NativeEvent& event);
// Forgets kept events of a window that is being destroyed.
void dropNativeEvents(HWND hwnd);

// Turns one event into at most one message for the queue; false when the
// event carries nothing for the program (it may still update window state).
bool translateNativeEvent(const NativeEvent& event, MSG* out);

// Keyboard state as of the last message taken from the queue.
void noteKeyState(const MSG& msg);
void setModifierState(bool control, bool shift, bool alt);
