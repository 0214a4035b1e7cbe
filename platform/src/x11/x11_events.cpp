// X events to the core's native events: one translation function. What
// only X needs (the keyboard mapping, the first-copy claim's requests, a
// dialog's focus, which presses are repeats, whether the main window can be
// seen) is settled here.
#include "x11_events.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <deque>
#include <iterator>

#include "x11_copies.h"
#include "x11_dialog.h"
#include "x11_display.h"
#include "x11_window.h"

namespace x11 {
namespace {

// Which keys are down, by X key code, as our windows saw them. The server
// reports auto-repeat as further presses without releases (the connection
// asks for that), so a press of a key already down is a repeat.
bool keyHeld[256];

// Native events made beside the one an X event gave, handed out first.
std::deque<NativeEvent> pending;

constexpr long wmStateIconic = 3;  // ICCCM's IconicState

// Whether the window manager says the window is iconified: WM_STATE
// IconicState, or _NET_WM_STATE_HIDDEN (a manager that keeps a minimized
// window mapped, for its thumbnails, still sets that).
bool readIconic(Display* dpy, Window xid) {
  const Atoms& a = atoms();
  bool iconic = false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, xid, a.wmState, 0, 2, False, a.wmState, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32 && count >= 1)
    // NOTE: Xlib hands format-32 data over as an array of long.
    iconic = reinterpret_cast<const long*>(data)[0] == wmStateIconic;
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(dpy, xid, a.netWmState, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const unsigned long* states = reinterpret_cast<const unsigned long*>(data);
    iconic = iconic || std::find(states, states + count, a.netWmStateHidden) != states + count;
  }
  if (data) XFree(data);
  return iconic;
}

// Tells the core when the main window can no longer be seen, or can again:
// queues a Visibility event when what the server and the window manager
// said last changes that.
void noteVisibility(X11Window& w) {
  const bool hidden = w.unmapped || w.iconic || w.obscured;
  if (hidden == w.reportedHidden) return;
  w.reportedHidden = hidden;
  NativeEvent visibility;
  visibility.kind = NativeEvent::Visibility;
  visibility.window = tokenOf(w.xid);
  visibility.down = !hidden;
  pending.push_back(visibility);
}

// Turns one X event into at most one native event; false when it carries
// nothing for the core.
bool translate(Display* dpy, XEvent& event, NativeEvent* out) {
  if (handleClaimEvent(dpy, event)) return false;
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return false;
  }
  X11Window* w = findWindow(event.xany.window);
  if (!w) return false;
  *out = NativeEvent{};
  out->window = tokenOf(w->xid);
  const bool main = w->kind == NativeWindowRequest::Main;

  switch (event.type) {
    case Expose:
      if (event.xexpose.count != 0) return false;  // more of the same exposure follow
      out->kind = NativeEvent::Exposed;
      return true;
    case MapNotify:
      if (!main) {
        focusDialog(w->xid);
        return false;
      }
      w->unmapped = false;
      noteVisibility(*w);
      out->kind = NativeEvent::Exposed;
      return true;
    case UnmapNotify:
      // A window manager unmaps what it iconifies or puts on another desktop.
      if (!main) return false;
      w->unmapped = true;
      noteVisibility(*w);
      return false;
    case VisibilityNotify:
      if (!main) return false;
      w->obscured = event.xvisibility.state == VisibilityFullyObscured;
      noteVisibility(*w);
      return false;
    case PropertyNotify:
      if (!main || (event.xproperty.atom != atoms().wmState &&
                    event.xproperty.atom != atoms().netWmState))
        return false;
      w->iconic = readIconic(dpy, w->xid);
      noteVisibility(*w);
      return false;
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
      if (main) {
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
      if (event.xclient.message_type != atoms().wmProtocols ||
          static_cast<Atom>(event.xclient.data.l[0]) != atoms().wmDeleteWindow)
        return false;
      out->kind = NativeEvent::CloseRequest;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool nextEvent(NativeEvent* out) {
  Display* dpy = display();
  if (!dpy) return false;
  for (;;) {
    if (!pending.empty()) {
      *out = pending.front();
      pending.pop_front();
      return true;
    }
    if (XPending(dpy) <= 0) return false;
    XEvent event;
    XNextEvent(dpy, &event);
    NativeEvent translated;
    if (!translate(dpy, event, &translated)) continue;
    // What the event said about visibility goes first.
    if (pending.empty()) {
      *out = translated;
      return true;
    }
    pending.push_back(translated);
  }
}

void waitUntil(std::int64_t deadlineNs) {
  if (Display* dpy = display()) waitForDisplay(dpy, deadlineNs);
}

}  // namespace x11
