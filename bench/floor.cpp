// floor: the least a program shaped like the game can cost. One undecorated
// window the size of the screen, the game's EGL configuration and OpenGL ES
// 1.1, and every 40 ms a clear and a present; nothing else. bench/compare
// measures the game against it.
//
//   floor [--seconds N]
//
// Frames follow a monotonic schedule (reference_window.h): no busy loop, no
// drift, missed ticks skipped. The first frame is presented at once. It ends
// on WM_DELETE_WINDOW, after N seconds, or with status 0 when the display
// connection is lost.
#include <cstdio>

#include "reference_window.h"

int main(int argc, char** argv) {
  double seconds = 0;
  if (!reference::parseArgs(argc, argv, seconds, nullptr)) {
    std::fprintf(stderr, "usage: floor [--seconds N]   (N > 0)\n");
    return 2;
  }
  reference::Surface surface;
  if (!reference::open("floor", surface)) return 1;
  reference::run(surface, seconds, nullptr, nullptr);
  reference::close(surface);
  return 0;
}
