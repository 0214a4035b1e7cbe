// The X11 side of EGL: the platform of the display behind a device context,
// the native window and the visual of a window, and the screen's colour depth.
#include <X11/Xlib.h>

#include "platform/win_egl.h"
#include "platform/win_user.h"
#include "window_internal.h"
#include "x11_display.h"

namespace {

// EGL_PLATFORM_X11_KHR (the same value as EGL_PLATFORM_X11_EXT).
constexpr unsigned eglPlatformX11 = 0x31D5;

// The display a device context stands for: GetWindowDC hands out the connection itself.
Display* displayOf(HDC dc) {
  Display* dpy = platformDisplay();
  return dpy && reinterpret_cast<Display*>(dc) == dpy ? dpy : nullptr;
}

}  // namespace

unsigned GetWindowDCPlatform(HDC dc) { return displayOf(dc) ? eglPlatformX11 : 0; }

void* GetWindowPlatformWindow(HWND hwnd) {
  WindowRecord* record = findWindowRecord(hwnd);
  return record ? &record->xid : nullptr;
}

unsigned GetWindowNativeVisual(HWND hwnd) {
  WindowRecord* record = findWindowRecord(hwnd);
  Display* dpy = platformDisplay();
  if (!record || !dpy) return 0;
  XWindowAttributes attributes{};
  XErrorTrap trap(dpy);
  if (!XGetWindowAttributes(dpy, record->xid, &attributes) || !trap.ok() || !attributes.visual) return 0;
  return static_cast<unsigned>(XVisualIDFromVisual(attributes.visual));
}

int GetDeviceCaps(HDC dc, int index) {
  Display* dpy = displayOf(dc);
  if (!dpy || index != BITSPIXEL) return 0;
  return DefaultDepth(dpy, DefaultScreen(dpy));
}
