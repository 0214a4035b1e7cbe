// The message queue's rules, without a display: order of posted messages,
// quit, and the timer schedule (one pending tick, none made up, no drift).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/win_base.h"
#include "platform/win_user.h"

namespace {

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

TEST_F(MessageQueue, MissedTicksAreDroppedAndThePhaseKept) {
  UINT_PTR id = SetTimer(nullptr, 0, 40, nullptr);
  DWORD start = GetTickCount();
  // Busy for more than three periods: only one tick is pending afterwards.
  Sleep(130);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  ASSERT_EQ(msg.message, WM_TIMER);
  PostMessageW(nullptr, WM_USER, 0, 0);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER) << "a second tick was made up for the missed ones";
  // The next tick keeps the schedule fixed at SetTimer: at 160 ms, not 130 + 40.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  ASSERT_EQ(msg.message, WM_TIMER);
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 159u);
  EXPECT_LT(elapsed, 169u + 40u);
  KillTimer(nullptr, id);
}

TEST_F(MessageQueue, TicksDoNotDriftOverManyPeriods) {
  UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
  DWORD start = GetTickCount();
  MSG msg;
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    ASSERT_EQ(msg.message, WM_TIMER);
  }
  // 25 ticks of 20 ms end at 500 ms; work done per tick must not add up.
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 499u);
  EXPECT_LT(elapsed, 500u + 60u);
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

}  // namespace
