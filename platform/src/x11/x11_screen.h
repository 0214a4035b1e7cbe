// The screen as the program measures it over X11: the primary monitor
// (RandR), the pointer relative to its corner, and the screen's depth.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

struct MonitorRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The primary monitor, measured afresh.
MonitorRect measurePrimaryMonitor(Display* dpy);

// The primary monitor's size in pixels (0 x 0 without a connection).
void screenSize(int* width, int* height);
// The pointer with the primary monitor's corner at (0, 0); false when it is
// on another X screen.
bool pointerPosition(int* x, int* y);
// Bits per pixel of the screen, 0 without a connection.
int screenDepth();

}  // namespace x11
