// Process, module, library and time services.
//
// What the program relies on from this:
// - The program defines WinMain; the platform's main calls it with the
//   program's own module and SW_SHOW and returns its result as the exit status.
// - GetModuleHandleW(nullptr) is the program's own module, owner of its resources.
// - LoadLibraryW("NAME.dll") loads NAME.so from the program's own directory,
//   else from the system library path, never from the current directory.
// - Sleep blocks the calling thread for at least the given time.
#pragma once

#include "platform/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

HMODULE GetModuleHandleW(LPCWSTR moduleName);
HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName);
BOOL FreeLibrary(HMODULE module);

void Sleep(DWORD milliseconds);
// Milliseconds on a monotonic clock.
DWORD GetTickCount();
// Keeps the machine from going idle: resets the display's screen saver.
void SystemIdleTimerReset();
