// Window classes and top-level windows, their paint state and geometry, the
// screen's metrics, finding another copy's window, the shell's full-screen
// switch and what EGL needs of the display: the core over the backend.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "backend_choice.h"
#include "input.h"
#include "messages.h"
#include "platform/win_egl.h"
#include "platform/win_shell.h"
#include "resource_images.h"
#include "text.h"
#include "windows.h"

namespace {

// Held by pointer because window records keep the address of their class, which must not move when
// a later registration grows the vector.
std::vector<std::unique_ptr<WindowClassRecord>> classes;

const WindowClassRecord* findClass(LPCWSTR name) {
  if (!name || IS_INTRESOURCE(name)) return nullptr;
  for (auto& c : classes)
    if (c->name == name) return c.get();
  return nullptr;
}

// The device context of a window is the backend's native display for EGL.
bool isOurDisplay(HDC dc) {
  const Backend* b = backend();
  return dc && b && reinterpret_cast<void*>(dc) == b->eglNativeDisplay();
}

}  // namespace

// Returns 0 for a missing procedure, for a name that is null, empty or an integer atom, and for a
// name already registered.
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName || findClass(wc->lpszClassName))
    return 0;
  classes.push_back(std::make_unique<WindowClassRecord>(
      WindowClassRecord{wc->lpszClassName, wc->lpfnWndProc, wc->hIcon, wc->hCursor}));
  // Atoms are only told apart from zero by the program; any small unique value serves.
  return static_cast<ATOM>(0xC000 + classes.size());
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
  const Backend* b = backend();
  const WindowClassRecord* cls = findClass(className);
  // A window record is added below only once a backend has made the native window. Calls that have
  // found a record therefore use backend() without testing it.
  if (!b || !cls) return nullptr;

  NativeWindowRequest request;
  request.kind = NativeWindowRequest::Main;
  request.x = x;
  request.y = y;
  request.width = width;
  request.height = height;
  request.className = toUtf8(cls->name);
  // FindWindowW derives the application id from the class name in the same way, so a second copy
  // of the program searches under the id this window was given.
  request.appId = applicationId(request.className);
  const std::wstring wideTitle = title && !IS_INTRESOURCE(title) ? title : L"";
  request.title = toUtf8(wideTitle);
  request.undecorated = (style & WS_POPUP) != 0;
  request.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  // A class without a cursor of its own shows no pointer, as on a touch
  // screen; a class with one keeps the desktop's pointer.
  request.hideCursor = !cls->cursor;
  request.icon = iconImages(cls->icon);
  const NativeWindow native = b->createWindow(request);
  if (native == NativeWindow::none) return nullptr;

  // The record has to exist before WM_CREATE is sent, because the window procedure may already
  // pass the handle to calls that look it up.
  HWND hwnd = addWindowRecord(
      WindowRecord{nullptr, native, cls, wideTitle, style, exStyle, false, false, true, x, y, width, height});

  // The procedure refuses the window by returning -1; it still receives WM_DESTROY through
  // DestroyWindow.
  if (cls->proc(hwnd, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The procedure can destroy its own window during any message, so the handle is looked up again
  // after each call into it, and null is returned if the window is gone.
  if (!findWindowRecord(hwnd)) return nullptr;
  cls->proc(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
  if ((style & WS_VISIBLE) && findWindowRecord(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return findWindowRecord(hwnd) ? hwnd : nullptr;
}

// Tells the window procedure first, while the handle still works, then takes away the timers, the
// record, the kept events and last the native window.
BOOL DestroyWindow(HWND hwnd) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  WNDPROC proc = record->windowClass->proc;
  proc(hwnd, WM_DESTROY, 0, 0);
  // Done after WM_DESTROY so that timers set while handling that message go too.
  killWindowTimers(hwnd);
  // The earlier pointer may be stale by now, since the procedure can call DestroyWindow itself.
  record = findWindowRecord(hwnd);
  if (!record) return TRUE;  // the window procedure destroyed it already
  // Copied out because the record is gone after the next line, while the last two steps still need
  // the native window.
  const NativeWindow native = record->native;
  removeWindowRecord(hwnd);
  dropNativeEvents(native);
  backend()->destroyWindow(native);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  const BOOL wasVisible = record->visible ? TRUE : FALSE;
  if (!record->visible) {
    record->visible = true;
    record->updatePending = true;
    // Makes the next UpdateWindow wait until the display has really shown the window.
    record->mapped = false;
    backend()->showWindow(record->native, true);
  }
  return wasVisible;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  // Once the wait has succeeded, mapped spares later calls from waiting again. If it fails, a
  // pending paint is still sent below.
  if (record->visible && !record->mapped && backend()->waitUntilShown(record->native)) {
    record = findWindowRecord(hwnd);
    if (!record) return FALSE;
    record->mapped = true;
  }
  // Calls the procedure directly, ahead of everything in the queue. When the handler calls
  // BeginPaint the flag is cleared, and GetMessageW does not deliver the same paint again.
  if (record->updatePending && record->visible) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// The rectangle is ignored and the whole window is marked. Several calls before the next paint
// therefore lead to a single WM_PAINT.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return FALSE;
  record->updatePending = true;
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return nullptr;
  // GetMessageW keeps making WM_PAINT messages while this flag is set, so a paint handler has to
  // come through here. Clearing it at the start lets an InvalidateRect made during painting ask
  // for another round.
  record->updatePending = false;
  HDC dc = GetWindowDC(hwnd);
  if (ps) {
    std::memset(ps, 0, sizeof *ps);
    ps->hdc = dc;
    ps->rcPaint = RECT{0, 0, record->width, record->height};
  }
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    // Nothing is drawn; the pair is called only to clear the pending update, without which
    // WM_PAINT would come back endlessly.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return 0;
  }
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record || !rect) return FALSE;
  *rect = RECT{record->x, record->y, record->x + record->width, record->y + record->height};
  return TRUE;
}

int GetSystemMetrics(int index) {
  const Backend* b = backend();
  if (!b || (index != SM_CXSCREEN && index != SM_CYSCREEN)) return 0;
  int width = 0, height = 0;
  b->screenSize(&width, &height);
  return index == SM_CXSCREEN ? width : height;
}

BOOL GetCursorPos(POINT* point) {
  const Backend* b = backend();
  int x = 0, y = 0;
  if (!b || !point || !b->pointerPosition(&x, &y)) return FALSE;
  *point = POINT{x, y};
  return TRUE;
}

// Every window gets the same value, the display's own handle, so a device context cannot tell one
// window from another.
HDC GetWindowDC(HWND) {
  const Backend* b = backend();
  return b ? reinterpret_cast<HDC>(b->eglNativeDisplay()) : nullptr;
}

int GetDeviceCaps(HDC dc, int index) {
  if (index != BITSPIXEL || !isOurDisplay(dc)) return 0;
  return backend()->screenDepth();
}

unsigned GetWindowDCPlatform(HDC dc) { return isOurDisplay(dc) ? backend()->eglPlatform() : 0; }

void* GetWindowPlatformWindow(HWND hwnd) {
  const WindowRecord* record = findWindowRecord(hwnd);
  return record ? backend()->eglPlatformWindow(record->native) : nullptr;
}

std::uintptr_t GetWindowNativeWindow(HWND hwnd) {
  const WindowRecord* record = findWindowRecord(hwnd);
  return record ? backend()->eglNativeWindow(record->native) : 0;
}

unsigned GetWindowNativeVisual(HWND hwnd) {
  const WindowRecord* record = findWindowRecord(hwnd);
  return record ? backend()->nativeVisual(record->native) : 0;
}

HGDIOBJ GetStockObject(int object) {
  // Stock objects are never drawn with here: the window background is black.
  static int stock[8];
  // Only the element's address matters: it gives each index from 0 to 7 a distinct non-null
  // handle.
  return object >= 0 && object < 8 ? &stock[object] : nullptr;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  const Backend* b = backend();
  if (!b) return nullptr;
  // An integer class atom cannot be compared as text, so the search goes on as if no class had
  // been given.
  if (className && IS_INTRESOURCE(className)) className = nullptr;
  if (WindowRecord* own = findOwnWindow(className, title)) return own->handle;
  // Other programs' windows are found by class and title both.
  if (!className || !title) return nullptr;
  const std::string utf8Class = toUtf8(className);
  const NativeWindow other = b->findRunningCopy(utf8Class, applicationId(utf8Class), toUtf8(title));
  // The handle has no window record, so calls that need one refuse it; SetForegroundWindow accepts
  // it by way of nativeWindowOf.
  return other == NativeWindow::none ? nullptr : foreignHandle(other);
}

BOOL SetForegroundWindow(HWND hwnd) {
  const Backend* b = backend();
  if (!b || !hwnd) return FALSE;
  // Bit 0 asks for the window's owned windows too: they come with it anyway.
  HWND window = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{1});
  const NativeWindow native = nativeWindowOf(window);
  return native != NativeWindow::none && b->activate(native) ? TRUE : FALSE;
}

BOOL SHFullScreen(HWND hwnd, DWORD state) {
  if (!findWindowRecord(hwnd)) return FALSE;
  // Only the request to hide the taskbar has an effect. Other states succeed and change nothing,
  // so full screen is not left through this call.
  if (state & SHFS_HIDETASKBAR) backend()->setFullScreen(findWindowRecord(hwnd)->native, true);
  return TRUE;
}
