// The shell of the program: the one application object, start-up, the main
// window and its window procedure, the message loop and the teardown.
#pragma once

#include "gfx/gles_app.h"
#include "platform/win_user.h"

// The one application object, constructed before WinMain and never destroyed.
extern GlesApp app;

// Window title of the main window; the class name comes from string resource 2.
inline constexpr const WCHAR* mainWindowTitle = L"KwompGLES";

// The main window's two timers: the frame tick and the keep-awake tick.
inline constexpr UINT_PTR frameTimerId = 1;
inline constexpr UINT frameTimerMs = 40;
inline constexpr UINT_PTR keepAwakeTimerId = 2;
inline constexpr UINT keepAwakeTimerMs = 5000;

bool startInstance(HINSTANCE instance, int showCommand);
ATOM registerMainClass(HINSTANCE instance, LPCWSTR className);
// False only when the tilt sensor fails to open.
bool initGame(GlesApp& app, HWND window);
void shutDown(GlesApp& app);

// The window procedure of the main window. C linkage gives it a plain symbol
// name, so that a test build can wrap it at link time.
extern "C" LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
