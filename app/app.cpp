// Start-up, the message loop and the teardown of the program.
#include <EGL/egl.h>

#include <new>

#include "app/gles_app.h"
#include "game/playfield.h"
#include "game/tilt.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "platform/win_base.h"
#include "platform/win_shell.h"
#include "platform/win_user.h"
#include "res/resource_ids.h"

GlesApp app;

namespace {

constexpr int classNameChars = 100;

constexpr DWORD fullScreenFlags = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON;

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  if (!startInstance(instance, showCommand)) return 0;

  HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(acceleratorTableId));
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  shutDown(app);
  return static_cast<int>(msg.wParam);
}

bool startInstance(HINSTANCE instance, int showCommand) {
  SHInitExtraControls();

  WCHAR className[classNameChars];
  LoadStringW(instance, classNameStringId, className, classNameChars);

  // One copy only: a second start brings the running one forward and ends.
  if (HWND running = FindWindowW(className, mainWindowTitle)) {
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
    return false;
  }

  if (!registerMainClass(instance, className)) return false;

  int height = GetSystemMetrics(SM_CYSCREEN);
  int width = GetSystemMetrics(SM_CXSCREEN);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, className, mainWindowTitle, WS_POPUP | WS_VISIBLE, 0, 0,
                                width, height, nullptr, nullptr, instance, nullptr);
  if (!window) return false;

  // A game that cannot draw ends here, with status 0, rather than showing a
  // black full-screen window; createContext has said on standard error why.
  if (!createContext(app, window)) {
    releaseContext(app);
    DestroyWindow(window);
    return false;
  }
  // Without the sensor there is no game: its message has been shown, and
  // the program ends here with status 0.
  if (!initGame(app, window)) return false;

  SetTimer(window, frameTimerId, frameTimerMs, nullptr);
  SetTimer(window, keepAwakeTimerId, keepAwakeTimerMs, nullptr);

  SHFullScreen(window, fullScreenFlags);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  return true;
}

ATOM registerMainClass(HINSTANCE instance, LPCWSTR className) {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(mainIconId));
  wc.hCursor = nullptr;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = className;
  return RegisterClassW(&wc);
}

bool initGame(GlesApp& gles, HWND window) {
  if (!openTiltSensor()) return false;
  resetPlayfield();
  loadTextures();
  // The one font; the pointer stays null if it cannot be allocated.
  textFont = new (std::nothrow) BitmapFont(TextureSet[2], 15, 15);
  initGlState();
  updateViewport(gles, window);
  return true;
}

void shutDown(GlesApp& gles) {
  delete textFont;
  textFont = nullptr;
  releaseContext(gles);
  closeTiltSensor();
}
