// The application object and the shell of the program: start-up, the main
// window and its window procedure, the message loop and the teardown.
#pragma once

#include <EGL/egl.h>

#include "platform/win_user.h"

// The one application object: the EGL handles of the main window and the
// flag that is set while the stylus or finger is on the screen.
struct GlesApp {
  EGLDisplay display = nullptr;
  EGLSurface surface = nullptr;
  EGLContext context = nullptr;
  bool pointerDown = false;
};

extern GlesApp app;

// Window title of the main window; the class name comes from string resource 2.
inline constexpr const WCHAR* mainWindowTitle = L"KwompGLES";

bool startInstance(HINSTANCE instance, int showCommand);
ATOM registerMainClass(HINSTANCE instance, LPCWSTR className);
// False only when the tilt sensor fails to open.
bool initGame(GlesApp& app, HWND window);
void shutDown(GlesApp& app);

// The window procedure of the main window.
LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
