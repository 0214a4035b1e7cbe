// MessageBoxW as a small X11 dialog: the caption as its title, the text,
// and an OK button. OK, Enter, Escape or closing the dialog end the wait.
// The caption and text also go to standard error as one line, so the
// message is seen where no display is (then the call returns at once).
//
// The dialog uses the platform's display connection and takes only its
// own window's events from the queue; the program's other events wait
// there for the message loop.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win_user.h"
#include "program_path.h"
#include "text.h"
#include "window_internal.h"
#include "x11_display.h"

namespace {

// Layout in pixels.
constexpr int margin = 16;
// Also the lower bound of the wrap width on very narrow screens.
constexpr int buttonWidth = 80;
constexpr int buttonHeight = 26;
constexpr int minimumWidth = 220;
// Limits wrapping, not the dialog: a single longer word still widens the window.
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
  // The separator appears only after a caption: "Error" with the text "a", newline, "b" gives
  // "Error: a b", and an empty caption gives just "a b".
  if (!line.empty()) line += L": ";
  for (const WCHAR* p = text ? text : L""; *p; ++p) line.push_back(*p < 0x20 ? L' ' : *p);
  return toUtf8(line) + "\n";
}

// A null font is a valid state: text then measures 0 and is not drawn, but the dialog still opens
// with its button.
struct Font {
  XFontStruct* font = nullptr;
  bool unicode = false;  // an ISO 10646 font: any character of the first plane
};

Font loadFont(Display* dpy) {
  static const char* const names[] = {
      "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
      "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
      "fixed",
  };
  for (const char* name : names) {
    if (XFontStruct* font = XLoadQueryFont(dpy, name)) {
      // More than one row of characters (max_byte1 above 0) is taken as the sign of a Unicode
      // font; a single-row font is limited to codes up to 0xFF.
      return Font{font, font->max_byte1 > 0};
    }
  }
  return Font{};
}

// Characters as the font takes them; what it cannot show becomes '?'.
std::vector<XChar2b> glyphs(const Font& font, const std::u32string& text) {
  std::vector<XChar2b> out;
  out.reserve(text.size());
  for (char32_t c : text) {
    const char32_t limit = font.unicode ? 0xFFFF : 0xFF;
    const char32_t shown = c > limit ? U'?' : c;
    // XChar2b holds the high byte first: U+20AC becomes 0x20, 0xAC with a Unicode font, and '?'
    // with a single-row one.
    out.push_back(XChar2b{static_cast<unsigned char>(shown >> 8),
                          static_cast<unsigned char>(shown & 0xFF)});
  }
  return out;
}

int textWidth(const Font& font, const std::u32string& text) {
  if (!font.font || text.empty()) return 0;
  std::vector<XChar2b> chars = glyphs(font, text);
  return XTextWidth16(font.font, chars.data(), static_cast<int>(chars.size()));
}

