// The thread's one message queue: posted messages, input from the display,
// paint requests and timers, and the dispatch to window procedures.
#include "messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "backend_choice.h"
#include "input.h"
#include "keys.h"
#include "posix/clock.h"
#include "posix/end_signals.h"
#include "timer_schedule.h"
#include "windows.h"

namespace {

std::deque<MSG> posted;
std::vector<Timer> timers;
bool quitPosted = false;
int quitCode = 0;

DWORD messageTime() { return static_cast<DWORD>(monotonicNs() / 1000000); }

MSG makeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return MSG{hwnd, message, wParam, lParam, messageTime(), POINT{0, 0}};
}

bool takePaint(MSG* msg) {
  WindowRecord* w = firstWindowNeedingPaint();
  if (!w) return false;
  *msg = makeMessage(w->handle, WM_PAINT, 0, 0);
  return true;
}

bool takeInput(MSG* msg) {
  NativeEvent event;
  while (takeNativeEvent(&event))
    if (translateNativeEvent(event, msg)) return true;
  return false;
}

// Blocks until the display has something to read, an ending signal
// arrives or the deadline passes; without a display only the signal or the
// deadline ends the wait.
void waitForEvents(const Backend* b, std::int64_t deadlineNs) {
  if (b) {
    b->waitUntil(deadlineNs);
    return;
  }
  pollfd entry = endSignalPollEntry();
  if (pollUntil(&entry, 1, deadlineNs) > 0) endSignalPolled(entry);
}

// The session asked the program to end (an ending signal): every window
// gets the close request the desktop would send, so the program ends as
// when its window is closed. True when there was a window to ask.
bool closeEveryWindow() {
  const std::vector<HWND> all = ownWindows();
  for (HWND hwnd : all) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  return !all.empty();
}

}  // namespace

void killWindowTimers(HWND hwnd) {
  timers.erase(std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
               timers.end());
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  if (!msg) return -1;
  const Backend* b = backend();
  for (;;) {
    if (!posted.empty()) {
      *msg = posted.front();
      posted.pop_front();
      noteKeyState(*msg);
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (quitPosted) {
      quitPosted = false;
      *msg = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0);
      return FALSE;
    }
    if (takeEndSignal()) {
      if (closeEveryWindow()) continue;
      *msg = makeMessage(nullptr, WM_QUIT, 0, 0);
      return FALSE;
    }
    if (takeInput(msg)) {
      noteKeyState(*msg);
      return TRUE;
    }
    if (takePaint(msg)) return TRUE;
    std::int64_t now = monotonicNs();
    if (Timer* t = dueTimer(timers, now)) {
      *msg = makeMessage(t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc));
      advanceTimer(*t, now);
      return TRUE;
    }
    if (!b && timers.empty()) {
      // Nothing can ever arrive: no display, no timer, nothing posted.
      *msg = makeMessage(nullptr, WM_QUIT, 0, 0);
      return FALSE;
    }
    waitForEvents(b, nextTimerDue(timers));
  }
}

BOOL TranslateMessage(const MSG*) {
  // The program handles no character messages; key messages go through as they are.
  return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  WindowRecord* record = findWindowRecord(msg->hwnd);
  if (!record) return 0;
  return record->windowClass->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !findWindowRecord(hwnd)) return FALSE;
  posted.push_back(makeMessage(hwnd, message, wParam, lParam));
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowRecord* record = findWindowRecord(hwnd);
  if (!record) return 0;
  return record->windowClass->proc(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  quitPosted = true;
  quitCode = exitCode;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  if (hwnd && !findWindowRecord(hwnd)) return 0;
  const std::int64_t period = timerPeriodNs(elapseMs);
  if (!hwnd) {
    // A timer without a window gets an id of its own.
    static UINT_PTR nextId = 0x7F00;
    id = ++nextId;
  }
  std::int64_t now = monotonicNs();
  for (Timer& t : timers) {
    if (t.hwnd == hwnd && t.id == id) {
      t = Timer{hwnd, id, proc, period, now + period};
      return hwnd ? 1 : id;
    }
  }
  timers.push_back(Timer{hwnd, id, proc, period, now + period});
  return hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR) {
  HWND target = keyboardTargetWindow();
  if (!target) return;
  const bool up = (flags & KEYEVENTF_KEYUP) != 0;
  PostMessageW(target, up ? WM_KEYUP : WM_KEYDOWN, virtualKey, keyLParam(1, scanCode, false, up));
}
