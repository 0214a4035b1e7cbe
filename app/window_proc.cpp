// The main window's procedure: the one place where the outside world
// reaches the game.
#include <cstring>

#include "app/gles_app.h"
#include "game/frame.h"
#include "game/input.h"
#include "gfx/context.h"
#include "platform/win_base.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"

namespace {

// The shell's activation record, kept for the shell's own handlers.
SHACTIVATEINFO activationInfo;

// Keeps the device's idle timers from running out: the system's, a key
// press of no key (which the key handler ignores), and the shell's.
void keepAwake() {
  SystemIdleTimerReset();
  keybd_event(0, 0, KEYEVENTF_SILENT, 0);
  keybd_event(0, 0, KEYEVENTF_SILENT | KEYEVENTF_KEYUP, 0);
  SHIdleTimerReset();
}

// Whether the window is in the background: not the active window, so its
// timers are stopped.
bool inBackground = false;

// Another window has the keyboard or this one cannot be seen: the game
// pauses, and neither frames nor keep-awake ticks run until it is active
// again. One paint shows the paused picture where the window can still be
// seen (a hidden window is painted when it is seen again), and so does
// every paint the display asks for meanwhile.
void enterBackground(HWND window) {
  onWindowInactive(app);
  if (inBackground) return;
  inBackground = true;
  KillTimer(window, frameTimerId);
  KillTimer(window, keepAwakeTimerId);
  InvalidateRect(window, nullptr, FALSE);
}

// Active again: the timers run again, the device is kept awake from now on,
// and the window is painted at once.
void leaveBackground(HWND window) {
  if (!inBackground) return;
  inBackground = false;
  SetTimer(window, frameTimerId, frameTimerMs, nullptr);
  SetTimer(window, keepAwakeTimerId, keepAwakeTimerMs, nullptr);
  keepAwake();
  InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      std::memset(&activationInfo, 0, sizeof activationInfo);
      activationInfo.cbSize = sizeof activationInfo;
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
      SHHandleWMActivate(window, wParam, lParam, &activationInfo, 0);
      if (LOWORD(wParam) == WA_INACTIVE)
        enterBackground(window);
      else
        leaveBackground(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      if (!app.pointerDown) renderFrame(app);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(window, wParam, lParam, &activationInfo);
      return 0;
    case WM_WINDOWPOSCHANGED:
      updateViewport(app, window);
      return 0;
    case WM_KEYDOWN:
      onKeyDown(app, static_cast<unsigned>(wParam));
      return 0;
    case WM_COMMAND:
      return 0;
    case WM_TIMER:
      if (wParam == keepAwakeTimerId) keepAwake();
      if (!app.pointerDown) renderFrame(app);
      return 0;
    case WM_LBUTTONDOWN:
      onPointerDown(app, LOWORD(static_cast<std::uintptr_t>(lParam)),
                    HIWORD(static_cast<std::uintptr_t>(lParam)));
      return 0;
    case WM_LBUTTONUP: {
      // The pause screen's rows follow the picture, which fills only part of a tall window.
      RECT rect{};
      GetWindowRect(window, &rect);
      onPointerUp(app, LOWORD(static_cast<std::uintptr_t>(lParam)),
                  pictureRow(HIWORD(static_cast<std::uintptr_t>(lParam)), rect.right - rect.left,
                             rect.bottom - rect.top));
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
