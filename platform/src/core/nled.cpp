// The notification LED devices: one, the vibrator, which the desktop's
// feedback service drives (session/haptics.h).
#include "platform/win_nled.h"

#include "backend_choice.h"
#include "session/haptics.h"
#include "text.h"
#include "windows.h"

namespace {

constexpr UINT ledCount = 1;
constexpr UINT vibratorLed = 0;

// The name the program is known by to the desktop: its main window's.
std::string feedbackAppId() {
  const WindowRecord* window = findWindowRecord(keyboardTargetWindow());
  const std::string className = window && window->windowClass ? toUtf8(window->windowClass->name) : std::string();
  return applicationId(className);
}

}  // namespace

BOOL NLedGetDeviceInfo(UINT infoId, void* output) {
  if (!output) return FALSE;
  switch (infoId) {
    case NLED_COUNT_INFO_ID:
      static_cast<NLED_COUNT_INFO*>(output)->cLeds = ledCount;
      return TRUE;
    case NLED_SUPPORTS_INFO_ID: {
      auto* supports = static_cast<NLED_SUPPORTS_INFO*>(output);
      if (supports->LedNum != vibratorLed) return FALSE;
      // A vibrator has no cycle to adjust: it is on or off.
      *supports = NLED_SUPPORTS_INFO{vibratorLed, -1, FALSE, FALSE, FALSE, FALSE, FALSE};
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL NLedSetDevice(UINT deviceId, void* input) {
  if (deviceId != NLED_SETTINGS_INFO_ID || !input) return FALSE;
  const auto& settings = *static_cast<const NLED_SETTINGS_INFO*>(input);
  if (settings.LedNum != vibratorLed) return FALSE;
  switch (settings.OffOnBlink) {
    case NLED_OFF:
      // A bump ends by itself.
      return TRUE;
    case NLED_ON:
    case NLED_BLINK:
      playHapticBump(feedbackAppId());
      return TRUE;
    default:
      return FALSE;
  }
}