// Breaks the text into lines at its newlines, and wraps lines wider than
// maxWidth at spaces (a single word wider than that stays whole).
std::vector<std::u32string> wrapText(const Font& font, const std::u32string& text, int maxWidth) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  for (;;) {
    // find gives npos when no newline is left, and min turns that into the end of the text. Empty
    // text therefore still yields one empty line, and a trailing newline yields an empty last
    // line.
    const std::size_t end = std::min(text.find(U'\n', start), text.size());
    const std::u32string paragraph = text.substr(start, end - start);
    std::u32string line;
    std::size_t at = 0;
    // The bound is inclusive so that an empty paragraph runs once. For "ab cd" the position goes
    // 0, 3, 6, and 6 is past the size of 5.
    while (at <= paragraph.size()) {
      std::size_t space = std::min(paragraph.find(U' ', at), paragraph.size());
      const std::u32string word = paragraph.substr(at, space - at);
      // Two spaces in a row produce an empty word, which keeps the double gap inside a line;
      // leading spaces vanish because the line is still empty.
      const std::u32string joined = line.empty() ? word : line + U' ' + word;
      // Greedy: the line is closed when the next word would overflow it. At 6 pixels a character
      // and a limit of 60, "hello big" (54) stays together and "world" starts the next line.
      // Without a font every width is 0, so only newlines break lines.
      if (!line.empty() && textWidth(font, joined) > maxWidth) {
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

unsigned long namedPixel(Display* dpy, const char* name, unsigned long fallback) {
  XColor exact;
  XColor screen;
  // The screen colour is the nearest the display can show and carries the pixel to draw with; the
  // exact one is only required by the call.
  if (XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &screen, &exact)) {
    return screen.pixel;
  }
  return fallback;
}

// What draw and handle share. MessageBoxW fills it before the window is mapped and releases the
// font, context and window itself, as there is no destructor. After that only pressed changes.
struct Dialog {
  Display* dpy = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Font font;
  std::vector<std::u32string> lines;
  int width = 0;
  int height = 0;
  int lineHeight = 0;
  int buttonX = 0;
  int buttonY = 0;
  bool pressed = false;
  unsigned long face = 0;
  unsigned long ink = 0;
  unsigned long shade = 0;
};

void drawText(const Dialog& d, int x, int baseline, const std::u32string& text) {
  if (!d.font.font || text.empty()) return;
  std::vector<XChar2b> chars = glyphs(d.font, text);
  XDrawString16(d.dpy, d.window, d.gc, x, baseline, chars.data(), static_cast<int>(chars.size()));
}

// Repaints everything from the background up, so the previous look of the button needs no separate
// erasing. A pressed button swaps colours: ink fill with a face-coloured label.
void draw(const Dialog& d) {
  XSetForeground(d.dpy, d.gc, d.face);
  XFillRectangle(d.dpy, d.window, d.gc, 0, 0, static_cast<unsigned>(d.width),
                 static_cast<unsigned>(d.height));
  XSetForeground(d.dpy, d.gc, d.ink);
  const int ascent = d.font.font ? d.font.font->ascent : 0;
  for (std::size_t i = 0; i < d.lines.size(); ++i) {
    // X places text by its baseline, hence the ascent. With ascent 11 and a line height of 15, the
    // baselines are 27, 42, 57.
    drawText(d, margin, margin + ascent + static_cast<int>(i) * d.lineHeight, d.lines[i]);
  }
  XSetForeground(d.dpy, d.gc, d.pressed ? d.ink : d.shade);
  XFillRectangle(d.dpy, d.window, d.gc, d.buttonX, d.buttonY, buttonWidth, buttonHeight);
  XSetForeground(d.dpy, d.gc, d.ink);
  // XDrawRectangle covers one pixel more than the size it is given, so one is subtracted to keep
  // the frame on the edge of the fill.
  XDrawRectangle(d.dpy, d.window, d.gc, d.buttonX, d.buttonY, buttonWidth - 1, buttonHeight - 1);
  const std::u32string ok = U"OK";
  XSetForeground(d.dpy, d.gc, d.pressed ? d.face : d.ink);
  const int okX = d.buttonX + (buttonWidth - textWidth(d.font, ok)) / 2;
  const int descent = d.font.font ? d.font.font->descent : 0;
  // Centres the ascent-plus-descent box: with 11 and 2, the baseline is (26 + 11 - 2) / 2 = 17
  // below the button's top.
  drawText(d, okX, d.buttonY + (buttonHeight + ascent - descent) / 2, ok);
}

bool insideButton(const Dialog& d, int x, int y) {
  return x >= d.buttonX && x < d.buttonX + buttonWidth && y >= d.buttonY &&
         y < d.buttonY + buttonHeight;
}

// Predicate for XCheckIfEvent, which passes the address of the window id through. Events it
// refuses stay queued in their order. It must not call Xlib itself.
Bool isForWindow(Display*, XEvent* event, XPointer window) {
  return event->xany.window == *reinterpret_cast<Window*>(window);
}

void setUtf8(Display* dpy, Window window, Atom property, const std::string& value) {
  XChangeProperty(dpy, window, property, platformAtoms().utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.data()),
                  static_cast<int>(value.size()));
}

// Title, class, type, size, stacking and close protocol of the dialog.
void describe(Dialog& d, HWND owner, LPCWSTR caption, UINT type) {
  Display* dpy = d.dpy;
  const PlatformAtoms& a = platformAtoms();
  const std::string title = toUtf8(caption ? caption : L"");
  XStoreName(dpy, d.window, title.c_str());
  setUtf8(dpy, d.window, a.netWmName, title);

  // XClassHint takes writable char pointers, so both strings are named locals that outlive the
  // call.
  std::string instance = programName();
  std::string className = "MessageBox";
  XClassHint classHint{instance.data(), className.data()};
  XSetClassHint(dpy, d.window, &classHint);

  // Zero-filled, with the last byte withheld from gethostname, so the name is terminated even if
  // it was cut short.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8,
                          static_cast<unsigned long>(std::strlen(host))};
    XSetWMClientMachine(dpy, d.window, &machine);
    // Xlib reads format 32 data as an array of long, even where long has 64 bits. The process id
    // is set only along with the machine name, as it means nothing without the host it belongs to.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, d.window, a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }

  Atom windowType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  Atom dialogType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(dpy, d.window, windowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dialogType), 1);
  // Written directly because the window is not mapped yet; for a mapped window the state is
  // changed by a message to the window manager.
  if (type & MB_TOPMOST) {
    XChangeProperty(dpy, d.window, a.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&a.netWmStateAbove), 1);
  }

  XSizeHints* size = XAllocSizeHints();
  if (size) {
    size->flags = PPosition | PMinSize | PMaxSize;
    // Equal minimum and maximum ask for a fixed size, which the layout depends on: it is computed
    // once and no resize is handled.
    size->min_width = size->max_width = d.width;
    size->min_height = size->max_height = d.height;
    XSetWMNormalHints(dpy, d.window, size);
    XFree(size);
  }
  // A handle without a record of ours is ignored, and the dialog then stands alone.
  if (owner && findWindowRecord(owner)) XSetTransientForHint(dpy, d.window, xidOf(owner));
  Atom deleteWindow = a.wmDeleteWindow;
  XSetWMProtocols(dpy, d.window, &deleteWindow, 1);
}

