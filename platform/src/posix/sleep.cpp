// The blocking sleep, in a source of its own: a program that links the
// platform library and defines Sleep itself (a test driver that records the
// waits instead of taking them) gets its own definition without a clash.
#include <time.h>

#include <cerrno>

#include "clock.h"
#include "platform/win_base.h"

void Sleep(DWORD milliseconds) {
  timespec left = timespecOfNs(static_cast<std::int64_t>(milliseconds) * 1'000'000);
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}
