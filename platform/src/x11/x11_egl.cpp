// The X11 side of EGL: the platform and the native display, the native
// window and the visual of a window.
#include "x11_egl.h"

#include "x11_display.h"
#include "x11_window.h"

namespace x11 {
namespace {

// EGL_PLATFORM_X11_KHR (the same value as EGL_PLATFORM_X11_EXT).
constexpr unsigned eglPlatformX11 = 0x31D5;

}  // namespace

unsigned eglPlatform() { return eglPlatformX11; }

void* eglNativeDisplay() { return display(); }

void* eglPlatformWindow(NativeWindow window) {
  X11Window* w = findWindow(window);
  return w ? &w->xid : nullptr;
}

std::uintptr_t eglNativeWindow(NativeWindow window) {
  const X11Window* w = findWindow(window);
  return w ? static_cast<std::uintptr_t>(w->xid) : 0;
}

unsigned nativeVisual(NativeWindow window) {
  X11Window* w = findWindow(window);
  Display* dpy = display();
  if (!w || !dpy) return 0;
  XWindowAttributes attributes{};
  ErrorTrap trap(dpy);
  if (!XGetWindowAttributes(dpy, w->xid, &attributes) || !trap.ok() || !attributes.visual) return 0;
  return static_cast<unsigned>(XVisualIDFromVisual(attributes.visual));
}

}  // namespace x11
