// The first-copy claim over X11: a selection, named by the class and title,
// owned by a small window of this process that is never shown. Ownership
// is checked and taken with the server grabbed, so of copies that ask at
// the same moment exactly one finds the selection free and takes it. The
// server drops the ownership when the owner's connection closes, that is
// when the process ends, however it ends.
#include <X11/Xatom.h>

#include <map>
#include <string>

#include "single_copy.h"
#include "text.h"
#include "window_internal.h"
#include "x11_display.h"

namespace {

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
Atom claimAtom(Display* dpy, const std::wstring& className, const std::wstring& title) {
  const std::string cls = toUtf8(className);
  const std::string name = "_FIRST_COPY " + std::to_string(cls.size()) + " " + cls + " " + toUtf8(title);
  return XInternAtom(dpy, name.c_str(), False);
}

}  // namespace

bool claimFirstCopy(const std::wstring& className, const std::wstring& title) {
  Display* dpy = platformDisplay();
  if (!dpy) return false;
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
  XErrorTrap trap(dpy);
  XSendEvent(dpy, request.requestor, False, NoEventMask, &reply);
  return true;
}
