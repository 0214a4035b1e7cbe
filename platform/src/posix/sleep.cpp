// The blocking sleep, in a source of its own: a program that links the
// platform library and defines Sleep itself (a test driver that records the
// waits instead of taking them) gets its own definition without a clash.
#include <time.h>

#include <cerrno>

#include "platform/win_base.h"

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}
