// For tests that include X11 headers themselves: waiting for an event on a
// window of the test's own. Include it after GoogleTest (harness.h first).
#pragma once

#include "harness/harness.h"

#include <X11/Xlib.h>

#include <optional>

namespace harness {

// The next event of `type` for the window, waiting up to `timeout`.
inline std::optional<XEvent> nextEvent(Display* dpy, ::Window window, int type,
                                       Millis timeout = 5000ms) {
  XEvent event;
  if (waitUntil([&] { return XCheckTypedWindowEvent(dpy, window, type, &event) == True; },
                timeout, 5ms))
    return event;
  return std::nullopt;
}

}  // namespace harness
