// The display's connection hanging up: the session the program belonged to
// is over, and the program ends with status 0 at once.
#pragma once

// Whether a poll() result on a connection says that it is gone: hung up,
// failed, or no longer an open descriptor.
bool hungUp(short revents);

// Starts a thread that sleeps until the connection on `fd` is gone and then
// ends the process with status 0 (_exit: no teardown talks to the dead
// server).
// NOTE: the GL driver writes frames on the display's connection from inside
// eglSwapBuffers and, once the server is gone, can spin there instead of
// failing (on X11 it splits a frame by a maximum request length that then
// reads as 0), so the program would never notice the hang-up itself. Asking
// poll() for no events reports only hang-ups and errors, so the thread never
// wakes otherwise.
void exitWhenHungUp(int fd);
