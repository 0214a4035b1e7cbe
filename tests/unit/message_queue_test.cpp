// The message queue's rules, without a display: order of posted messages,
// quit, and the timer schedule (one pending tick, none made up, no drift),
// the schedule worked through at chosen times rather than on the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/src/core/timer_schedule.h"
#include "platform/win_base.h"
#include "platform/win_user.h"

namespace {

constexpr std::int64_t nsPerMs = 1000000;

class MessageQueue : public testing::Test {
 protected:
  static void SetUpTestSuite() { unsetenv("DISPLAY"); }
};

TEST_F(MessageQueue, PostedMessagesComeInOrderThenQuitWithItsCode) {
  PostMessageW(nullptr, WM_USER + 1, 10, 0);
  PostMessageW(nullptr, WM_USER + 2, 20, 0);
  PostQuitMessage(7);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 2u);
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(MessageQueue, PostedMessagesGoBeforeDueTimers) {
  UINT_PTR id = SetTimer(nullptr, 0, 10, nullptr);
  Sleep(30);
  PostMessageW(nullptr, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, id);
  KillTimer(nullptr, id);
}

TEST_F(MessageQueue, KeyEventsWithoutAWindowGoNowhere) {
  keybd_event(0, 0, KEYEVENTF_SILENT, 0);
  PostQuitMessage(0);
  MSG msg;
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
}

TEST_F(MessageQueue, DispatchOfAThreadMessageOrUnknownWindowIsHarmless) {
  MSG msg{reinterpret_cast<HWND>(0x1234), WM_USER, 1, 2, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&msg), 0);
  EXPECT_EQ(DispatchMessageW(nullptr), 0);
  EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
}

// One timer set at time 0, and the times at which the message loop looks for
// a due timer: at each look a due timer ticks and moves on past that time.
struct ScheduleCase {
  const char* name;
  UINT elapseMs;
  std::vector<std::int64_t> looksMs;
  std::vector<std::int64_t> ticksMs;  // the looks that got a tick
  std::int64_t nextDueMs;             // when the next tick is due after the last look
};

void PrintTo(const ScheduleCase& c, std::ostream* out) { *out << c.name; }

// `count` looks, each `lateMs` after a tick of `periodMs` was due.
std::vector<std::int64_t> looksLateEachPeriod(std::int64_t periodMs, std::int64_t lateMs, int count) {
  std::vector<std::int64_t> looks;
  for (int i = 1; i <= count; ++i) looks.push_back(i * periodMs + lateMs);
  return looks;
}

class TimerSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(TimerSchedule, TicksAtTheLooksTheTableSays) {
  const ScheduleCase& c = GetParam();
  const std::int64_t period = timerPeriodNs(c.elapseMs);
  std::vector<Timer> timers{Timer{nullptr, 1, nullptr, period, period}};
  std::vector<std::int64_t> ticks;
  for (std::int64_t look : c.looksMs) {
    if (Timer* due = dueTimer(timers, look * nsPerMs)) {
      ticks.push_back(look);
      advanceTimer(*due, look * nsPerMs);
    }
  }
  EXPECT_EQ(ticks, c.ticksMs);
  EXPECT_EQ(nextTimerDue(timers), c.nextDueMs * nsPerMs);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, TimerSchedule,
    testing::Values(
        ScheduleCase{"OnTimeLooksTickEveryPeriod", 40, {40, 80, 120}, {40, 80, 120}, 160},
        ScheduleCase{"EarlyLooksGetNothing", 40, {0, 39}, {}, 40},
        // Busy for more than three periods: one tick, and the next keeps the
        // phase of SetTimer (160 ms, not 130 + 40).
        ScheduleCase{"MissedTicksAreDroppedAndThePhaseKept", 40, {130, 130, 159, 160}, {130, 160}, 200},
        ScheduleCase{"LateByWholePeriodsTicksOnce", 40, {120, 120, 159}, {120}, 160},
        // 25 ticks of 20 ms, each taken 7 ms late: the 25th is still due at
        // 500 ms, the next at 520.
        ScheduleCase{"TicksDoNotDriftOverManyPeriods", 20, looksLateEachPeriod(20, 7, 25),
                     looksLateEachPeriod(20, 7, 25), 520},
        ScheduleCase{"ElapsesBelowTenMsAreRaisedToTen", 1, {5, 10, 20}, {10, 20}, 30},
        ScheduleCase{"ElapseZeroIsTenMs", 0, {9, 10}, {10}, 20}),
    [](const testing::TestParamInfo<ScheduleCase>& c) { return std::string(c.param.name); });

// Of two due timers the one due first ticks first; the loop waits until the
// earliest next tick, and without timers for ever.
TEST(TimerOrder, TheTimerDueFirstTicksFirstAndTheWaitEndsAtTheEarliestDue) {
  std::vector<Timer> timers{Timer{nullptr, 1, nullptr, 40 * nsPerMs, 40 * nsPerMs},
                            Timer{nullptr, 2, nullptr, 25 * nsPerMs, 25 * nsPerMs}};
  EXPECT_EQ(nextTimerDue(timers), 25 * nsPerMs);
  EXPECT_EQ(dueTimer(timers, 24 * nsPerMs), nullptr);
  std::vector<UINT_PTR> order;
  while (Timer* due = dueTimer(timers, 50 * nsPerMs)) {
    order.push_back(due->id);
    advanceTimer(*due, 50 * nsPerMs);
  }
  EXPECT_EQ(order, (std::vector<UINT_PTR>{2, 1}));
  EXPECT_EQ(nextTimerDue(timers), 75 * nsPerMs);
  EXPECT_EQ(nextTimerDue({}), INT64_MAX);
}

}  // namespace
