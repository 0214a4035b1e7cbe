// The X11 side of EGL: the platform and the native display, the native
// window and the visual of a window.
#include "x11_internal.h"

namespace {

// EGL_PLATFORM_X11_KHR (the same value as EGL_PLATFORM_X11_EXT).
constexpr unsigned eglPlatformX11 = 0x31D5;

}  // namespace

unsigned x11EglPlatform() { return eglPlatformX11; }

void* x11EglNativeDisplay() { return x11Display(); }

void* x11EglPlatformWindow(HWND hwnd) {
  X11Window* w = findX11Window(hwnd);
  return w ? &w->xid : nullptr;
}

unsigned x11NativeVisual(HWND hwnd) {
  X11Window* w = findX11Window(hwnd);
  Display* dpy = x11Display();
  if (!w || !dpy) return 0;
  XWindowAttributes attributes{};
  XErrorTrap trap(dpy);
  if (!XGetWindowAttributes(dpy, w->xid, &attributes) || !trap.ok() || !attributes.visual) return 0;
  return static_cast<unsigned>(XVisualIDFromVisual(attributes.visual));
}
