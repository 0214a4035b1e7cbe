// The platform's one connection to the X display, shared by every part of
// platform/ that talks to X.
#pragma once

#include <X11/Xlib.h>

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

// Whether the window manager now advertises the atom in _NET_SUPPORTED.
bool windowManagerSupports(Atom atom);
