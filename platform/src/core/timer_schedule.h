// The timers' schedule: pure functions of the timers and the time `now`
// (monotonic nanoseconds), so the rules can be checked without a clock.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win_user.h"

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  TIMERPROC proc;
  std::int64_t periodNs;
  std::int64_t nextDueNs;
};

// The period a SetTimer elapse gives: periods below 10 ms are raised to
// 10 ms, as on the desktop systems.
std::int64_t timerPeriodNs(UINT elapseMs);
// The timer due first, if any is due at `now`.
Timer* dueTimer(std::vector<Timer>& timers, std::int64_t now);
// Moves a timer past `now` on its own schedule: ticks missed while the
// thread was busy are dropped, and the phase never drifts.
void advanceTimer(Timer& timer, std::int64_t now);
// When the next timer is due; INT64_MAX when there is none.
std::int64_t nextTimerDue(const std::vector<Timer>& timers);
