// The screen as the program measures it: the primary monitor (RandR), the
// pointer relative to that monitor's corner, and the screen's depth.
#include "x11_screen.h"

#include <X11/extensions/Xrandr.h>

#include "posix/clock.h"
#include "x11_display.h"

namespace x11 {
namespace {

// Whether the server's RandR lists monitors (1.5 and later): asked once, for
// the one connection.
bool listsMonitors(Display* dpy) {
  static const bool lists = [dpy] {
    int major = 0, minor = 0;
    return XRRQueryVersion(dpy, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
  }();
  return lists;
}

// The primary monitor of RandR 1.5's list (else its first), in one request;
// false when the list has none.
bool listedPrimaryMonitor(Display* dpy, MonitorRect* out) {
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  if (!monitors) return false;
  const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
  for (int i = 0; i < count; ++i)
    if (monitors[i].primary) {
      chosen = &monitors[i];
      break;
    }
  const bool found = chosen && chosen->width > 0 && chosen->height > 0;
  if (found) *out = MonitorRect{chosen->x, chosen->y, chosen->width, chosen->height};
  XRRFreeMonitors(monitors);
  return found;
}

// The primary monitor where RandR names one (else its first output's
// monitor): a phone or laptop screen beside an external monitor is one
// monitor, not the whole X screen. Without RandR, the whole X screen.
// NOTE: RandR 1.5 gives the monitors in one request; before it, the screen's
// resources, the primary output, its information and its CRTC's take four.
MonitorRect primaryMonitor(Display* dpy) {
  MonitorRect monitor{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
  int eventBase, errorBase;
  if (!XRRQueryExtension(dpy, &eventBase, &errorBase)) return monitor;
  if (listsMonitors(dpy)) {
    listedPrimaryMonitor(dpy, &monitor);
    return monitor;
  }
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return monitor;
  RROutput chosen = XRRGetOutputPrimary(dpy, root);
  if (!chosen && res->noutput > 0) chosen = res->outputs[0];
  if (XRROutputInfo* output = chosen ? XRRGetOutputInfo(dpy, res, chosen) : nullptr) {
    if (XRRCrtcInfo* crtc = output->crtc ? XRRGetCrtcInfo(dpy, res, output->crtc) : nullptr) {
      if (crtc->width > 0 && crtc->height > 0) {
        monitor = MonitorRect{crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
      }
      XRRFreeCrtcInfo(crtc);
    }
    XRRFreeOutputInfo(output);
  }
  XRRFreeScreenResources(res);
  return monitor;
}

// The primary monitor as last measured, and when (monotonic ns; 0: never).
MonitorRect measuredMonitor;
std::int64_t measuredMonitorNs = 0;

}  // namespace

MonitorRect measurePrimaryMonitor(Display* dpy) {
  measuredMonitor = primaryMonitor(dpy);
  measuredMonitorNs = monotonicNs();
  return measuredMonitor;
}

void screenSize(int* width, int* height) {
  Display* dpy = display();
  const MonitorRect monitor = dpy ? measurePrimaryMonitor(dpy) : MonitorRect{};
  if (width) *width = monitor.width;
  if (height) *height = monitor.height;
}

bool pointerPosition(int* x, int* y) {
  Display* dpy = display();
  if (!dpy) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
    return false;  // the pointer is on another X screen
  // The pointer may be read every frame, the monitor takes a round trip or
  // more: its corner is the last measurement's while that is under a second old.
  const bool fresh = measuredMonitorNs != 0 && monotonicNs() - measuredMonitorNs < 1000000000;
  const MonitorRect monitor = fresh ? measuredMonitor : measurePrimaryMonitor(dpy);
  if (x) *x = rootX - monitor.x;
  if (y) *y = rootY - monitor.y;
  return true;
}

int screenDepth() {
  Display* dpy = display();
  return dpy ? DefaultDepth(dpy, DefaultScreen(dpy)) : 0;
}

}  // namespace x11
