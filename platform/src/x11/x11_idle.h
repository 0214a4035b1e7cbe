// Keep-awake on an X display: the server's screen saver and xscreensaver.
#pragma once

namespace x11 {

// Resets the server's idle timer and tells a running xscreensaver that the
// user is active (unless it has locked the screen).
void resetIdle();
// Gives back what resetIdle holds: nothing, on X11.
void releaseIdle();

}  // namespace x11
