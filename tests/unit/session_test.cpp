// The session services as the platform offers them to the program: the
// notification LED devices (one, the vibrator: the device without a cycle
// to adjust) and the requests they refuse; and the X window an idle
// inhibition names. The bump itself, played by the desktop's feedback
// service, is the e2e tier's (haptics_test.cpp).
#include <gtest/gtest.h>

#include "platform/src/session/idle_inhibit.h"
#include "platform/win_nled.h"

namespace {

TEST(NotificationLeds, OneDeviceTheVibrator) {
  NLED_COUNT_INFO count{};
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count));
  EXPECT_EQ(count.cLeds, 1u);

  NLED_SUPPORTS_INFO supports{};
  supports.LedNum = 0;
  ASSERT_TRUE(NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports));
  EXPECT_EQ(supports.LedNum, 0u);
  EXPECT_EQ(supports.lCycleAdjust, -1);
  EXPECT_FALSE(supports.fAdjustOnTime || supports.fAdjustOffTime || supports.fAdjustTotalCycleTime);

  supports.LedNum = 1;
  EXPECT_FALSE(NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports));
  EXPECT_FALSE(NLedGetDeviceInfo(NLED_SETTINGS_INFO_ID, &supports));
  EXPECT_FALSE(NLedGetDeviceInfo(NLED_COUNT_INFO_ID, nullptr));
}

TEST(NotificationLeds, SettingsForAnotherLedOrAnUnknownStateAreRefused) {
  struct Case {
    UINT id;
    UINT led;
    INT state;
    BOOL accepted;
  };
  // "On" and "blink" play a bump through the session bus: the e2e tier's.
  const Case cases[] = {
      {NLED_SETTINGS_INFO_ID, 0, NLED_OFF, TRUE},  // a bump ends by itself
      {NLED_SETTINGS_INFO_ID, 1, NLED_ON, FALSE},
      {NLED_SETTINGS_INFO_ID, 0, 3, FALSE},
      {NLED_SETTINGS_INFO_ID, 0, -1, FALSE},
      {NLED_SUPPORTS_INFO_ID, 0, NLED_ON, FALSE},
  };
  for (const Case& c : cases) {
    NLED_SETTINGS_INFO settings{};
    settings.LedNum = c.led;
    settings.OffOnBlink = c.state;
    EXPECT_EQ(NLedSetDevice(c.id, &settings), c.accepted) << "id " << c.id << ", LED " << c.led << ", state " << c.state;
  }
  EXPECT_FALSE(NLedSetDevice(NLED_SETTINGS_INFO_ID, nullptr));
}

// GNOME's session manager takes the X window an inhibition is for as a
// number; the portal's identifier of the window is where it comes from.
TEST(IdleInhibitionWindow, TheX11WindowOfAPortalIdentifier) {
  struct Case {
    const char* id;
    unsigned long window;
  };
  const Case cases[] = {
      {"x11:1a00002", 0x1a00002}, {"x11:A", 0xa},    {"x11:", 0},  {"x11:12zz", 0},
      {"wayland:abc", 0},         {"", 0},           {"x11", 0},   {"X11:10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(x11WindowOf(c.id), c.window) << c.id;
}

}  // namespace
