// Windows, messages, timers, painting, keyboard and the user-interface resources.
//
// What the program relies on from this:
// - One thread owns every window and the one message queue. GetMessageW
//   blocks (no busy loop) until a message is there and returns, in this
//   order of priority: posted messages, then input from the display, then
//   WM_PAINT for a window with a non-empty update region, then WM_TIMER for
//   a timer that is due. It returns 0 once WM_QUIT is taken.
// - SetTimer ticks on a monotonic schedule fixed when the timer is set: at
//   most one WM_TIMER per timer is pending, missed ticks are not made up,
//   and the ticks do not drift.
// - CreateWindowExW sends WM_CREATE (and the first WM_WINDOWPOSCHANGED) to
//   the window procedure before it returns. A new window's update region is
//   the whole window; UpdateWindow sends WM_PAINT at once when it is not
//   empty; BeginPaint empties it.
// - Pointer messages carry x in the low 16 bits of lParam and y in the high
//   16 bits, in window pixels.
// - A close request from the desktop arrives as WM_CLOSE; DefWindowProcW
//   destroys the window, which sends WM_DESTROY.
// - The window handle of a window is also its native window for EGL, and
//   GetWindowDC yields the native display for EGL (platform/win_egl.h says
//   which EGL platform it belongs to).
// - When the display goes away the session is over: the process ends with
//   status 0.
#pragma once

#include "platform/win_types.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Messages.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states (low word of wParam).
constexpr WORD WA_INACTIVE = 0;
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;

// Virtual-key codes.
constexpr BYTE VK_BACK = 0x08;
constexpr BYTE VK_TAB = 0x09;
constexpr BYTE VK_RETURN = 0x0D;
constexpr BYTE VK_SHIFT = 0x10;
constexpr BYTE VK_CONTROL = 0x11;
constexpr BYTE VK_MENU = 0x12;
constexpr BYTE VK_ESCAPE = 0x1B;
constexpr BYTE VK_SPACE = 0x20;
constexpr BYTE VK_LEFT = 0x25;
constexpr BYTE VK_UP = 0x26;
constexpr BYTE VK_RIGHT = 0x27;
constexpr BYTE VK_DOWN = 0x28;
constexpr BYTE VK_F1 = 0x70;
// Letters and digits are their upper-case ASCII codes ('A' = 0x41, '0' = 0x30).

// keybd_event flags.
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;
constexpr DWORD KEYEVENTF_SILENT = 0x0004;

// Class and window styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;

// ShowWindow's command.
constexpr int SW_SHOW = 5;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// GetStockObject.
constexpr int BLACK_BRUSH = 4;

// GetDeviceCaps.
constexpr int BITSPIXEL = 12;

// MessageBoxW.
constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_TOPMOST = 0x00040000u;
constexpr int IDOK = 1;

// Accelerator flags (ACCEL::fVirt).
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// Window classes and windows.
ATOM RegisterClassW(const WNDCLASSW* wc);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL DestroyWindow(HWND hwnd);
// Shows the window, whatever the command (the program only ever shows it);
// returns whether it was visible already.
BOOL ShowWindow(HWND hwnd, int cmdShow);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Finds a top-level window of any process whose class and title both match.
HWND FindWindowW(LPCWSTR className, LPCWSTR title);
// Bit 0 of the handle asks for the window's owned windows too; it is masked off.
BOOL SetForegroundWindow(HWND hwnd);
// The screen's metrics and the pointer are also exported by the program
// under these names (C linkage), so that a library it loads measures them
// as the program does. SM_CXSCREEN and SM_CYSCREEN: the primary monitor's
// size in pixels, 0 without a display.
extern "C" int GetSystemMetrics(int index);
// The pointer's position in pixels, with the primary monitor's top-left
// corner at (0, 0); FALSE when it cannot be told now.
extern "C" BOOL GetCursorPos(POINT* point);
HDC GetWindowDC(HWND hwnd);
// BITSPIXEL: the colour bits of a pixel of the screen a device context draws
// on (its depth: 16 on a 5-6-5 screen, 24 on an 8-8-8 one); 0 for any other index.
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ GetStockObject(int object);

// Messages.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Timers.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Painting.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Keyboard.
// The state of a key as of the last message taken from the queue: bit 15 set while it is down.
SHORT GetKeyState(int virtualKey);
// Posts a key-down (or, with KEYEVENTF_KEYUP, a key-up) of the key to this
// process's focused window.
void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo);

// User-interface resources of a module.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferChars);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
// For a key-down that matches a virtual-key entry of the table (key and Ctrl,
// Shift and Alt state), sends WM_COMMAND with the entry's command to hwnd and
// returns non-zero; otherwise returns 0. The queue carries no character
// messages, so entries for characters never match.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg);

// A top-most dialog with the caption as its title, the text and an OK button.
// Returns when the user dismisses it; also writes one line to standard error.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
