// X events to the core's native events: one translation function. What
// only X needs (the keyboard mapping, the first-copy claim's requests, a
// dialog's focus, which presses are repeats) is settled here.
#include <X11/Xutil.h>

#include <algorithm>
#include <iterator>

#include "x11_internal.h"

namespace {

// Which keys are down, by X key code, as our windows saw them. The server
// reports auto-repeat as further presses without releases (the connection
// asks for that), so a press of a key already down is a repeat.
bool keyHeld[256];

// Turns one X event into at most one native event; false when it carries
// nothing for the core.
bool translate(Display* dpy, XEvent& event, NativeEvent* out) {
  if (handleClaimEvent(dpy, event)) return false;
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return false;
  }
  X11Window* w = findX11Window(event.xany.window);
  if (!w) return false;
  *out = NativeEvent{};
  out->window = handleOf(w->xid);

  switch (event.type) {
    case Expose:
      if (event.xexpose.count != 0) return false;  // more of the same exposure follow
      out->kind = NativeEvent::Exposed;
      return true;
    case MapNotify:
      if (w->kind == NativeWindowRequest::Dialog) {
        focusDialog(*w);
        return false;
      }
      out->kind = NativeEvent::Exposed;
      return true;
    case ConfigureNotify: {
      const XConfigureEvent& c = event.xconfigure;
      int x = c.x, y = c.y;
      // A real event from inside a window manager's frame is relative to the
      // frame; the manager's synthetic one already carries root coordinates.
      if (!c.send_event) {
        Window child;
        XTranslateCoordinates(dpy, w->xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
      }
      out->kind = NativeEvent::Configured;
      out->x = x;
      out->y = y;
      out->width = c.width;
      out->height = c.height;
      return true;
    }
    case FocusIn:
    case FocusOut:
      // Keys let go while another window has the keyboard are never reported.
      if (event.type == FocusOut) std::fill(std::begin(keyHeld), std::end(keyHeld), false);
      // The keyboard grabbed for a moment (a window manager's key binding)
      // is no change of focus.
      if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) return false;
      out->kind = NativeEvent::Focus;
      out->down = event.type == FocusIn;
      return true;
    case ButtonPress:
    case ButtonRelease:
      if (event.xbutton.button != Button1) return false;
      out->kind = NativeEvent::Button;
      out->down = event.type == ButtonPress;
      out->x = event.xbutton.x;
      out->y = event.xbutton.y;
      out->time = static_cast<std::uint32_t>(event.xbutton.time);
      return true;
    case KeyPress:
    case KeyRelease: {
      const unsigned state = event.xkey.state;
      const unsigned code = event.xkey.keycode & 0xFF;
      out->kind = NativeEvent::Key;
      out->down = event.type == KeyPress;
      // A dialog sees presses alone: its keys are not followed.
      if (w->kind == NativeWindowRequest::Main) {
        out->repeat = out->down && keyHeld[code];
        keyHeld[code] = out->down;
      }
      out->keysym = static_cast<std::uint32_t>(XLookupKeysym(&event.xkey, 0));
      out->scanCode = static_cast<std::uint8_t>(code);
      out->control = (state & ControlMask) != 0;
      out->shift = (state & ShiftMask) != 0;
      out->alt = (state & Mod1Mask) != 0;
      out->time = static_cast<std::uint32_t>(event.xkey.time);
      return true;
    }
    case ClientMessage:
      if (event.xclient.message_type != platformAtoms().wmProtocols ||
          static_cast<Atom>(event.xclient.data.l[0]) != platformAtoms().wmDeleteWindow)
        return false;
      out->kind = NativeEvent::CloseRequest;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool x11NextEvent(NativeEvent* out) {
  Display* dpy = x11Display();
  if (!dpy) return false;
  while (XPending(dpy) > 0) {
    XEvent event;
    XNextEvent(dpy, &event);
    if (translate(dpy, event, out)) return true;
  }
  return false;
}

void x11WaitUntil(std::int64_t deadlineNs) {
  if (Display* dpy = x11Display()) waitForDisplay(dpy, deadlineNs);
}
