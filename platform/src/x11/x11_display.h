// The X11 backend's connection: the one Display with its atoms, the trap
// for X errors, the wait for events, and the window manager's properties
// and messages. The bottom of the backend: every other file of it uses this.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "core/backend.h"

namespace x11 {

// Opens the connection named by $DISPLAY; false, with what was tried, when
// there is none. When it is lost later the process ends at once with status
// 0: the session it belonged to is over.
bool connect(ConnectFailure* failure);

// The connection: null until connect opened it.
Display* display();

// Atoms, interned once when the connection opens.
struct Atoms {
  Atom wmProtocols, wmDeleteWindow, wmState, wmClientMachine;
  Atom netWmName, netWmPid, netWmIcon, netWmState, netWmStateAbove, netWmStateFullscreen, netWmStateHidden;
  Atom netActiveWindow, netClientList, netSupported, netSupportingWmCheck;
  Atom netWmWindowType, netWmWindowTypeDialog;
  Atom motifWmHints, utf8String, cardinal;
};
const Atoms& atoms();

// Runs X requests with X protocol errors trapped instead of ending the
// program (Xlib's default). Returns false when any request inside failed,
// for example because a window of another client vanished meanwhile.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Syncs and tells whether an error arrived since the trap was set.
  bool ok();

 private:
  Display* dpy_;
  int (*previous_)(Display*, XErrorEvent*);
};

// Blocks until more events can be taken from the connection, an ending
// signal arrives or the deadline (monotonic nanoseconds; INT64_MAX: none)
// has passed. The flush before the wait may itself read events from the
// socket into Xlib's queue, and a poll on the socket would then sleep over
// them: so it returns at once when the queue grew. Events already queued
// before the call (those a caller that takes only some events leaves there)
// do not end the wait.
void waitForDisplay(Display* dpy, std::int64_t deadlineNs);

// A format-32 list property of the root window (atoms, windows), at most
// maxItems long; empty when it is missing or of another type.
std::vector<unsigned long> readRootList(Display* dpy, Atom property, Atom type, long maxItems);

// Whether the window manager now advertises the atom in _NET_SUPPORTED.
bool windowManagerSupports(Atom atom);

// Sends a client message about `window` to the window manager (to the root
// window, as the desktop conventions ask), with up to five data words.
void sendToWindowManager(Display* dpy, Window window, Atom messageType, long l0, long l1 = 0, long l2 = 0,
                         long l3 = 0, long l4 = 0);

}  // namespace x11
