// The monotonic clock that timers, message times and sleeps use.
#pragma once

#include <time.h>

#include <cstdint>

inline std::int64_t monotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
