// The display's events to window messages: one translation function, one
// key table, one key lParam.
#include <algorithm>
#include <deque>
#include <utility>

#include "keys.h"
#include "window_internal.h"

namespace {

// Key symbols the program has names for (the numbers X11 and xkbcommon share).
constexpr std::uint32_t symBackSpace = 0xff08, symTab = 0xff09, symReturn = 0xff0d, symEscape = 0xff1b;
constexpr std::uint32_t symLeft = 0xff51, symUp = 0xff52, symRight = 0xff53, symDown = 0xff54;
constexpr std::uint32_t symKeypadEnter = 0xff8d, symKeypadLeft = 0xff96, symKeypadUp = 0xff97,
                        symKeypadRight = 0xff98, symKeypadDown = 0xff99, symKeypadBegin = 0xff9d;
constexpr std::uint32_t symF1 = 0xffbe, symF12 = 0xffc9;
constexpr std::uint32_t symShiftLeft = 0xffe1, symShiftRight = 0xffe2, symControlLeft = 0xffe3,
                        symControlRight = 0xffe4, symAltLeft = 0xffe9, symAltRight = 0xffea;

// Events taken from the backend and kept back: those a look-ahead did not
// use, and those for other windows that arrived while a dialog waited.
std::deque<NativeEvent> kept;

// Takes the repeats of the same key that directly follow a repeat and have
// already arrived, and returns how many. A key held while the program was
// busy then gives one message, as a busy queue does on the phone, and not a
// backlog that goes on acting after the key is let go and keeps every key
// pressed after it waiting.
unsigned takeQueuedRepeats(const NativeEvent& key) {
  unsigned taken = 0;
  NativeEvent next;
  while (taken < 0xFFFE && takeNativeEvent(&next)) {
    if (next.kind != NativeEvent::Key || !next.down || !next.repeat || next.window != key.window ||
        next.scanCode != key.scanCode) {
      kept.push_front(next);
      break;
    }
    ++taken;
  }
  return taken;
}

// WM_ACTIVATE's wParam for the window's state: WA_ACTIVE, or WA_INACTIVE
// with the high word set while the window cannot be seen (Windows' flag of
// a minimized window).
WPARAM activationWParam(const WindowRecord& record) {
  const bool active = !record.focusLost && !record.hidden;
  return MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, record.hidden ? 1 : 0);
}

// A loss of activation cancels a press held on the window.
void cancelHeldPress(WindowRecord& record) {
  if (!record.buttonHeld) return;
  record.buttonHeld = false;
  record.releaseCancelled = true;
}

}  // namespace

BYTE virtualKeyOf(std::uint32_t sym) {
  if (sym >= 'a' && sym <= 'z') return static_cast<BYTE>('A' + (sym - 'a'));
  if (sym >= 'A' && sym <= 'Z') return static_cast<BYTE>(sym);
  if (sym >= '0' && sym <= '9') return static_cast<BYTE>(sym);
  if (sym >= symF1 && sym <= symF12) return static_cast<BYTE>(VK_F1 + (sym - symF1));
  switch (sym) {
    case symLeft:
    case symKeypadLeft:
      return VK_LEFT;
    case symUp:
    case symKeypadUp:
      return VK_UP;
    case symRight:
    case symKeypadRight:
      return VK_RIGHT;
    case symDown:
    case symKeypadDown:
      return VK_DOWN;
    // The navigation pad's centre key of a phone keyboard arrives as KP_Begin.
    case symReturn:
    case symKeypadEnter:
    case symKeypadBegin:
      return VK_RETURN;
    case symEscape:
      return VK_ESCAPE;
    case ' ':
      return VK_SPACE;
    case symTab:
      return VK_TAB;
    case symBackSpace:
      return VK_BACK;
    case symShiftLeft:
    case symShiftRight:
      return VK_SHIFT;
    case symControlLeft:
    case symControlRight:
      return VK_CONTROL;
    case symAltLeft:
    case symAltRight:
      return VK_MENU;
    default:
      return 0;
  }
}

