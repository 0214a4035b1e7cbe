// What the reference programs (floor, floor+scene) share: the command line,
// one undecorated window the size of the screen with the game's EGL
// configuration and OpenGL ES 1.1, and the 40 ms frame loop.
//
// The loop follows a monotonic schedule (t0, t0 + 40 ms, ...): between frames
// the program sleeps in ppoll() on the X connection until the next deadline,
// so there is no busy loop and no drift, and a late frame skips the ticks it
// missed instead of making them up. The first frame is presented at once. It
// ends on WM_DELETE_WINDOW, after the given seconds, or with status 0 when
// the display connection is lost.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <X11/Xlib.h>

namespace reference {

struct Surface {
  Display* dpy = nullptr;
  EGLDisplay egl = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  ::Window window = 0;
  Colormap colormap = 0;
  Atom deleteWindow = 0;
  int width = 0;
  int height = 0;
};

// Reads "--seconds N" (N > 0; 0 when absent means "until closed") and, when
// `resDir` is given, "--res DIR"; false on anything else.
bool parseArgs(int argc, char** argv, double& seconds, const char** resDir);

// Connects to $DISPLAY, creates the window and makes its context current.
// On failure prints why (prefixed with `program`) and returns false.
bool open(const char* program, Surface& out);

// Every 40 ms: clear, drawFrame(data) when given, present. Returns when the
// window is closed or `seconds` (0: no limit) have passed.
void run(Surface& s, double seconds, void (*drawFrame)(void*), void* data);

void close(Surface& s);

}  // namespace reference