// Asks for the keyboard once the dialog can be seen, directly and through
// the window manager.
void takeFocus(const Dialog& d) {
  {
    // The server answers BadMatch if the window is not viewable at that moment. The block ends the
    // trap before the message below is sent.
    XErrorTrap trap(d.dpy);
    XSetInputFocus(d.dpy, d.window, RevertToParent, CurrentTime);
  }
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = d.window;
  message.xclient.message_type = platformAtoms().netActiveWindow;
  message.xclient.format = 32;
  message.xclient.data.l[0] = 1;  // a request from an application
  message.xclient.data.l[1] = CurrentTime;
  XSendEvent(d.dpy, DefaultRootWindow(d.dpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &message);
}

// Handles one event of the dialog; true when it ends the wait.
bool handle(Dialog& d, XEvent& event) {
  switch (event.type) {
    case Expose:
      // count tells how many Expose events still follow, so a batch causes one repaint, at its
      // last event.
      if (event.xexpose.count == 0) draw(d);
      return false;
    case MapNotify:
      takeFocus(d);
      return false;
    case KeyPress: {
      // Index 0 is the unshifted symbol, so held modifiers make no difference.
      const KeySym key = XLookupKeysym(&event.xkey, 0);
      return key == XK_Return || key == XK_KP_Enter || key == XK_Escape;
    }
    case ButtonPress:
      if (event.xbutton.button == Button1 && insideButton(d, event.xbutton.x, event.xbutton.y)) {
        d.pressed = true;
        draw(d);
      }
      return false;
    case ButtonRelease:
      // A click counts only if it was pressed and released on the button. The server's grab during
      // a press delivers the release even from outside the window, so dragging off the button and
      // letting go cancels it.
      if (event.xbutton.button != Button1 || !d.pressed) return false;
      d.pressed = false;
      draw(d);
      return insideButton(d, event.xbutton.x, event.xbutton.y);
    case ClientMessage:
      return event.xclient.message_type == platformAtoms().wmProtocols &&
             static_cast<Atom>(event.xclient.data.l[0]) == platformAtoms().wmDeleteWindow;
    default:
      return false;
  }
}

}  // namespace

