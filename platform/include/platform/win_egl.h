// What EGL needs to know about the native display and windows, beyond the
// Windows CE calls (GetWindowDC gives the native display).
//
// What the program relies on from this:
// - GetWindowDCPlatform names the EGL platform of the native display that a
//   device context of GetWindowDC stands for, as EGL's own platform enum
//   (EGL_PLATFORM_X11_KHR, 0x31D5, on X11), so that the display can be asked
//   for with eglGetPlatformDisplay instead of letting EGL guess the platform
//   from the pointer (EGL_PLATFORM in the environment can make it guess
//   wrong). 0 when the device context is not one of ours.
// - GetWindowPlatformWindow gives what eglCreatePlatformWindowSurface takes
//   as the native window of one of our windows: on X11 the address of the
//   window's id. It stays valid as long as the window. Null for a handle that
//   is not one of our windows.
// - GetWindowNativeWindow gives what eglCreateWindowSurface takes as the
//   native window (EGLNativeWindowType): on X11 the window's id itself. 0
//   for a handle that is not one of our windows. (A window handle is no
//   native window: the handles are the platform's own numbers.)
// - GetWindowNativeVisual gives the native visual id that an EGL config must
//   have (EGL_NATIVE_VISUAL_ID) to draw into the window: the window's X visual.
//   0 when the platform has no visuals and any window config serves, or the
//   handle is not one of our windows.
// No EGL, X11 or Wayland type appears here; the values are plain integers
// and pointers.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

unsigned GetWindowDCPlatform(HDC dc);
void* GetWindowPlatformWindow(HWND hwnd);
std::uintptr_t GetWindowNativeWindow(HWND hwnd);
unsigned GetWindowNativeVisual(HWND hwnd);
