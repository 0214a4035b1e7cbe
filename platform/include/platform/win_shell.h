// The phone shell's services, as a desktop provides them.
//
// What the program relies on from this: SHFullScreen with SHFS_HIDETASKBAR
// makes the window cover the whole screen above every panel; the activation
// and setting-change handlers keep their state in the caller's
// SHACTIVATEINFO; SHIdleTimerReset resets the shell's idle timer.
#pragma once

#include "platform/win_types.h"

constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
constexpr DWORD SHFS_HIDESTARTICON = 0x0020;

struct SHACTIVATEINFO {
  DWORD cbSize;
  HWND hwndLastFocus;
  UINT fSipUp : 1;
  UINT fSipOnDeactivation : 1;
  UINT fActive : 1;
  UINT fReserved : 29;
};

BOOL SHInitExtraControls();
BOOL SHFullScreen(HWND hwnd, DWORD state);
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);
// The shell's idle-timer reset (its export 2006).
void SHIdleTimerReset();
