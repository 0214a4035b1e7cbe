#include "game/vibrator.h"

#include "platform/win_nled.h"

namespace {

// The vibrator's LED number, -1 when the phone has none: it is the LED
// device without a cycle to adjust.
int findVibrator() {
  NLED_COUNT_INFO count{};
  if (!NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count)) return -1;
  for (UINT led = 0; led < count.cLeds; ++led) {
    NLED_SUPPORTS_INFO supports{};
    supports.LedNum = led;
    if (NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports) && supports.lCycleAdjust == -1)
      return static_cast<int>(led);
  }
  return -1;
}

}  // namespace

void bumpVibrator() {
  static const int vibrator = findVibrator();
  if (vibrator < 0) return;
  NLED_SETTINGS_INFO settings{};
  settings.LedNum = static_cast<UINT>(vibrator);
  settings.OffOnBlink = NLED_ON;
  NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings);
}
