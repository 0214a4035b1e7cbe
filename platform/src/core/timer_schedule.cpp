// The timers' schedule.
#include "timer_schedule.h"

#include <algorithm>

// Widened before multiplying, as 5000 ms is already more nanoseconds than 32 bits hold. The
// minimum also keeps advanceTimer's divisor above zero.
std::int64_t timerPeriodNs(UINT elapseMs) { return static_cast<std::int64_t>(std::max(elapseMs, 10u)) * 1000000; }

Timer* dueTimer(std::vector<Timer>& all, std::int64_t now) {
  Timer* first = nullptr;
  for (Timer& t : all)
    if (t.nextDueNs <= now && (!first || t.nextDueNs < first->nextDueNs)) first = &t;
  return first;
}

void advanceTimer(Timer& t, std::int64_t now) {
  // Expects a timer that is due. Due at 100 with period 10 and now 125, two ticks are missed and
  // the next is 130.
  std::int64_t missed = (now - t.nextDueNs) / t.periodNs;
  t.nextDueNs += (missed + 1) * t.periodNs;
}

std::int64_t nextTimerDue(const std::vector<Timer>& all) {
  std::int64_t next = INT64_MAX;
  for (const Timer& t : all) next = std::min(next, t.nextDueNs);
  return next;
}
