// X events to window messages: one translation function and one key table.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <iterator>

#include "window_internal.h"
#include "x11_display.h"

namespace {

// Virtual-key code of a key symbol, 0 when the program has no name for it.
BYTE virtualKeyOf(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<BYTE>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<BYTE>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<BYTE>('0' + (sym - XK_0));
  if (sym >= XK_F1 && sym <= XK_F12) return static_cast<BYTE>(VK_F1 + (sym - XK_F1));
  switch (sym) {
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    // The navigation pad's centre key of a phone keyboard arrives as KP_Begin.
    case XK_Return:
    case XK_KP_Enter:
    case XK_KP_Begin:
      return VK_RETURN;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_space:
      return VK_SPACE;
    case XK_Tab:
      return VK_TAB;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
      return VK_MENU;
    default:
      return 0;
  }
}

LPARAM pointerLParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(x & 0xFFFF), static_cast<WORD>(y & 0xFFFF));
}

// Which keys are down, by X key code, as our windows saw them. The server
// reports auto-repeat as further presses without releases (the connection
// asks for that), so a press of a key already down is a repeat.
bool keyHeld[256];

// Takes from the queue the repeats of the same key that directly follow a
// repeat and have already arrived, and returns how many. A key held while
// the program was busy then gives one message, as a busy queue does on the
// phone, and not a backlog that goes on acting after the key is let go and
// keeps every key pressed after it waiting.
int takeQueuedRepeats(Display* dpy, const XKeyEvent& key) {
  int taken = 0;
  while (taken < 0xFFFE && XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(dpy, &next);
    if (next.type != KeyPress || next.xkey.window != key.window || next.xkey.keycode != key.keycode) break;
    XNextEvent(dpy, &next);
    ++taken;
  }
  return taken;
}

}  // namespace

bool translateXEvent(Display* dpy, XEvent& event, MSG* out) {
  if (handleClaimEvent(dpy, event)) return false;
  WindowRecord* record = findWindowRecord(event.xany.window);
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return false;
  }
  if (!record) return false;
  HWND hwnd = handleOf(record->xid);
  auto emit = [&](UINT message, WPARAM wParam, LPARAM lParam, Time time) {
    *out = MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(time), POINT{0, 0}};
    return true;
  };

  switch (event.type) {
    case Expose:
      record->updatePending = true;
      return false;
    case ConfigureNotify: {
      const XConfigureEvent& c = event.xconfigure;
      int x = c.x, y = c.y;
      // A real event from inside a window manager's frame is relative to the
      // frame; the manager's synthetic one already carries root coordinates.
      if (!c.send_event) {
        Window child;
        XTranslateCoordinates(dpy, record->xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
      }
      if (x == record->x && y == record->y && c.width == record->width && c.height == record->height)
        return false;
      noteWindowGeometry(*record, x, y, c.width, c.height);
      return emit(WM_WINDOWPOSCHANGED, 0, 0, CurrentTime);
    }
    case MapNotify:
      record->mapped = true;
      record->updatePending = true;
      return false;
    case FocusIn:
      if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return false;
      setFocusedWindow(hwnd);
      return emit(WM_ACTIVATE, WA_ACTIVE, 0, CurrentTime);
    case FocusOut:
      // Keys let go while another window has the keyboard are never reported.
      std::fill(std::begin(keyHeld), std::end(keyHeld), false);
      if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return false;
      setFocusedWindow(nullptr);
      return emit(WM_ACTIVATE, WA_INACTIVE, 0, CurrentTime);
    case ButtonPress:
    case ButtonRelease:
      if (event.xbutton.button != Button1) return false;
      return emit(event.type == ButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0,
                  pointerLParam(event.xbutton.x, event.xbutton.y), event.xbutton.time);
    case KeyPress:
    case KeyRelease: {
      unsigned state = event.xkey.state;
      setModifierState((state & ControlMask) != 0, (state & ShiftMask) != 0, (state & Mod1Mask) != 0);
      const unsigned code = event.xkey.keycode & 0xFF;
      const bool repeat = event.type == KeyPress && keyHeld[code];
      keyHeld[code] = event.type == KeyPress;
      BYTE vk = virtualKeyOf(XLookupKeysym(&event.xkey, 0));
      if (!vk) return false;
      // Repeat count in the low word; the scan code is the X key code (8 to
      // 255), which fits the same 8 bits; bit 30: the key was down before.
      const int count = repeat ? 1 + takeQueuedRepeats(dpy, event.xkey) : 1;
      LPARAM lParam = count | (static_cast<LPARAM>(code) << 16);
      if (repeat) lParam |= static_cast<LPARAM>(1) << 30;
      if (event.type == KeyRelease) lParam |= (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
      return emit(event.type == KeyPress ? WM_KEYDOWN : WM_KEYUP, vk, lParam, event.xkey.time);
    }
    case ClientMessage:
      if (event.xclient.message_type == platformAtoms().wmProtocols &&
          static_cast<Atom>(event.xclient.data.l[0]) == platformAtoms().wmDeleteWindow)
        return emit(WM_CLOSE, 0, 0, CurrentTime);
      return false;
    default:
      return false;
  }
}
