// The dialog's picture over X11: the server's fixed font (ISO 10646 where
// the server has it), the face, the lines and the OK button (dark while
// pressed), drawn with core X requests. The core lays the dialog out in
// pixels with measureText and lineHeight.
#include "x11_dialog.h"

#include <algorithm>
#include <vector>

#include "x11_display.h"
#include "x11_screen.h"

namespace x11 {
namespace {

// Measuring and drawing share one font record, loaded on first use, so the layout the core
// computes agrees with what is painted. prepareDialog fills the DialogDrawing that drawDialog
// later reads, and drawDialog does nothing while it has no graphics context. Without a font, text
// measures zero and is skipped, but the face and button are still painted.
struct DialogFont {
  bool tried = false;
  XFontStruct* font = nullptr;
  bool unicode = false;  // an ISO 10646 font: any character of the first plane
};

// Loaded once, on first use, and kept for the life of the connection.
DialogFont font;

const DialogFont& dialogFont() {
  if (font.tried) return font;
  // Set before the attempt, so a failure is remembered too and later calls don't ask the server
  // again.
  font.tried = true;
  Display* dpy = display();
  if (!dpy) return font;
  static const char* const names[] = {
      "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1",
      "-misc-fixed-medium-r-semicondensed--13-*-*-*-*-*-iso10646-1",
      "fixed",
  };
  for (const char* name : names) {
    if (XFontStruct* loaded = XLoadQueryFont(dpy, name)) {
      font.font = loaded;
      // Judged from the loaded font, not its name: max_byte1 above zero means there are glyph rows
      // beyond the first 256 codes.
      font.unicode = loaded->max_byte1 > 0;
      break;
    }
  }
  return font;
}

// Characters as the font takes them; what it cannot show becomes '?'.
std::vector<XChar2b> glyphs(const DialogFont& f, const std::u32string& text) {
  std::vector<XChar2b> out;
  out.reserve(text.size());
  for (char32_t c : text) {
    const char32_t limit = f.unicode ? 0xFFFF : 0xFF;
    // U+20AC goes out as bytes 0x20 0xAC in a multi-row font but as '?' in a single-row one;
    // U+1F600 becomes '?' in both.
    const char32_t shown = c > limit ? U'?' : c;
    out.push_back(XChar2b{static_cast<unsigned char>(shown >> 8), static_cast<unsigned char>(shown & 0xFF)});
  }
  return out;
}

unsigned long namedPixel(Display* dpy, const char* name, unsigned long fallback) {
  XColor exact;
  XColor screen;
  if (XAllocNamedColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), name, &screen, &exact)) return screen.pixel;
  return fallback;
}

void drawText(Display* dpy, Window window, GC gc, int x, int baseline, const std::u32string& text) {
  const DialogFont& f = dialogFont();
  if (!f.font || text.empty()) return;
  std::vector<XChar2b> chars = glyphs(f, text);
  XDrawString16(dpy, window, gc, x, baseline, chars.data(), static_cast<int>(chars.size()));
}

}  // namespace

void dialogArea(int* areaWidth, int* areaHeight) { screenSize(areaWidth, areaHeight); }

int measureText(const std::u32string& text) {
  const DialogFont& f = dialogFont();
  if (!f.font || text.empty()) return 0;
  std::vector<XChar2b> chars = glyphs(f, text);
  return XTextWidth16(f.font, chars.data(), static_cast<int>(chars.size()));
}

int lineHeight() {
  const DialogFont& f = dialogFont();
  return f.font ? f.font->ascent + f.font->descent + 2 : 15;
}

void prepareDialog(Window window, int width, int height, DialogDrawing* d) {
  Display* dpy = display();
  const int screen = DefaultScreen(dpy);
  const unsigned long white = WhitePixel(dpy, screen);
  d->face = namedPixel(dpy, "gray92", white);
  d->shade = namedPixel(dpy, "gray80", white);
  d->ink = BlackPixel(dpy, screen);
  d->width = width;
  d->height = height;
  // The server fills newly exposed areas with this colour before drawDialog repaints them.
  XSetWindowBackground(dpy, window, d->face);
  d->gc = XCreateGC(dpy, window, 0, nullptr);
  if (const DialogFont& f = dialogFont(); f.font) XSetFont(dpy, d->gc, f.font->fid);
}

void releaseDialog(DialogDrawing* d) {
  if (d->gc) XFreeGC(display(), d->gc);
  // Cleared so that a second release does nothing and drawDialog returns early.
  d->gc = nullptr;
}

void focusDialog(Window window) {
  Display* dpy = display();
  {
    // Focusing a window that is not yet viewable is an X error; the trap's closing sync collects
    // it before the old handler returns.
    ErrorTrap trap(dpy);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
  }
  sendToWindowManager(dpy, window, atoms().netActiveWindow, 1,  // a request from an application
                      CurrentTime);
}

void drawDialog(Window window, const DialogDrawing& d, const DialogView& v) {
  Display* dpy = display();
  if (!d.gc) return;
  const DialogFont& f = dialogFont();
  XSetForeground(dpy, d.gc, d.face);
  XFillRectangle(dpy, window, d.gc, 0, 0, static_cast<unsigned>(d.width), static_cast<unsigned>(d.height));
  XSetForeground(dpy, d.gc, d.ink);
  const int ascent = f.font ? f.font->ascent : 0;
  // X places text by its baseline, hence the added ascent: margin 10, ascent 11 and line height 15
  // give baselines 21 and 36.
  for (std::size_t i = 0; i < v.lines.size(); ++i)
    drawText(dpy, window, d.gc, v.margin, v.margin + ascent + static_cast<int>(i) * v.lineHeight, v.lines[i]);
  XSetForeground(dpy, d.gc, v.pressed ? d.ink : d.shade);
  XFillRectangle(dpy, window, d.gc, v.buttonX, v.buttonY, static_cast<unsigned>(v.buttonWidth),
                 static_cast<unsigned>(v.buttonHeight));
  XSetForeground(dpy, d.gc, d.ink);
  // XDrawRectangle covers one pixel more than the size given, so 80 wide is passed as 79 to stay
  // on the filled area.
  XDrawRectangle(dpy, window, d.gc, v.buttonX, v.buttonY, static_cast<unsigned>(v.buttonWidth - 1),
                 static_cast<unsigned>(v.buttonHeight - 1));
  const std::u32string ok = U"OK";
  XSetForeground(dpy, d.gc, v.pressed ? d.face : d.ink);
  const int okX = v.buttonX + (v.buttonWidth - measureText(ok)) / 2;
  const int descent = f.font ? f.font->descent : 0;
  // Centres ascent plus descent: height 24, ascent 11 and descent 2 put the baseline at 16, with
  // glyphs spanning 5 to 18.
  drawText(dpy, window, d.gc, okX, v.buttonY + (v.buttonHeight + ascent - descent) / 2, ok);
  XFlush(dpy);
}

}  // namespace x11
