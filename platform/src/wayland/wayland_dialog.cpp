// The dialog's picture: drawn by hand into wl_shm buffers at the surface's
// scale, text by FreeType from the sans-serif font that fontconfig finds
// (both loaded with the first dialog).
// The core lays the dialog out in surface units with measureText and
// lineHeight; this file draws that layout: the face, the lines, the OK
// button (sunk while pressed).
#include "wayland_dialog.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "posix/system_library.h"
#include "wayland_display.h"

namespace wayland {
namespace {

// The dialog font's size in surface units, near the X11 dialog's fixed font.
constexpr int fontPixels = 13;
// The largest buffer side drawn; a dialog is small, this only bounds a bad size.
constexpr int maximumBufferSide = 8192;

constexpr std::uint32_t faceColour = 0xEBEBEB;   // gray92
constexpr std::uint32_t shadeColour = 0xCCCCCC;  // gray80
constexpr std::uint32_t inkColour = 0x000000;

// The calls of FreeType and fontconfig used here, loaded with the first
// dialog (the backend is not linked with them): a game that shows no dialog
// never has them in its process.
struct FontCalls {
  decltype(&FT_Init_FreeType) ftInitFreeType;
  decltype(&FT_New_Face) ftNewFace;
  decltype(&FT_Done_Face) ftDoneFace;
  decltype(&FT_Set_Pixel_Sizes) ftSetPixelSizes;
  decltype(&FT_Get_Char_Index) ftGetCharIndex;
  decltype(&FT_Load_Glyph) ftLoadGlyph;
  decltype(&FcInit) fcInit;
  decltype(&FcNameParse) fcNameParse;
  decltype(&FcConfigSubstitute) fcConfigSubstitute;
  decltype(&FcDefaultSubstitute) fcDefaultSubstitute;
  decltype(&FcFontMatch) fcFontMatch;
  decltype(&FcPatternDestroy) fcPatternDestroy;
  decltype(&FcPatternGetString) fcPatternGetString;
  decltype(&FcPatternGetInteger) fcPatternGetInteger;
};
FontCalls fonts{};

// Whether both libraries are loaded, loading them on the first call.
bool fontLibrariesLoaded() {
#define FONT_CALL(member, function) libraryCall<decltype(&function)>(#function, fonts.member)
  static const bool loaded =
      loadSystemLibrary("libfreetype.so.6", {
                                 FONT_CALL(ftInitFreeType, FT_Init_FreeType),
                                 FONT_CALL(ftNewFace, FT_New_Face),
                                 FONT_CALL(ftDoneFace, FT_Done_Face),
                                 FONT_CALL(ftSetPixelSizes, FT_Set_Pixel_Sizes),
                                 FONT_CALL(ftGetCharIndex, FT_Get_Char_Index),
                                 FONT_CALL(ftLoadGlyph, FT_Load_Glyph),
                                 }) &&
      loadSystemLibrary("libfontconfig.so.1", {
                                 FONT_CALL(fcInit, FcInit),
                                 FONT_CALL(fcNameParse, FcNameParse),
                                 FONT_CALL(fcConfigSubstitute, FcConfigSubstitute),
                                 FONT_CALL(fcDefaultSubstitute, FcDefaultSubstitute),
                                 FONT_CALL(fcFontMatch, FcFontMatch),
                                 FONT_CALL(fcPatternDestroy, FcPatternDestroy),
                                 FONT_CALL(fcPatternGetString, FcPatternGetString),
                                 FONT_CALL(fcPatternGetInteger, FcPatternGetInteger),
                                 });
#undef FONT_CALL
  return loaded;
}

struct DialogFont {
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int loadedPixels = 0;
};

DialogFont font;

// The first scalable sans-serif face fontconfig matches; none leaves the
// dialog without text, which standard error still carries.
FT_Face dialogFace() {
  if (font.tried) return font.face;
  font.tried = true;
  if (!fontLibrariesLoaded()) return nullptr;
  if (fonts.ftInitFreeType(&font.library) != 0) return nullptr;
  if (!fonts.fcInit()) return nullptr;
  FcPattern* pattern = fonts.fcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:scalable=true"));
  if (!pattern) return nullptr;
  fonts.fcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fonts.fcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = fonts.fcFontMatch(nullptr, pattern, &result);
  fonts.fcPatternDestroy(pattern);
  if (!match) return nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  if (fonts.fcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
    fonts.fcPatternGetInteger(match, FC_INDEX, 0, &index);
    FT_Face face = nullptr;
    if (fonts.ftNewFace(font.library, reinterpret_cast<const char*>(file), index, &face) == 0) {
      if (FT_IS_SCALABLE(face))
        font.face = face;
      else
        fonts.ftDoneFace(face);
    }
  }
  fonts.fcPatternDestroy(match);
  return font.face;
}

FT_Face faceAt(int pixels) {
  FT_Face face = dialogFace();
  if (!face) return nullptr;
  if (font.loadedPixels != pixels) {
    if (fonts.ftSetPixelSizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return nullptr;
    font.loadedPixels = pixels;
  }
  return face;
}

FT_UInt glyphIndex(FT_Face face, char32_t c) {
  FT_UInt index = fonts.ftGetCharIndex(face, c);
  // What the font cannot show stands as a question mark.
  return index ? index : fonts.ftGetCharIndex(face, U'?');
}

// Advance of a character at the face's current size, 16.16 pixels, without
// hinting, so that advances at any scale are that multiple of these.
FT_Fixed advanceOf(FT_Face face, char32_t c) {
  if (fonts.ftLoadGlyph(face, glyphIndex(face, c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  return face->glyph->linearHoriAdvance;
}

struct LineMetrics {
  int ascent = 0, descent = 0;  // pixels, descent positive
};

LineMetrics metricsAt(int pixels) {
  FT_Face face = faceAt(pixels);
  if (!face) return LineMetrics{pixels * 3 / 4, pixels / 4};
  const FT_Size_Metrics& m = face->size->metrics;
  return LineMetrics{static_cast<int>((m.ascender + 63) / 64), static_cast<int>((-m.descender + 63) / 64)};
}

// ---------------------------------------------------------------- pixels

struct Canvas {
  std::uint32_t* pixels;
  int width, height;
};

void fillRect(Canvas& c, int x, int y, int width, int height, std::uint32_t colour) {
  const int x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int x1 = std::min(x + width, c.width), y1 = std::min(y + height, c.height);
  for (int row = y0; row < y1; ++row)
    std::fill(c.pixels + static_cast<std::ptrdiff_t>(row) * c.width + x0,
              c.pixels + static_cast<std::ptrdiff_t>(row) * c.width + x1, colour);
}

void outlineRect(Canvas& c, int x, int y, int width, int height, int thickness, std::uint32_t colour) {
  fillRect(c, x, y, width, thickness, colour);
  fillRect(c, x, y + height - thickness, width, thickness, colour);
  fillRect(c, x, y, thickness, height, colour);
  fillRect(c, x + width - thickness, y, thickness, height, colour);
}

std::uint32_t blend(std::uint32_t under, std::uint32_t over, unsigned coverage) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned a = (under >> shift) & 0xFF, b = (over >> shift) & 0xFF;
    out |= ((a * (255 - coverage) + b * coverage + 127) / 255) << shift;
  }
  return out;
}

void drawGlyphBitmap(Canvas& c, const FT_Bitmap& bitmap, int left, int top, std::uint32_t colour) {
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const int y = top + static_cast<int>(row);
    if (y < 0 || y >= c.height) continue;
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const int x = left + static_cast<int>(column);
      if (x < 0 || x >= c.width) continue;
      unsigned coverage = 0;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        coverage = (source[column / 8] & (0x80 >> (column % 8))) ? 255 : 0;
      else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
        coverage = source[column];
      if (coverage == 0) continue;
      std::uint32_t& pixel = c.pixels[static_cast<std::ptrdiff_t>(y) * c.width + x];
      pixel = blend(pixel, colour, coverage);
    }
  }
}

// Draws a line of text with its pen starting at (x, baseline), buffer
// pixels, at `scale`, placing each glyph where the unhinted advances in
// surface units put it, so the text covers what measureText said.
void drawText(Canvas& c, int x, int baseline, const std::u32string& text, int scale, std::uint32_t colour) {
  FT_Face face = faceAt(fontPixels * scale);
  if (!face) return;
  FT_Fixed pen = 0;  // 16.16 buffer pixels
  for (char32_t ch : text) {
    if (fonts.ftLoadGlyph(face, glyphIndex(face, ch), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
    const FT_GlyphSlot glyph = face->glyph;
    const int penX = x + static_cast<int>((pen + 0x8000) >> 16);
    drawGlyphBitmap(c, glyph->bitmap, penX + glyph->bitmap_left, baseline - glyph->bitmap_top, colour);
    pen += glyph->linearHoriAdvance;
  }
}

void bufferReleased(void* data, wl_buffer*) { static_cast<DialogBuffer*>(data)->busy = false; }
const wl_buffer_listener bufferListener = {bufferReleased};

void destroyBuffer(DialogBuffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.pixels) munmap(b.pixels, b.bytes);
  b = DialogBuffer{};
}

// A free buffer of that size, made when there is none; null when shared
// memory cannot be had.
DialogBuffer* freeBuffer(Window& w, int width, int height) {
  std::erase_if(w.buffers, [&](const auto& b) {
    const bool stale = !b->busy && (b->width != width || b->height != height);
    if (stale) destroyBuffer(*b);
    return stale;
  });
  for (auto& b : w.buffers)
    if (!b->busy) return b.get();

  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  const std::size_t bytes = stride * static_cast<std::size_t>(height);
  const int fd = memfd_create("dialog", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  wl_shm_pool* pool = wl_shm_create_pool(wl().shm, fd, static_cast<std::int32_t>(bytes));
  close(fd);
  auto b = std::make_unique<DialogBuffer>();
  b->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                        WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  b->pixels = pixels;
  b->bytes = bytes;
  b->width = width;
  b->height = height;
  wl_buffer_add_listener(b->buffer, &bufferListener, b.get());
  w.buffers.push_back(std::move(b));
  return w.buffers.back().get();
}

void paintView(Canvas& c, const DialogView& v, int scale) {
  fillRect(c, 0, 0, c.width, c.height, faceColour);
  const LineMetrics metrics = metricsAt(fontPixels);
  const int ascent = metricsAt(fontPixels * scale).ascent;
  for (std::size_t i = 0; i < v.lines.size(); ++i) {
    const int top = (v.margin + static_cast<int>(i) * v.lineHeight) * scale;
    drawText(c, v.margin * scale, top + ascent, v.lines[i], scale, inkColour);
  }
  const int bx = v.buttonX * scale, by = v.buttonY * scale;
  const int bw = v.buttonWidth * scale, bh = v.buttonHeight * scale;
  fillRect(c, bx, by, bw, bh, v.pressed ? inkColour : shadeColour);
  outlineRect(c, bx, by, bw, bh, scale, inkColour);
  const std::u32string ok = U"OK";
  const int okX = v.buttonX + (v.buttonWidth - measureText(ok)) / 2;
  const int baseline = v.buttonY + (v.buttonHeight + metrics.ascent - metrics.descent) / 2;
  drawText(c, okX * scale, baseline * scale, ok, scale, v.pressed ? faceColour : inkColour);
}

}  // namespace

void redrawDialog(Window& w) {
  if (w.kind != NativeWindowRequest::Dialog || !w.configured || !w.viewSet) return;
  const int width = std::min(w.logicalWidth * w.scale, maximumBufferSide);
  const int height = std::min(w.logicalHeight * w.scale, maximumBufferSide);
  // A buffer's size must be a whole multiple of its scale.
  const int scale = (width % w.scale == 0 && height % w.scale == 0) ? w.scale : 1;
  DialogBuffer* b = freeBuffer(w, width, height);
  if (!b) return;
  Canvas canvas{static_cast<std::uint32_t*>(b->pixels), width, height};
  paintView(canvas, w.view, scale);
  b->busy = true;
  wl_surface_set_buffer_scale(w.surface, scale);
  wl_surface_attach(w.surface, b->buffer, 0, 0);
  if (wl().compositorVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
    wl_surface_damage_buffer(w.surface, 0, 0, width, height);
  else
    wl_surface_damage(w.surface, 0, 0, w.logicalWidth, w.logicalHeight);
  wl_surface_commit(w.surface);
  wl_display_flush(wl().display);
}

void releaseDialogBuffers(Window& w) {
  for (auto& b : w.buffers) destroyBuffer(*b);
  w.buffers.clear();
}

void setDialogView(Window& w, const DialogView& view) {
  if (w.kind != NativeWindowRequest::Dialog) return;
  w.view = view;
  w.viewSet = true;
  redrawDialog(w);
}

void dialogArea(int* width, int* height) {
  // Dialogs are laid out in surface units: the output's size at scale 1.
  int w = 0, h = 0;
  if (const Output* output = primaryOutput()) {
    outputPixelSize(*output, &w, &h);
    w /= std::max(output->scale, 1);
    h /= std::max(output->scale, 1);
  }
  if (width) *width = w;
  if (height) *height = h;
}

int measureText(const std::u32string& text) {
  FT_Face face = faceAt(fontPixels);
  if (!face) return static_cast<int>(text.size()) * fontPixels * 6 / 10;
  FT_Fixed width = 0;
  for (char32_t c : text) width += advanceOf(face, c);
  return static_cast<int>((width + 0xFFFF) >> 16);
}

int lineHeight() {
  const LineMetrics m = metricsAt(fontPixels);
  return m.ascent + m.descent + 2;
}

}  // namespace wayland
