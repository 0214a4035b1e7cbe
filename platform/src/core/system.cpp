// Time, the program's module, idle-timer resets and the shell services that
// a desktop answers by itself.
#include "posix/clock.h"
#include "session/idle_inhibit.h"
#include "platform/win_base.h"
#include "platform/win_shell.h"
#include "window_internal.h"

namespace {
// The program's own module handle: any distinct non-null value serves, as
// only the platform looks behind it.
int programModule;
}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  return moduleName ? nullptr : reinterpret_cast<HMODULE>(&programModule);
}

DWORD GetTickCount() { return static_cast<DWORD>(monotonicNs() / 1000000); }

void SystemIdleTimerReset() {
  const Backend* b = backend();
  if (b) b->resetIdle();
  // The desktop's own idle watch (a Wayland compositor, GNOME, KDE) never
  // sees the X server's reset; it honours an inhibition on the session bus,
  // held from the first reset on for as long as the program runs.
  HWND window = keyboardTargetWindow();
  holdIdleInhibition(b && window ? b->portalWindowId(window) : std::string());
}

void SHIdleTimerReset() { SystemIdleTimerReset(); }

BOOL SHInitExtraControls() { return TRUE; }

BOOL SHHandleWMActivate(HWND, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD) {
  if (!info) return FALSE;
  // A desktop has no input panel to bring back; only the activation is kept.
  info->fActive = (wParam & 0xFFFF) != 0 ? 1u : 0u;
  return TRUE;
}

BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO* info) { return info ? TRUE : FALSE; }
