// Keep-awake on an X display: the X server's own screen saver, which every
// idle manager that watches the server's idle time follows (xautolock,
// xss-lock, light-locker), and xscreensaver, which watches input itself and
// ignores the server's reset, so it is told to deactivate instead: the
// client message that `xscreensaver-command -deactivate` sends, which it
// takes as user activity.
//
// xscreensaver's protocol, as the daemon serves it: its window is a child of
// the root carrying the _SCREENSAVER_VERSION property; a ClientMessage of
// type SCREENSAVER (format 32) sent to that window names the command in its
// first word (the atom DEACTIVATE); the root's _SCREENSAVER_STATUS begins
// with the atom BLANK or LOCK while the screen is blanked or locked, 0
// otherwise.
#include "x11_idle.h"

#include <X11/Xatom.h>

#include "x11_display.h"

namespace x11 {
namespace {

struct ScreenSaverAtoms {
  Atom version = None, status = None, command = None, deactivate = None, lock = None;
};

ScreenSaverAtoms saverAtoms;
// The daemon's window as last found; checked again before each use.
Window saverWindow = None;

bool hasVersion(Display* dpy, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(dpy, w, saverAtoms.version, 0, 1, False, XA_STRING, &type, &format, &count,
                                        &after, &data) == Success &&
                     type == XA_STRING;
  if (data) XFree(data);
  return found;
}

// xscreensaver's window, or None when it does not run. Trapped: another
// client's windows vanish at any moment.
Window findScreenSaver(Display* dpy) {
  // An atom nobody has interned means no xscreensaver ever ran here.
  if (saverAtoms.version == None) saverAtoms.version = XInternAtom(dpy, "_SCREENSAVER_VERSION", True);
  if (saverAtoms.version == None) return None;
  ErrorTrap trap(dpy);
  if (saverWindow != None && hasVersion(dpy, saverWindow) && trap.ok()) return saverWindow;
  saverWindow = None;
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && saverWindow == None; ++i)
      if (hasVersion(dpy, children[i])) saverWindow = children[i];
    if (children) XFree(children);
  }
  return trap.ok() ? saverWindow : None;
}

// Tells a running xscreensaver that the user is active, unless it has locked
// the screen: the game must not raise the unlock dialog every few seconds
// while the player's screen is locked.
void deactivateScreenSaver(Display* dpy) {
  const Window w = findScreenSaver(dpy);
  if (w == None) return;
  if (saverAtoms.command == None) {
    saverAtoms.status = XInternAtom(dpy, "_SCREENSAVER_STATUS", False);
    saverAtoms.command = XInternAtom(dpy, "SCREENSAVER", False);
    saverAtoms.deactivate = XInternAtom(dpy, "DEACTIVATE", False);
    saverAtoms.lock = XInternAtom(dpy, "LOCK", False);
  }
  const std::vector<unsigned long> status = readRootList(dpy, saverAtoms.status, AnyPropertyType, 1);
  if (!status.empty() && status[0] == saverAtoms.lock) return;

  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = saverAtoms.command;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(saverAtoms.deactivate);
  ErrorTrap trap(dpy);
  // No event mask: the event goes to the client that made the window, the daemon.
  XSendEvent(dpy, w, False, 0, &e);
  if (!trap.ok()) saverWindow = None;
}

}  // namespace

void resetIdle() {
  Display* dpy = display();
  if (!dpy) return;
  XResetScreenSaver(dpy);
  deactivateScreenSaver(dpy);
  XFlush(dpy);
}

// The X server's saver and xscreensaver hold nothing between resets.
void releaseIdle() {}

}  // namespace x11
