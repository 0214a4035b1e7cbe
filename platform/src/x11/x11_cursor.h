// The invisible pointer of a window whose class has no cursor.
#pragma once

#include <X11/Xlib.h>

namespace x11 {

// A cursor with no pixel to show (one pixel, masked out), made once per
// connection.
Cursor invisibleCursor(Display* dpy);

}  // namespace x11
