// The platform's one connection to the X display, shared by every part of
// platform/ that talks to X.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

// The connection, opened on first use from $DISPLAY; null when no display
// can be opened. When the connection is lost later the process ends at once
// with status 0: the session it belonged to is over.
Display* platformDisplay();

// Atoms, interned once per connection.
struct PlatformAtoms {
  Atom wmProtocols, wmDeleteWindow, wmState, wmClientMachine;
  Atom netWmName, netWmPid, netWmIcon, netWmState, netWmStateAbove, netWmStateFullscreen;
  Atom netActiveWindow, netClientList, netSupported, netSupportingWmCheck;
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

// Whether the window manager now advertises the atom in _NET_SUPPORTED.
bool windowManagerSupports(Atom atom);
