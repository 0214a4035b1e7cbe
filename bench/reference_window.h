// What the reference programs (floor, floor+scene) share: the command line,
// one undecorated full-screen window with the game's EGL configuration and
// OpenGL ES 1.1, and the 40 ms frame loop.
//
// The window is a Wayland toplevel, full screen, where WAYLAND_DISPLAY names
// a compositor (as the game chooses), else an X11 window the size of the
// screen on $DISPLAY. On Wayland the colour depth is the one the game takes
// there (the first configuration of at most 8 bits a channel), and a present
// does not wait for the compositor's frame callback (swap interval 0), as in
// the game.
//
// The loop follows a monotonic schedule (t0, t0 + 40 ms, ...): between frames
// the program sleeps in ppoll() on the display connection until the next
// deadline, so there is no busy loop and no drift, and a late frame skips the
// ticks it missed instead of making them up. The first frame is presented at
// once. It ends when the window is closed, after the given seconds, or with
// status 0 when the display connection is lost.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>
#include <X11/Xlib.h>

namespace reference {

struct WaylandWindow;

struct Surface {
  EGLDisplay egl = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  // The window's size in pixels; changes when the window is resized.
  int width = 0;
  int height = 0;
  // X11: the connection and window.
  Display* dpy = nullptr;
  ::Window window = 0;
  Colormap colormap = 0;
  Atom deleteWindow = 0;
  // Wayland: the connection and window, or null on X11.
  WaylandWindow* wayland = nullptr;
};

// Reads "--seconds N" (N > 0; 0 when absent means "until closed") and, when
// `resDir` is given, "--res DIR"; false on anything else.
bool parseArgs(int argc, char** argv, double& seconds, const char** resDir);

// Connects to the display, creates the window and makes its context current.
// On failure prints why (prefixed with `program`) and returns false.
bool open(const char* program, Surface& out);

// Every 40 ms: clear, drawFrame(data) when given, present. Returns when the
// window is closed or `seconds` (0: no limit) have passed.
void run(Surface& s, double seconds, void (*drawFrame)(void*), void* data);

void close(Surface& s);

// The game's configuration: 5-6-5 colour or more, 16-bit depth, a window surface.
extern const EGLint configAttributes[];
extern const EGLint contextAttributes[];

// Says on standard error that the display connection is gone, and ends with 0.
[[noreturn]] void connectionLost();
// The program's name, as given to open.
const char* name();

// The Wayland side (reference_wayland.cpp).
namespace wayland {
bool open(const char* program, Surface& s);
// Handles what arrived; false once the window was closed.
bool dispatch(Surface& s);
// Flushes requests and waits up to `ns` nanoseconds for events.
void wait(Surface& s, long long ns);
void close(Surface& s);
}  // namespace wayland

}  // namespace reference