// Blocks in an event loop of its own until handle reports an end, and returns IDOK on every path.
// Of type, only MB_TOPMOST has an effect.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string line = errorLine(text, caption);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);

  Display* dpy = platformDisplay();
  if (!dpy) return IDOK;

  Dialog d;
  d.dpy = dpy;
  d.font = loadFont(dpy);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  // A screen 1920 wide gives 480; one 360 wide gives 360 - 32 = 328.
  const int wrapWidth = std::max(buttonWidth, std::min(maximumTextWidth, screenWidth - 2 * margin));
  d.lines = wrapText(d.font, printable(text), wrapWidth);
  d.lineHeight = d.font.font ? d.font.font->ascent + d.font.font->descent + 2 : 15;
  int widest = 0;
  for (const std::u32string& l : d.lines) widest = std::max(widest, textWidth(d.font, l));
  d.width = std::max(minimumWidth, widest + 2 * margin);
  // Two lines of 15 give 16 + 30 + 16 + 26 + 16 = 104, which puts the button's top at 104 - 16 -
  // 26 = 62.
  d.height = margin + static_cast<int>(d.lines.size()) * d.lineHeight + margin + buttonHeight + margin;
  d.buttonX = (d.width - buttonWidth) / 2;
  d.buttonY = d.height - margin - buttonHeight;

  const int screen = DefaultScreen(dpy);
  const unsigned long black = BlackPixel(dpy, screen);
  const unsigned long white = WhitePixel(dpy, screen);
  d.face = namedPixel(dpy, "gray92", white);
  d.shade = namedPixel(dpy, "gray80", white);
  d.ink = black;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = d.face;
  attributes.border_pixel = black;
  // StructureNotifyMask brings the MapNotify on which handle asks for the keyboard. The close
  // request is a ClientMessage and needs no mask.
  attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                          StructureNotifyMask;
  // A dialog larger than the screen keeps its top left corner visible.
  const int x = std::max(0, (screenWidth - d.width) / 2);
  const int y = std::max(0, (screenHeight - d.height) / 2);
  d.window = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(d.width),
                           static_cast<unsigned>(d.height), 1, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
  d.gc = XCreateGC(dpy, d.window, 0, nullptr);
  if (d.font.font) XSetFont(dpy, d.gc, d.font.font->fid);
  // Must precede the mapping, since window managers read these properties when the window is
  // mapped.
  describe(d, owner, caption, type);
  XMapRaised(dpy, d.window);

  bool done = false;
  while (!done) {
    XEvent event;
    // Empties the queue before waiting: events Xlib has already read no longer make the connection
    // readable. A search that finds nothing also flushes the pending drawing requests.
    while (!done && XCheckIfEvent(dpy, &event, isForWindow, reinterpret_cast<XPointer>(&d.window))) {
      done = handle(d, event);
    }
    if (!done) waitForDisplay(dpy, INT64_MAX);
  }

  XFreeGC(dpy, d.gc);
  if (d.font.font) XFreeFont(dpy, d.font.font);
  XDestroyWindow(dpy, d.window);
  // The round trip makes the server finish the destruction and brings in the last events for the
  // window, so the loop below can remove them all without waiting.
  XSync(dpy, False);
  // Events the dialog's window got after its last look are of no use now.
  XEvent leftover;
  while (XCheckIfEvent(dpy, &leftover, isForWindow, reinterpret_cast<XPointer>(&d.window))) {
  }
  return IDOK;
}
