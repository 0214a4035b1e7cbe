// Top-level windows over X11: creation with the desktop's identity and
// window-manager hints, showing and hiding, the wait for a window to be
// shown, full screen and above, the hidden pointer and the window's
// identifier for portals.
#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "posix/clock.h"
#include "posix/program_path.h"
#include "x11_cursor.h"
#include "x11_display.h"
#include "x11_screen.h"

namespace x11 {
namespace {

// How long waitUntilShown waits at most for the server to show a new window.
constexpr std::int64_t showWaitNs = 1000000000;

std::vector<std::unique_ptr<X11Window>> windows;

void setUtf8Property(Display* dpy, Window w, Atom property, const std::string& value) {
  XChangeProperty(dpy, w, property, atoms().utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
}

void setAtomProperty(Display* dpy, Window w, Atom property, const std::vector<Atom>& values) {
  XChangeProperty(dpy, w, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

// The icon's images as _NET_WM_ICON has them: for each its width, its
// height and then its ARGB pixels, the top row first.
// NOTE: format-32 property data is passed to Xlib as an array of long.
std::vector<unsigned long> netWmIcon(const std::vector<IconPixels>& images) {
  std::vector<unsigned long> data;
  for (const IconPixels& image : images) {
    data.push_back(static_cast<unsigned long>(image.width));
    data.push_back(static_cast<unsigned long>(image.height));
    data.insert(data.end(), image.argb.begin(), image.argb.end());
  }
  return data;
}

void setUndecorated(Display* dpy, Window w) {
  // Motif hints: flags = decorations, decorations = none.
  long hints[5] = {2, 0, 0, 0, 0};
  Atom a = atoms().motifWmHints;
  XChangeProperty(dpy, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

// Where the window goes and how large it is: the program's own choice for
// a main window, a size that does not change for a dialog.
void setSizeHints(Display* dpy, Window w, const NativeWindowRequest& request) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  if (request.kind == NativeWindowRequest::Dialog) {
    hints->flags = PPosition | PMinSize | PMaxSize;
    hints->min_width = hints->max_width = request.width;
    hints->min_height = hints->max_height = request.height;
  } else {
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->width = request.width;
    hints->height = request.height;
  }
  hints->x = request.x;
  hints->y = request.y;
  XSetWMNormalHints(dpy, w, hints);
  XFree(hints);
}

Window createXWindow(Display* dpy, const NativeWindowRequest& request) {
  XSetWindowAttributes attributes{};
  unsigned border = 0;
  unsigned long mask = CWBackPixel | CWEventMask;
  if (request.kind == NativeWindowRequest::Dialog) {
    // The dialog sets its face colour once its drawing is set up.
    attributes.border_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    mask |= CWBorderPixel;
    border = 1;
  } else {
    attributes.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    // Visibility and property changes tell when it is covered whole or
    // iconified (WM_STATE, _NET_WM_STATE).
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | FocusChangeMask | VisibilityChangeMask |
                            PropertyChangeMask;
  }
  return XCreateWindow(dpy, DefaultRootWindow(dpy), request.x, request.y, static_cast<unsigned>(std::max(request.width, 1)),
                       static_cast<unsigned>(std::max(request.height, 1)), border, CopyFromParent, InputOutput,
                       CopyFromParent, mask, &attributes);
}

// The states a window wants in _NET_WM_STATE before it is mapped: the
// window manager reads them when it maps the window.
void setInitialStates(Display* dpy, const X11Window& w, bool fullScreen) {
  std::vector<Atom> states;
  if (w.topmost) states.push_back(atoms().netWmStateAbove);
  if (fullScreen) states.push_back(atoms().netWmStateFullscreen);
  setAtomProperty(dpy, w.xid, atoms().netWmState, states);
}

Bool isShowingEventOf(Display*, XEvent* event, XPointer window) {
  return event->xany.window == *reinterpret_cast<Window*>(window) &&
         (event->type == MapNotify || event->type == Expose);
}

// Takes the map and exposure events of the window from the queue; true when
// the last exposure of a series after the map was among them.
bool takeShowingEvents(Display* dpy, Window xid, bool* mapped) {
  bool exposed = false;
  XEvent event;
  while (XCheckIfEvent(dpy, &event, isShowingEventOf, reinterpret_cast<XPointer>(&xid))) {
    if (event.type == MapNotify) *mapped = true;
    if (event.type == Expose && *mapped && event.xexpose.count == 0) exposed = true;
  }
  return exposed;
}

bool viewable(Display* dpy, Window w) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(dpy, w, &attributes) && attributes.map_state == IsViewable;
}

// Identity for the desktop: class (the program's file name as the
// instance), titles, owning process and machine, close protocol, input
// hints.
void setWindowIdentity(Display* dpy, Window w, const std::string& className, const std::string& title) {
  const Atoms& a = atoms();
  // The instance part of WM_CLASS: the program's file name, as Xt programs use.
  std::string instance = programName();
  std::string cls = className;
  XClassHint hint{instance.data(), cls.data()};
  XSetClassHint(dpy, w, &hint);

  XStoreName(dpy, w, title.c_str());
  setUtf8Property(dpy, w, a.netWmName, title);

  // _NET_WM_PID only means something together with WM_CLIENT_MACHINE.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XChangeProperty(dpy, w, a.wmClientMachine, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char*>(host), static_cast<int>(std::strlen(host)));
    long pid = getpid();
    XChangeProperty(dpy, w, a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  Atom protocols[] = {a.wmDeleteWindow};
  XSetWMProtocols(dpy, w, protocols, 1);

  XWMHints* hints = XAllocWMHints();
  if (hints) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(dpy, w, hints);
    XFree(hints);
  }
}

}  // namespace

X11Window* findWindow(Window xid) {
  for (auto& w : windows)
    if (w->xid == xid) return w.get();
  return nullptr;
}

X11Window* findWindow(NativeWindow window) {
  return window == NativeWindow::none ? nullptr : findWindow(xidOf(window));
}

bool hasWindows() { return !windows.empty(); }

NativeWindow createWindow(const NativeWindowRequest& request) {
  Display* dpy = display();
  if (!dpy) return NativeWindow::none;
  const Window xid = createXWindow(dpy, request);
  auto w = std::make_unique<X11Window>();
  w->xid = xid;
  w->kind = request.kind;
  w->topmost = request.topmost;

  const Atoms& a = atoms();
  setWindowIdentity(dpy, xid, request.className, request.title);
  if (!request.icon.empty()) {
    const std::vector<unsigned long> icon = netWmIcon(request.icon);
    XChangeProperty(dpy, xid, a.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
  }
  if (request.hideCursor) XDefineCursor(dpy, xid, invisibleCursor(dpy));
  setSizeHints(dpy, xid, request);
  if (request.undecorated) setUndecorated(dpy, xid);
  if (request.topmost) setInitialStates(dpy, *w, false);
  if (request.kind == NativeWindowRequest::Dialog) {
    setAtomProperty(dpy, xid, a.netWmWindowType, {a.netWmWindowTypeDialog});
    if (X11Window* owner = findWindow(request.owner)) XSetTransientForHint(dpy, xid, owner->xid);
    prepareDialog(xid, request.width, request.height, &w->dialog);
  }
  windows.push_back(std::move(w));
  return tokenOf(xid);
}

void destroyWindow(NativeWindow window) {
  X11Window* w = findWindow(window);
  if (!w) return;
  Display* dpy = display();
  if (w->kind == NativeWindowRequest::Dialog) releaseDialog(&w->dialog);
  XDestroyWindow(dpy, w->xid);
  XFlush(dpy);
  std::erase_if(windows, [w](const auto& p) { return p.get() == w; });
}

void showWindow(NativeWindow window, bool show) {
  X11Window* w = findWindow(window);
  if (!w || w->shown == show) return;
  Display* dpy = display();
  if (show)
    XMapRaised(dpy, w->xid);
  else
    XUnmapWindow(dpy, w->xid);
  w->shown = show;
  XFlush(dpy);
}

// Waits, for a bounded time, until the server has mapped a window just shown
// and sent the exposures of its showing, and takes those events from the
// queue: the paint about to be made answers them, and left there they would
// ask for a second paint at once. Other events stay queued in their order.
// NOTE: a window manager maps a client before the frame around it, so the
// map alone does not make it viewable; a viewable window that has no
// exposure queued once a round trip has passed is covered and gets none.
bool waitUntilShown(NativeWindow window) {
  X11Window* w = findWindow(window);
  Display* dpy = display();
  if (!w || !w->shown) return false;
  const Window xid = w->xid;
  const std::int64_t deadline = monotonicNs() + showWaitNs;
  bool mapped = false;
  bool seenViewable = false;
  for (;;) {
    if (takeShowingEvents(dpy, xid, &mapped)) return true;
    if (seenViewable) return true;
    if (mapped) {
      // The reply comes after every event the map caused, so the next look
      // at the queue finds the exposures if there are any.
      seenViewable = viewable(dpy, xid);
      if (seenViewable) continue;
    }
    if (monotonicNs() >= deadline) return mapped;
    waitForDisplay(dpy, deadline);
  }
}

void setFullScreen(NativeWindow window, bool fullScreen) {
  X11Window* w = findWindow(window);
  if (!w) return;
  Display* dpy = display();
  const Atoms& a = atoms();
  if (w->shown)
    sendToWindowManager(dpy, w->xid, a.netWmState, fullScreen ? 1 : 0,  // _NET_WM_STATE_ADD / _REMOVE
                        static_cast<long>(a.netWmStateFullscreen), 0, 1);  // source: an application
  else
    setInitialStates(dpy, *w, fullScreen);
  // Without a window manager nobody acts on the request: cover the screen ourselves.
  if (fullScreen && !windowManagerSupports(a.netWmStateFullscreen)) {
    const MonitorRect monitor = measurePrimaryMonitor(dpy);
    XMoveResizeWindow(dpy, w->xid, 0, 0, static_cast<unsigned>(monitor.width), static_cast<unsigned>(monitor.height));
  }
  XFlush(dpy);
}

std::string portalWindowId(NativeWindow window) {
  char text[32];
  std::snprintf(text, sizeof text, "x11:%lx", static_cast<unsigned long>(xidOf(window)));
  return text;
}

}  // namespace x11
