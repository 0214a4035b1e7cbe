// The program's own font sheet drawn as the screens draw text (the camera,
// the text frame, the credit line's and the pause texts' scales), with the
// texture's bilinear filtering and repeating wrap: a glyph's quad must not
// pick up ink from the neighbouring cells of the sheet along its edges.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "platform/bitmap.h"
#include "platform/win_base.h"
#include "screen_layout.h"

namespace {

constexpr int cellPixels = 16;
constexpr int glyphSize = 15;         // advance and height of the program's font
constexpr int pitch = 2 * glyphSize;  // one blank cell between glyphs
// Eye units per window pixel on the 480 x 640 window, the same across and up.
constexpr double eyePerPixel = 2 * layout::textDepth * layout::frustumTop / layout::screenHeight;

// The sheet as the program embeds it.
struct Sheet {
  BitmapPixels pixels;
  // Cell row and column counted from the cell's top-left corner.
  bool ink(int code, int column, int row) const {
    const int k = code - firstGlyphCode;
    const int x = k % 16 * cellPixels + column;
    const int yFromTop = k / 16 * cellPixels + row;
    const BYTE* p = &pixels.bgr[(static_cast<std::size_t>(pixels.height - 1 - yFromTop) *
                                     static_cast<std::size_t>(pixels.width) +
                                 static_cast<std::size_t>(x)) * 3];
    return p[0] || p[1] || p[2];
  }
  bool rowsBlank(int code, int firstRow, int lastRow) const {
    for (int row = firstRow; row <= lastRow; ++row)
      for (int column = 0; column < cellPixels; ++column)
        if (ink(code, column, row)) return false;
    return true;
  }
  bool columnsBlank(int code, int firstColumn, int lastColumn) const {
    for (int column = firstColumn; column <= lastColumn; ++column)
      for (int row = 0; row < cellPixels; ++row)
        if (ink(code, column, row)) return false;
    return true;
  }
};

class FontSheetEdges : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    loadTextures();
    ASSERT_TRUE(LoadBitmapPixels(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(textureResourceIds[2]),
                                 &sheet.pixels));
    ASSERT_EQ(sheet.pixels.width, 256);
    ASSERT_EQ(sheet.pixels.height, 128);
    ASSERT_EQ(width, layout::screenWidth);
    ASSERT_EQ(height, layout::screenHeight);
  }

  Sheet sheet;
};

// A glyph drawn at text position (tx, ty) of the text frame scaled by
// `scale` and moved by `shift` text units: its quad's edges in window pixels
// (x from the left, y from the top).
struct QuadPixels {
  double left, right, top, bottom;
};
QuadPixels quadPixels(int tx, int ty, float scale, double shift) {
  const double eyeX = scale * (tx + shift) - 70, eyeY = scale * (ty + shift) - 100;
  const double size = scale * glyphSize;
  return QuadPixels{layout::pixelColumn(eyeX), layout::pixelColumn(eyeX + size),
                    layout::pixelRow(eyeY + size), layout::pixelRow(eyeY)};
}

// Pixels whose centres lie less than `depth` pixels inside a quad's edge,
// the band that bilinear filtering fills from the cell's outer texel and the
// texel across the edge.
harness::Rect band(const QuadPixels& q, char edge, double depth) {
  auto first = [](double from) { return static_cast<int>(std::ceil(from - 0.5)); };
  auto last = [](double to) { return static_cast<int>(std::ceil(to - 0.5)) - 1; };
  const int x0 = first(q.left), x1 = last(q.right), y0 = first(q.top), y1 = last(q.bottom);
  switch (edge) {
    case 't': return harness::Rect{x0, y0, x1 - x0 + 1, last(q.top + depth) - y0 + 1};
    case 'b': {
      const int from = first(q.bottom - depth);
      return harness::Rect{x0, from, x1 - x0 + 1, y1 - from + 1};
    }
    case 'l': return harness::Rect{x0, y0, last(q.left + depth) - x0 + 1, y1 - y0 + 1};
    default: {
      const int from = first(q.right - depth);
      return harness::Rect{from, y0, x1 - from + 1, y1 - y0 + 1};
    }
  }
}

