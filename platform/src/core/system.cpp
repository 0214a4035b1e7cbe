// Time, idle-timer resets and the shell services that a desktop answers by
// itself.
#include "backend_choice.h"
#include "platform/win_base.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"
#include "posix/clock.h"
#include "session/idle_inhibit.h"
#include "windows.h"

namespace {

// Keep-awake follows the main window's activation: a game in the background
// must let the desktop blank and lock. The window counts as active until the
// shell is first told otherwise (a display without focus events never tells).
bool windowActive = true;
// Whether the program has asked to be kept awake yet (its first idle-timer
// reset): only then does an activation take the holds again.
bool keepingAwake = false;

// Resets the display's idle timer and holds the display's and the session
// bus's inhibitions for `window`.
void holdAwake(HWND window) {
  const Backend* b = backend();
  if (b) b->resetIdle();
  // The desktop's own idle watch (a Wayland compositor, GNOME, KDE) never
  // sees the X server's reset; it honours an inhibition on the session bus.
  const WindowRecord* record = findWindowRecord(window);
  holdIdleInhibition(b && record ? b->portalWindowId(record->native) : std::string());
}

void letSleep() {
  if (const Backend* b = backend()) b->releaseIdle();
  releaseIdleInhibition();
}
}  // namespace

DWORD GetTickCount() { return static_cast<DWORD>(monotonicNs() / 1000000); }

void SystemIdleTimerReset() {
  if (!windowActive) return;
  keepingAwake = true;
  holdAwake(keyboardTargetWindow());
}

void SHIdleTimerReset() { SystemIdleTimerReset(); }

BOOL SHInitExtraControls() { return TRUE; }

BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD) {
  const bool active = LOWORD(wParam) != WA_INACTIVE;
  // The holds go with the activation, given back at once and taken again at
  // once, not at the next idle-timer reset.
  if (active != windowActive) {
    windowActive = active;
    if (!active)
      letSleep();
    else if (keepingAwake)
      holdAwake(window);
  }
  if (!info) return FALSE;
  // A desktop has no input panel to bring back; only the activation is kept.
  info->fActive = active ? 1u : 0u;
  return TRUE;
}

BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO* info) { return info ? TRUE : FALSE; }
