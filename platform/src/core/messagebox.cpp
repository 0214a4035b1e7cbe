// MessageBoxW as a small dialog window: the caption as its title, the text,
// and an OK button. OK, Enter, Escape or closing the dialog end the wait.
// The caption and text also go to standard error as one line, so the
// message is seen where no display is (then the call returns at once).
//
// The layout, the wrapping and what the keys and the button do are here;
// the backend makes the dialog's window and draws it. Events for the
// program's other windows that arrive meanwhile are kept, in order, for the
// message loop.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "backend_choice.h"
#include "input.h"
#include "keys.h"
#include "platform/win_user.h"
#include "posix/end_signals.h"
#include "posix/output.h"
#include "text.h"
#include "windows.h"

namespace {

// Layout in dialog units.
constexpr int margin = 16;
constexpr int buttonWidth = 80;
constexpr int buttonHeight = 26;
constexpr int minimumWidth = 220;
constexpr int maximumTextWidth = 480;

// The text as printable characters: tabs and other control characters
// become spaces, except newlines, which break lines.
std::u32string printable(LPCWSTR text) {
  std::u32string out;
  for (const WCHAR* p = text ? text : L""; *p; ++p) {
    const char32_t c = static_cast<char32_t>(*p);
    out.push_back(c == U'\n' ? c : (c < 0x20 || c == 0x7f) ? U' ' : c);
  }
  return out;
}

// The standard-error line: "caption: text" on one line, control
// characters (newlines too) as spaces.
std::string errorLine(LPCWSTR text, LPCWSTR caption) {
  std::wstring line;
  for (const WCHAR* p = caption ? caption : L""; *p; ++p) line.push_back(*p < 0x20 ? L' ' : *p);
  if (!line.empty()) line += L": ";
  for (const WCHAR* p = text ? text : L""; *p; ++p) line.push_back(*p < 0x20 ? L' ' : *p);
  return toUtf8(line) + "\n";
}

// Breaks the text into lines at its newlines, and wraps lines wider than
// maxWidth at spaces (a single word wider than that stays whole).
std::vector<std::u32string> wrapText(const Backend& b, const std::u32string& text, int maxWidth) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(U'\n', start), text.size());
    const std::u32string paragraph = text.substr(start, end - start);
    std::u32string line;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      std::size_t space = std::min(paragraph.find(U' ', at), paragraph.size());
      const std::u32string word = paragraph.substr(at, space - at);
      const std::u32string joined = line.empty() ? word : line + U' ' + word;
      if (!line.empty() && b.measureText(joined) > maxWidth) {
        lines.push_back(line);
        line = word;
      } else {
        line = joined;
      }
      at = space + 1;
    }
    lines.push_back(line);
    if (end >= text.size()) break;
    start = end + 1;
  }
  return lines;
}

// The dialog's view and size for the text, laid out for a screen of
// areaWidth dialog units across.
DialogView layOut(const Backend& b, LPCWSTR text, int areaWidth, int* width, int* height) {
  DialogView v;
  v.margin = margin;
  v.lineHeight = b.lineHeight();
  const int wrapWidth = std::max(buttonWidth, std::min(maximumTextWidth, areaWidth - 2 * margin));
  v.lines = wrapText(b, printable(text), wrapWidth);
  int widest = 0;
  for (const std::u32string& l : v.lines) widest = std::max(widest, b.measureText(l));
  *width = std::max(minimumWidth, widest + 2 * margin);
  *height = margin + static_cast<int>(v.lines.size()) * v.lineHeight + margin + buttonHeight + margin;
  v.buttonWidth = buttonWidth;
  v.buttonHeight = buttonHeight;
  v.buttonX = (*width - buttonWidth) / 2;
  v.buttonY = *height - margin - buttonHeight;
  return v;
}

bool insideButton(const DialogView& v, int x, int y) {
  return x >= v.buttonX && x < v.buttonX + v.buttonWidth && y >= v.buttonY && y < v.buttonY + v.buttonHeight;
}

// Handles one event of the dialog; true when it ends the wait.
bool handle(const Backend& b, NativeWindow dialog, DialogView& view, const NativeEvent& event) {
  switch (event.kind) {
    case NativeEvent::Exposed:
      b.drawDialog(dialog, view);
      return false;
    case NativeEvent::Key: {
      const BYTE vk = virtualKeyOf(event.keysym);
      return event.down && (vk == VK_RETURN || vk == VK_ESCAPE);
    }
    case NativeEvent::Button:
      if (event.down) {
        if (insideButton(view, event.x, event.y)) {
          view.pressed = true;
          b.drawDialog(dialog, view);
        }
        return false;
      }
      if (!view.pressed) return false;
      view.pressed = false;
      b.drawDialog(dialog, view);
      return insideButton(view, event.x, event.y);
    case NativeEvent::CloseRequest:
      return true;
    default:
      return false;
  }
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string line = errorLine(text, caption);
  // Nothing more can be done where standard error cannot take it.
  (void)writeAll(STDERR_FILENO, line);

  const Backend* b = backend();
  if (!b) return IDOK;

  int areaWidth = 0, areaHeight = 0;
  b->dialogArea(&areaWidth, &areaHeight);
  NativeWindowRequest request;
  request.kind = NativeWindowRequest::Dialog;
  request.className = "MessageBox";
  request.appId = applicationId(request.className);
  request.title = toUtf8(caption ? caption : L"");
  request.topmost = (type & MB_TOPMOST) != 0;
  const WindowRecord* ownerRecord = findWindowRecord(owner);
  request.owner = ownerRecord ? ownerRecord->native : NativeWindow::none;
  DialogView view = layOut(*b, text, areaWidth, &request.width, &request.height);
  request.x = std::max(0, (areaWidth - request.width) / 2);
  request.y = std::max(0, (areaHeight - request.height) / 2);
  const NativeWindow dialog = b->createWindow(request);
  if (dialog == NativeWindow::none) return IDOK;
  b->showWindow(dialog, true);

  // An ending signal dismisses the box as OK does; the message loop then
  // takes the request and closes the program's windows.
  bool done = false;
  while (!done && !endSignalPending()) {
    NativeEvent event;
    while (!done && b->nextEvent(&event)) {
      if (event.window == dialog)
        done = handle(*b, dialog, view, event);
      else
        keepNativeEvent(event);
    }
    if (!done) b->waitUntil(INT64_MAX);
  }
  b->destroyWindow(dialog);
  return IDOK;
}
