// The display's events to window messages: one translation function; and
// the keyboard's state as the program last saw it.
#include "input.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "backend_choice.h"
#include "keys.h"
#include "windows.h"

namespace {

// Which keys are down, by virtual-key code, as of the last message taken.
BYTE keyDown[256];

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

void noteKeyState(const MSG& msg) {
  if (msg.message == WM_KEYDOWN) keyDown[msg.wParam & 0xFF] = 1;
  if (msg.message == WM_KEYUP) keyDown[msg.wParam & 0xFF] = 0;
}

SHORT GetKeyState(int virtualKey) {
  return keyDown[virtualKey & 0xFF] ? static_cast<SHORT>(0x8000) : 0;
}

void setModifierState(bool control, bool shift, bool alt) {
  keyDown[VK_CONTROL] = control;
  keyDown[VK_SHIFT] = shift;
  keyDown[VK_MENU] = alt;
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

void dropNativeEvents(NativeWindow window) {
  std::erase_if(kept, [window](const NativeEvent& e) { return e.window == window; });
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
