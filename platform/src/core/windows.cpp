// The records of the program's windows and the handles of the core.
#include "windows.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Kept in creation order, which the first-match searches and the newest-window fallback rely on.
// Each record has its own allocation, so a pointer from a find call survives additions and
// removals of other windows, until its own record is erased.
std::vector<std::unique_ptr<WindowRecord>> windows;
HWND focused = nullptr;

// Other programs' windows that were handed out, by the backend's token.
struct ForeignWindow {
  HWND handle;
  NativeWindow native;
};
std::vector<ForeignWindow> foreign;

HWND newHandle() {
  static std::uintptr_t last = 0x10000;
  // Starts even and steps by two, so the first handle is 0x10002. Own and foreign windows draw
  // from this one counter and cannot collide.
  last += 2;
  return reinterpret_cast<HWND>(last);
}

}  // namespace

HWND addWindowRecord(const WindowRecord& record) {
  windows.push_back(std::make_unique<WindowRecord>(record));
  windows.back()->handle = newHandle();
  return windows.back()->handle;
}

void removeWindowRecord(HWND hwnd) {
  if (focused == hwnd) focused = nullptr;
  std::erase_if(windows, [hwnd](const auto& w) { return w->handle == hwnd; });
}

WindowRecord* findWindowRecord(HWND hwnd) {
  if (!hwnd) return nullptr;
  for (auto& w : windows)
    if (w->handle == hwnd) return w.get();
  return nullptr;
}

WindowRecord* findWindowRecord(NativeWindow native) {
  if (native == NativeWindow::none) return nullptr;
  for (auto& w : windows)
    if (w->native == native) return w.get();
  return nullptr;
}

WindowRecord* findOwnWindow(LPCWSTR className, LPCWSTR title) {
  for (auto& w : windows)
    if ((!className || w->windowClass->name == className) && (!title || w->title == title)) return w.get();
  return nullptr;
}

HWND foreignHandle(NativeWindow native) {
  // Entries are only added, so a token keeps its handle for the life of the process.
  for (const ForeignWindow& f : foreign)
    if (f.native == native) return f.handle;
  foreign.push_back(ForeignWindow{newHandle(), native});
  return foreign.back().handle;
}

NativeWindow nativeWindowOf(HWND hwnd) {
  if (const WindowRecord* own = findWindowRecord(hwnd)) return own->native;
  for (const ForeignWindow& f : foreign)
    if (f.handle == hwnd) return f.native;
  return NativeWindow::none;
}

HWND keyboardTargetWindow() {
  // setFocusedWindow stores its argument unchecked, so the handle is looked up again before it is
  // used.
  if (focused && findWindowRecord(focused)) return focused;
  return windows.empty() ? nullptr : windows.back()->handle;
}

void setFocusedWindow(HWND hwnd) { focused = hwnd; }

std::vector<HWND> ownWindows() {
  std::vector<HWND> all;
  // The handles are copied, so a caller may remove windows while walking the result.
  for (auto& w : windows) all.push_back(w->handle);
  return all;
}

WindowRecord* firstWindowNeedingPaint() {
  // The flag is only read here: the same window comes back until its updatePending is cleared.
  for (auto& w : windows)
    if (w->visible && w->mapped && !w->hidden && w->updatePending) return w.get();
  return nullptr;
}
