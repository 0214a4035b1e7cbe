// The X11 backend's connection: opening it, the atoms, the error trap, the
// end of the session when the server hangs up, and the wait for events.
#include "x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "posix/clock.h"
#include "posix/end_signals.h"
#include "posix/hang_up.h"

namespace x11 {
namespace {

Display* connection = nullptr;
Atoms interned{};
int trappedErrors = 0;

// NOTE: once the connection is gone no reply can be trusted and every later
// Xlib call would fail again; the display was the session, so it ends here,
// without running teardown that would talk to the dead server.
int onIoError(Display*) { _exit(0); }

int countError(Display*, XErrorEvent*) {
  ++trappedErrors;
  return 0;
}

void internAtoms(Display* dpy) {
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_STATE",
                         "WM_CLIENT_MACHINE",
                         "_NET_WM_NAME",
                         "_NET_WM_PID",
                         "_NET_WM_ICON",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_CLIENT_LIST",
                         "_NET_SUPPORTED",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_MOTIF_WM_HINTS",
                         "UTF8_STRING"};
  constexpr int count = sizeof names / sizeof names[0];
  Atom out[count];
  XInternAtoms(dpy, const_cast<char**>(names), count, False, out);
  interned = Atoms{out[0],  out[1],  out[2],  out[3],  out[4],  out[5],  out[6],
                   out[7],  out[8],  out[9],  out[10], out[11], out[12], out[13],
                   out[14], out[15], out[16], out[17], out[18], XA_CARDINAL};
}

}  // namespace

bool connect(ConnectFailure* failure) {
  if (connection) return true;
  XSetIOErrorHandler(onIoError);
  connection = XOpenDisplay(nullptr);
  if (!connection) {
    // Xlib says no more than that it failed (and, for a server that refuses,
    // prints its own line first).
    if (failure) *failure = ConnectFailure{XDisplayName(nullptr), ""};
    return false;
  }
  internAtoms(connection);
  // A held key then repeats as presses alone, without a release before
  // each, so a repeat can be told from a new press.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(connection, True, &detectable);
  exitWhenHungUp(ConnectionNumber(connection));
  return true;
}


Display* display() { return connection; }

const Atoms& atoms() { return interned; }

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy) {
  XSync(dpy_, False);
  trappedErrors = 0;
  previous_ = XSetErrorHandler(countError);
}

ErrorTrap::~ErrorTrap() {
  XSync(dpy_, False);
  XSetErrorHandler(previous_);
}

bool ErrorTrap::ok() {
  XSync(dpy_, False);
  return trappedErrors == 0;
}

void waitForDisplay(Display* dpy, std::int64_t deadlineNs) {
  const int queued = XEventsQueued(dpy, QueuedAlready);
  XFlush(dpy);
  if (XEventsQueued(dpy, QueuedAlready) > queued) return;
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, endSignalPollEntry()};
  const int ready = pollUntil(fds, 2, deadlineNs);
  endSignalPolled(fds[1]);
  if (ready > 0 && hungUp(fds[0].revents)) {
    // The server went away: the next request finds out and ends the session.
    XNoOp(dpy);
    XSync(dpy, False);
  }
}

std::vector<unsigned long> readRootList(Display* dpy, Atom property, Atom type, long maxItems) {
  std::vector<unsigned long> items;
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), property, 0, maxItems, False, type, &actualType, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    // NOTE: Xlib hands format-32 data over as an array of long.
    const unsigned long* list = reinterpret_cast<const unsigned long*>(data);
    items.assign(list, list + count);
  }
  if (data) XFree(data);
  return items;
}

bool windowManagerSupports(Atom atom) {
  if (!connection) return false;
  // The window manager may start or change while we run; _NET_SUPPORTED is
  // small, so it is read each time it matters (rarely: at window set-up).
  const std::vector<unsigned long> supported = readRootList(connection, interned.netSupported, XA_ATOM, 4096);
  return std::find(supported.begin(), supported.end(), atom) != supported.end();
}

void sendToWindowManager(Display* dpy, Window window, Atom messageType, long l0, long l1, long l2, long l3,
                         long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = messageType;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
}

}  // namespace x11
