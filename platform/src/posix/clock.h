// The monotonic clock that timers, message times, sleeps and the waits of
// the display backends use, and the waits that a deadline on it ends.
#pragma once

#include <poll.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t monotonicNs();

// A span of nanoseconds as a timespec; a negative span is none.
timespec timespecOfNs(std::int64_t spanNs);

// ppoll() on the descriptors until one is ready, a signal interrupts it, or
// the deadline (monotonic nanoseconds; INT64_MAX: none) has passed; a
// deadline already past polls once without waiting. Returns what ppoll
// returns.
int pollUntil(pollfd* fds, std::size_t count, std::int64_t deadlineNs);
