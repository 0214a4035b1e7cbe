// The phone's notification LED devices, among which the phone counts its
// vibrator.
//
// What the program relies on from this: NLedGetDeviceInfo with
// NLED_COUNT_INFO_ID tells how many LED devices there are, and with
// NLED_SUPPORTS_INFO_ID (LedNum filled in) what one of them can do; the
// vibrator is the one whose lCycleAdjust is -1. NLedSetDevice with
// NLED_SETTINGS_INFO_ID and the vibrator's LedNum sets its state: OffOnBlink
// 1 (on) or 2 (blink) gives one short, light bump in the hand, which ends by
// itself; 0 (off) is accepted and changes nothing. Neither call blocks: the
// bump is handed over and played elsewhere, and where the machine has no
// vibrator (or the desktop no feedback service) it is silently not felt.
#pragma once

#include "platform/win_types.h"

constexpr UINT NLED_COUNT_INFO_ID = 0;
constexpr UINT NLED_SUPPORTS_INFO_ID = 1;
constexpr UINT NLED_SETTINGS_INFO_ID = 2;

// OffOnBlink of NLED_SETTINGS_INFO.
constexpr INT NLED_OFF = 0;
constexpr INT NLED_ON = 1;
constexpr INT NLED_BLINK = 2;

struct NLED_COUNT_INFO {
  UINT cLeds;
};

struct NLED_SUPPORTS_INFO {
  UINT LedNum;
  LONG lCycleAdjust;  // -1: the device is a vibrator
  BOOL fAdjustTotalCycleTime;
  BOOL fAdjustOnTime;
  BOOL fAdjustOffTime;
  BOOL fMetaCycleOn;
  BOOL fMetaCycleOff;
};

struct NLED_SETTINGS_INFO {
  UINT LedNum;
  INT OffOnBlink;
  LONG TotalCycleTime;
  LONG OnTime;
  LONG OffTime;
  INT MetaCycleOn;
  INT MetaCycleOff;
};

BOOL NLedGetDeviceInfo(UINT infoId, void* output);
BOOL NLedSetDevice(UINT deviceId, void* input);
