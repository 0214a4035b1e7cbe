// The screen's metrics and the pointer as the platform gives them, on the
// gl tier's Xvfb: the primary monitor's size, and the pointer measured from
// that monitor's top-left corner.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "moved_monitor.h"

namespace {

using gltest::MovedMonitor;
using harness::movePointer;

TEST(ScreenMetrics, ThePointerIsMeasuredFromThePrimaryMonitorsCorner) {
  harness::XServer& server = gltest::server();
  Display* dpy = server.display();
  POINT point{};
  ASSERT_TRUE(movePointer(dpy, 10, 20));
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 10);
  EXPECT_EQ(point.y, 20);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
  EXPECT_FALSE(GetCursorPos(nullptr));

  // A monitor that does not start at the screen's corner.
  MovedMonitor moved(dpy, 100, 200, 240, 320);
  ASSERT_TRUE(moved.set());
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  ASSERT_TRUE(movePointer(dpy, 100 + 120, 200 + 160));
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 120) << "the monitor's centre";
  EXPECT_EQ(point.y, 160);
  // The server keeps the pointer on the monitor: the screen's corner is
  // the monitor's.
  ASSERT_TRUE(movePointer(dpy, 0, 0));
  ASSERT_TRUE(GetCursorPos(&point));
  EXPECT_EQ(point.x, 0);
  EXPECT_EQ(point.y, 0);
}

}  // namespace
