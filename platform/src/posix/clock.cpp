// The monotonic clock and the waits measured by it.
#include "clock.h"

#include <algorithm>

namespace {
constexpr std::int64_t nsPerSecond = 1'000'000'000;
}  // namespace

std::int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * nsPerSecond + now.tv_nsec;
}

timespec timespecOfNs(std::int64_t spanNs) {
  const std::int64_t span = std::max<std::int64_t>(spanNs, 0);
  // 1,500,000,000 becomes 1 s and 500,000,000 ns; the remainder stays below a second, as ppoll
  // requires.
  return timespec{static_cast<time_t>(span / nsPerSecond), static_cast<long>(span % nsPerSecond)};
}

int pollUntil(pollfd* fds, std::size_t count, std::int64_t deadlineNs) {
  if (deadlineNs == INT64_MAX) return ppoll(fds, count, nullptr, nullptr);
  // Measured afresh on each call, so repeating an interrupted wait with the same deadline waits
  // only for the rest.
  const timespec left = timespecOfNs(deadlineNs - monotonicNs());
  return ppoll(fds, count, &left, nullptr);
}