// Every glyph from 33 to 159, alone among blank cells, at the credit line's
// scale and at the pause texts' scale, each at four sub-pixel positions.
// Where a cell has no ink in its two outer rows or columns along an edge,
// the quad's pixels within one texel of that edge stay black: the cell next
// to it on the sheet (across the sheet's edge too) adds nothing. Only the
// accents over the capitals Ä Å É Ö Ü use the top row of their cells, so the
// bottom edges of the cells above them are left out.
TEST_F(FontSheetEdges, GlyphQuadsAtTheTextScalesTakeNoInkFromNeighbouringCells) {
  const BitmapFont font(TextureSet[2], glyphSize, glyphSize);
  const std::vector<int> overAccentedCapitals = {126, 127, 128, 137, 138};
  int checkedTopEdges = 0;
  for (float scale : {0.37f, 0.6f}) {
    const double glyphPixels = scale * glyphSize / eyePerPixel;
    const double texelPixels = glyphPixels / cellPixels;
    // Glyph positions in text units, rows downward from near the top of the view.
    const int perRow = static_cast<int>(140 / (scale * pitch));
    const int rows = static_cast<int>(180 / (scale * pitch));
    for (int step = 0; step < 4; ++step) {
      const double shift = step / 4.0 * eyePerPixel / scale;
      for (int code = 33; code < 160;) {
        glClear(GL_COLOR_BUFFER_BIT);
        // The text frame on the camera at the text's scale.
        glPushMatrix();
        applyTextTransform(scale);
        glTranslatef(static_cast<GLfloat>(shift), static_cast<GLfloat>(shift), 0.0f);
        setOpaqueWhite();
        beginText();
        struct Placed {
          int code, tx, ty;
        };
        std::vector<Placed> placed;
        for (int i = 0; i < perRow * rows && code < 160; ++i, ++code) {
          const Placed p{code, i % perRow * pitch, (rows - 1 - i / perRow) * pitch + 10};
          font.drawText(p.tx, p.ty, "%c", static_cast<char>(p.code));
          placed.push_back(p);
        }
        endText();
        glPopMatrix();
        const harness::Image image = readFrame();

        for (const Placed& p : placed) {
          const QuadPixels q = quadPixels(p.tx, p.ty, scale, shift);
          const double depth = 0.9 * texelPixels;
          SCOPED_TRACE("code " + std::to_string(p.code) + " at scale " + std::to_string(scale) + ", step " +
                       std::to_string(step));
          // The glyph is where the bands are looked for (127 has an empty cell).
          if (p.code != 127) {
            EXPECT_GT(harness::countInk(image, band(q, 't', glyphPixels), 0), 0) << "no glyph";
          }
          if (sheet.rowsBlank(p.code, 0, 1)) {
            ++checkedTopEdges;
            EXPECT_EQ(harness::countInk(image, band(q, 't', depth), 0), 0) << "ink along the top edge";
          }
          const bool overAccent = std::find(overAccentedCapitals.begin(), overAccentedCapitals.end(),
                                            p.code) != overAccentedCapitals.end();
          if (!overAccent && sheet.rowsBlank(p.code, 14, 15)) {
            EXPECT_EQ(harness::countInk(image, band(q, 'b', depth), 0), 0) << "ink along the bottom edge";
          }
          if (sheet.columnsBlank(p.code, 0, 1)) {
            EXPECT_EQ(harness::countInk(image, band(q, 'l', depth), 0), 0) << "ink along the left edge";
          }
          if (sheet.columnsBlank(p.code, 14, 15)) {
            EXPECT_EQ(harness::countInk(image, band(q, 'r', depth), 0), 0) << "ink along the right edge";
          }
        }
      }
    }
  }
  // 'o' under '_', 'w' under 'g' and '/' under the florin sign are among them.
  EXPECT_GT(checkedTopEdges, 2 * 4 * 100);
}

}  // namespace
