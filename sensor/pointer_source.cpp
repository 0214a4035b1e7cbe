// The pointer source: where the X pointer is, against the centre of the
// primary monitor, on a display connection of its own.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

#include "sources.h"

namespace tilt {
namespace {

// Our display connections, so that the process-wide I/O error handler can
// tell a broken connection of ours from one of the program's.
constexpr int connectionLimit = 8;
Display* connections[connectionLimit] = {};
XIOErrorHandler previousIoHandler = nullptr;
bool ioHandlerInstalled = false;

bool isOurs(Display* display) {
  for (Display* ours : connections) {
    if (ours && ours == display) return true;
  }
  return false;
}

// NOTE: Xlib's default I/O error handler ends the process. For our own
// connection the loss is only a broken source: the handler returns, and the
// per-connection exit handler below keeps Xlib from exiting afterwards.
int onIoError(Display* display) {
  // Another handler installed after ours may hand the call back to us as
  // its previous one; the guard ends such a cycle.
  static bool inside = false;
  if (isOurs(display) || inside || !previousIoHandler) return 0;
  inside = true;
  const int result = previousIoHandler(display);
  inside = false;
  return result;
}

void onIoErrorExit(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

bool remember(Display* display) {
  for (Display*& slot : connections) {
    if (!slot) {
      slot = display;
      return true;
    }
  }
  return false;
}

void forget(Display* display) {
  for (Display*& slot : connections) {
    if (slot == display) slot = nullptr;
  }
}

// The primary monitor's rectangle (else the first monitor's) when RandR 1.5
// is there; the whole screen otherwise.
void measureScreen(Display* display, Window root, PointerSource& source) {
  source.left = 0;
  source.top = 0;
  source.width = DisplayWidth(display, DefaultScreen(display));
  source.height = DisplayHeight(display, DefaultScreen(display));
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return;
  }
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (!monitors) return;
  const XRRMonitorInfo* chosen = count > 0 ? &monitors[0] : nullptr;
  for (int i = 0; i < count; ++i) {
    if (monitors[i].primary) chosen = &monitors[i];
  }
  if (chosen && chosen->width > 0 && chosen->height > 0) {
    source.left = chosen->x;
    source.top = chosen->y;
    source.width = chosen->width;
    source.height = chosen->height;
  }
  XRRFreeMonitors(monitors);
}

}  // namespace

bool openPointer(PointerSource& source) {
  closePointer(source);
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* display = XOpenDisplay(name);
  if (!display) return false;
  if (!remember(display)) {
    XCloseDisplay(display);
    return false;
  }
  if (!ioHandlerInstalled) {
    previousIoHandler = XSetIOErrorHandler(onIoError);
    ioHandlerInstalled = true;
  }
  source.lost = false;
  XSetIOErrorExitHandler(display, onIoErrorExit, &source.lost);
  source.display = display;
  source.root = DefaultRootWindow(display);
  measureScreen(display, static_cast<Window>(source.root), source);
  if (source.lost) {
    closePointer(source);
    return false;
  }
  return true;
}

ReadStatus readPointer(PointerSource& source, Tilt* tilt) {
  *tilt = Tilt{};
  Display* display = static_cast<Display*>(source.display);
  if (!display || source.lost) return ReadStatus::Broken;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int mask = 0;
  const Bool sameScreen = XQueryPointer(display, static_cast<Window>(source.root), &root, &child,
                                        &rootX, &rootY, &windowX, &windowY, &mask);
  if (source.lost) return ReadStatus::Broken;
  if (!sameScreen) return ReadStatus::Idle;  // the pointer is on another screen
  tilt->x = pointerTilt(rootX, source.left, source.width);
  // Screen rows grow downward; a pointer above the centre reads positive.
  tilt->y = static_cast<std::int16_t>(-pointerTilt(rootY, source.top, source.height));
  return ReadStatus::Live;
}

void closePointer(PointerSource& source) {
  Display* display = static_cast<Display*>(source.display);
  if (display) {
    // A broken connection is left alone: Xlib may not be called on it.
    if (!source.lost) XCloseDisplay(display);
    forget(display);
  }
  source.display = nullptr;
  source.root = 0;
}

}  // namespace tilt