LPARAM keyLParam(unsigned repeatCount, BYTE scanCode, bool repeat, bool released) {
  LPARAM lParam = static_cast<LPARAM>(repeatCount & 0xFFFF) | (static_cast<LPARAM>(scanCode) << 16);
  if (repeat || released) lParam |= static_cast<LPARAM>(1) << 30;
  if (released) lParam |= static_cast<LPARAM>(1) << 31;
  return lParam;
}

LPARAM pointerLParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(x & 0xFFFF), static_cast<WORD>(y & 0xFFFF));
}

bool takeNativeEvent(NativeEvent* out) {
  if (!kept.empty()) {
    *out = kept.front();
    kept.pop_front();
    return true;
  }
  const Backend* b = backend();
  return b && b->nextEvent(out);
}

void keepNativeEvent(const NativeEvent& event) { kept.push_back(event); }

void dropNativeEvents(HWND hwnd) {
  std::erase_if(kept, [hwnd](const NativeEvent& e) { return e.window == hwnd; });
}

bool translateNativeEvent(const NativeEvent& event, MSG* out) {
  WindowRecord* record = findWindowRecord(event.window);
  if (!record) return false;
  HWND hwnd = record->handle;
  auto emit = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    *out = MSG{hwnd, message, wParam, lParam, static_cast<DWORD>(event.time), POINT{0, 0}};
    return true;
  };

  switch (event.kind) {
    case NativeEvent::Exposed:
      // Shown, or its contents lost: either way a paint is due.
      if (record->visible) record->mapped = true;
      record->updatePending = true;
      return false;
    case NativeEvent::Configured:
      if (event.x == record->x && event.y == record->y && event.width == record->width &&
          event.height == record->height)
        return false;
      record->x = event.x;
      record->y = event.y;
      record->width = event.width;
      record->height = event.height;
      return emit(WM_WINDOWPOSCHANGED, 0, 0);
    case NativeEvent::Focus:
      // Every change of focus is told, as on the phone.
      setFocusedWindow(event.down ? hwnd : nullptr);
      record->focusLost = !event.down;
      if (!event.down) cancelHeldPress(*record);
      return emit(WM_ACTIVATE, activationWParam(*record), 0);
    case NativeEvent::Visibility:
      // Only a change is told. Seen again, the window needs a paint: what
      // it showed may be gone.
      if (record->hidden == !event.down) return false;
      record->hidden = !event.down;
      if (record->hidden) cancelHeldPress(*record);
      else record->updatePending = true;
      return emit(WM_ACTIVATE, activationWParam(*record), 0);
    case NativeEvent::Button:
      if (event.down && record->focusLost && !record->hidden) {
        // A press on a window in sight that lost the focus activates it
        // first, whether or not the display hands it the keyboard; the
        // press itself follows.
        record->focusLost = false;
        kept.push_front(event);
        return emit(WM_ACTIVATE, WA_CLICKACTIVE, 0);
      }
      if (event.down) {
        record->buttonHeld = true;
        record->releaseCancelled = false;
      } else {
        record->buttonHeld = false;
        if (std::exchange(record->releaseCancelled, false)) return false;
      }
      return emit(event.down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, pointerLParam(event.x, event.y));
    case NativeEvent::Key: {
      setModifierState(event.control, event.shift, event.alt);
      const BYTE vk = virtualKeyOf(event.keysym);
      if (!vk) return false;
      const bool repeat = event.down && event.repeat;
      const unsigned count = repeat ? 1 + takeQueuedRepeats(event) : 1;
      return emit(event.down ? WM_KEYDOWN : WM_KEYUP, vk, keyLParam(count, event.scanCode, repeat, !event.down));
    }
    case NativeEvent::CloseRequest:
      return emit(WM_CLOSE, 0, 0);
    default:
      return false;
  }
}
