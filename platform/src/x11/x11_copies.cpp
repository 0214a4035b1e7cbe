// Other copies of the program over X11: finding another program's
// top-level window by class and title, the first-copy claim, and bringing
// a window to the front.
//
// The first-copy claim is a selection, named by the class and title,
// owned by a small window of this process that is never shown. A window
// search alone cannot tell two copies apart that both look before either
// has a window; the server decides once which process holds the claim.
// Ownership is checked and taken with the server grabbed, so of copies that
// ask at the same moment exactly one finds the selection free and takes it.
// The server drops the ownership when the owner's connection closes, that
// is when the process ends, however it ends.
#include "x11_copies.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "posix/clock.h"
#include "x11_display.h"
#include "x11_window.h"

namespace x11 {
namespace {

// How long a copy that lost the first-copy claim waits for the first copy's
// window, and how often it looks.
constexpr std::int64_t firstCopyWaitNs = 5000000000;
constexpr std::int64_t firstCopyPollNs = 10000000;

// The window that owns this process's claims; made on the first claim.
Window claimOwner = None;
// Claims this process holds, by selection atom.
std::map<Atom, bool> held;

Window ownerWindow(Display* dpy) {
  if (claimOwner == None) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    claimOwner = XCreateWindow(dpy, DefaultRootWindow(dpy), -1, -1, 1, 1, 0, 0, InputOnly,
                               CopyFromParent, CWEventMask, &attributes);
  }
  return claimOwner;
}

Bool isPropertyNotifyOf(Display*, XEvent* event, XPointer window) {
  return event->type == PropertyNotify && event->xproperty.window == *reinterpret_cast<Window*>(window);
}

// A time stamp of the server's own clock: the time of a property change
// made on the owner window for that purpose. Ownership is taken with it
// rather than with CurrentTime, as the conventions between X clients ask.
Time serverTime(Display* dpy, Window owner) {
  const Atom stamp = XA_WM_NAME;
  XChangeProperty(dpy, owner, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  XIfEvent(dpy, &event, isPropertyNotifyOf, reinterpret_cast<XPointer>(&owner));
  return event.xproperty.time;
}

// The selection of one class and title. The name carries both as UTF-8,
// which the server keeps as the bytes they are, the class after its length
// so that no two pairs share a name.
Atom claimAtom(Display* dpy, const std::string& className, const std::string& title) {
  const std::string name = "_FIRST_COPY " + std::to_string(className.size()) + " " + className + " " + title;
  return XInternAtom(dpy, name.c_str(), False);
}

// True when this process holds the claim for this class and title (it
// already did, or the claim was free and is now this process's); false
// while another live process holds it.
bool claimFirstCopy(Display* dpy, const std::string& className, const std::string& title) {
  const Atom selection = claimAtom(dpy, className, title);
  if (held[selection]) return true;
  // Cheap look first: while another copy holds it, nothing is grabbed.
  if (XGetSelectionOwner(dpy, selection) != None) return false;

  const Window owner = ownerWindow(dpy);
  const Time now = serverTime(dpy, owner);
  XGrabServer(dpy);
  Window current = XGetSelectionOwner(dpy, selection);
  if (current == None) {
    XSetSelectionOwner(dpy, selection, owner, now);
    current = XGetSelectionOwner(dpy, selection);
  }
  XUngrabServer(dpy);
  XFlush(dpy);
  held[selection] = current == owner;
  return held[selection];
}

std::string readUtf8Property(Display* dpy, Window w, Atom property, Atom type) {
  Atom actualType;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actualType, &format, &count, &after, &data) ==
          Success &&
      data && format == 8)
    value.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return value;
}

bool windowMatches(Display* dpy, Window w, const std::string& className, const std::string& title) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, w, &hint)) return false;
  const bool same = hint.res_class && className == hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  if (!same) return false;
  std::string name = readUtf8Property(dpy, w, atoms().netWmName, atoms().utf8String);
  if (name.empty()) name = readUtf8Property(dpy, w, XA_WM_NAME, AnyPropertyType);
  return name == title;
}

// Candidate top-level windows: the window manager's client list where there
// is one, else every window of the tree (clients may sit inside frames).
std::vector<Window> candidateWindows(Display* dpy) {
  const std::vector<unsigned long> clients = readRootList(dpy, atoms().netClientList, XA_WINDOW, 65536);
  std::vector<Window> out(clients.begin(), clients.end());
  if (!out.empty()) return out;

  std::vector<Window> pending{DefaultRootWindow(dpy)};
  while (!pending.empty() && out.size() < 100000) {
    Window w = pending.back();
    pending.pop_back();
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) {
      out.push_back(children[i]);
      pending.push_back(children[i]);
    }
    if (children) XFree(children);
  }
  return out;
}

// The first candidate window that matches, 0 when none does.
Window searchWindows(Display* dpy, const std::string& className, const std::string& title) {
  ErrorTrap trap(dpy);
  for (Window w : candidateWindows(dpy))
    if (windowMatches(dpy, w, className, title)) return w;
  return 0;
}

}  // namespace

NativeWindow findRunningCopy(const std::string& className, const std::string& title) {
  Display* dpy = display();
  if (!dpy) return NativeWindow::none;
  if (Window found = searchWindows(dpy, className, title)) return tokenOf(found);
  // A look-up before this process has any window is how a program finds
  // its own running copy. Of copies that look at the same moment the first
  // to claim the pair goes on to make the window (none here); the others
  // wait for that window and are given it. Should the claim's holder end
  // first, the claim is free again for a waiting copy.
  if (hasWindows()) return NativeWindow::none;
  const std::int64_t deadline = monotonicNs() + firstCopyWaitNs;
  while (!claimFirstCopy(dpy, className, title)) {
    if (monotonicNs() >= deadline) return NativeWindow::none;
    // NOTE: not Sleep, which is the program's own wait (a test driver
    // replaces it to record the game's waits).
    const timespec pause = timespecOfNs(firstCopyPollNs);
    nanosleep(&pause, nullptr);
    if (Window found = searchWindows(dpy, className, title)) return tokenOf(found);
  }
  return NativeWindow::none;
}

bool activate(NativeWindow window) {
  Display* dpy = display();
  if (!dpy || window == NativeWindow::none) return false;
  const Window w = xidOf(window);
  ErrorTrap trap(dpy);
  sendToWindowManager(dpy, w, atoms().netActiveWindow, 2,  // source: on the user's behalf
                      CurrentTime);
  XRaiseWindow(dpy, w);
  return trap.ok();
}

bool handleClaimEvent(Display* dpy, const XEvent& event) {
  if (claimOwner == None || event.xany.window != claimOwner) return false;
  if (event.type == SelectionClear) {
    // Taken by a client that does not ask first: this process holds it no more.
    held[event.xselectionclear.selection] = false;
    return true;
  }
  if (event.type != SelectionRequest) return true;
  // The claim carries no data: every request to convert it is refused, so
  // that the asking client need not wait for an answer that never comes.
  const XSelectionRequestEvent& request = event.xselectionrequest;
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = None;
  reply.xselection.time = request.time;
  ErrorTrap trap(dpy);
  XSendEvent(dpy, request.requestor, False, NoEventMask, &reply);
  return true;
}

}  // namespace x11
