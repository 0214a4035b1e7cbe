// The X11 side of EGL: the platform and the native display, a window's
// native window and visual.
#pragma once

#include <cstdint>

#include "core/backend.h"

namespace x11 {

unsigned eglPlatform();
void* eglNativeDisplay();
// The address of the window's id (eglCreatePlatformWindowSurface), and the
// id itself (eglCreateWindowSurface).
void* eglPlatformWindow(NativeWindow window);
std::uintptr_t eglNativeWindow(NativeWindow window);
unsigned nativeVisual(NativeWindow window);

}  // namespace x11
