// Other copies of the program over X11: finding another program's top-level
// window by class and title, the first-copy claim, and bringing a window to
// the front.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "core/backend.h"

namespace x11 {

// Another program's window of that class and title, or none; with the
// first-copy claim (see x11_copies.cpp).
NativeWindow findRunningCopy(const std::string& className, const std::string& title);
// Brings a window (another program's, or ours) to the front.
bool activate(NativeWindow window);
// Answers an event addressed to the window that holds this process's
// first-copy claims (a request for the claim's data is refused); false for
// any other event.
bool handleClaimEvent(Display* dpy, const XEvent& event);

}  // namespace x11
