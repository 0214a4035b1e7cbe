// The glyph table, the glyph chosen for each character code and the quad of
// each character: the parts of the bitmap font that need no GL.
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "gfx/font.h"

namespace {

using Pairs = std::array<GLfixed, 8>;

Pairs pairsOf(const GlyphQuad& quad) {
  Pairs pairs{};
  for (int i = 0; i < 8; ++i) pairs[i] = quad.st[i];
  return pairs;
}

using Vertices = std::array<GLfixed, 12>;

Vertices verticesOf(const GlyphVertices& quad) {
  Vertices vertices{};
  for (int i = 0; i < 12; ++i) vertices[i] = quad.xyz[i];
  return vertices;
}

TEST(GlyphTable, FirstFontBuildsTheTableAndLaterFontsLeaveItAlone) {
  const BitmapFont first(7, 15, 15);
  ASSERT_EQ(glyphTableBuilt, 1);

  // Space, and code 159 in the last cell of the sheet.
  EXPECT_EQ(pairsOf(glyphTable[0]), (Pairs{0, 57344, 4096, 57344, 4096, 65536, 0, 65536}));
  EXPECT_EQ(pairsOf(glyphTable[127]), (Pairs{61440, 0, 65536, 0, 65536, 8192, 61440, 8192}));

  // Every entry is the exact 16.16 form of its cell's bounds.
  for (int k = 0; k < glyphCount; ++k) {
    const double col = k % 16;
    const double row = k / 16;
    const double left = col / 16 * 65536;
    const double right = (col + 1) / 16 * 65536;
    const double top = (1 - row / 8) * 65536;
    const double bottom = (1 - row / 8 - 1.0 / 8) * 65536;
    const Pairs expected{static_cast<GLfixed>(left),  static_cast<GLfixed>(bottom),
                         static_cast<GLfixed>(right), static_cast<GLfixed>(bottom),
                         static_cast<GLfixed>(right), static_cast<GLfixed>(top),
                         static_cast<GLfixed>(left),  static_cast<GLfixed>(top)};
    EXPECT_EQ(pairsOf(glyphTable[k]), expected) << "entry " << k;
  }

  // A later font only stores its fields: a marked entry survives it.
  const GlyphQuad saved = glyphTable[5];
  glyphTable[5].st[0] = -1;
  const BitmapFont second(9, 8, 12);
  EXPECT_EQ(glyphTable[5].st[0], -1);
  glyphTable[5] = saved;
  EXPECT_EQ(glyphTableBuilt, 1);
}

TEST(GlyphTable, EachCodeSelectsItsCellAndCodesWithoutGlyphAreBlank) {
  struct Case {
    int code;
    int entry;
  };
  const Case cases[] = {
      {' ', 0},    {'-', 13},   {'0', 16},   {'A', 33},  {'~', 94},  {127, 95},
      {128, 96},   {159, 127},  // code page 850 letters and symbols up to the florin sign
      {160, 0},    {255, 0},    {'\n', 0},   {0x1F, 0},  {1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyphEntryFor(static_cast<unsigned char>(c.code)), c.entry) << "code " << c.code;
  }
}

TEST(GlyphQuad, LetterAAtTheOriginCoversOneCellAndSamplesColumn1Row2) {
  const Vertices quad = verticesOf(glyphVertices(0, 0, 0, 15, 15));
  EXPECT_EQ(quad, (Vertices{0, 0, 0, 983040, 0, 0, 983040, 983040, 0, 0, 983040, 0}));

  const GlyphQuad cell = glyphQuadFor(glyphEntryFor('A'));
  EXPECT_EQ(pairsOf(cell), (Pairs{4096, 40960, 8192, 40960, 8192, 49152, 4096, 49152}));
}

TEST(GlyphQuad, CharactersStepByTheAdvanceFromTheStart) {
  struct Case {
    int x, y, index, advance, height;
    Vertices expected;
  };
  const Case cases[] = {
      // The third cell of a text at (10, -4), 8 wide and 12 tall.
      {10, -4, 2, 8, 12,
       {26 * 65536, -4 * 65536, 0, 34 * 65536, -4 * 65536, 0, 34 * 65536, 8 * 65536, 0,
        26 * 65536, 8 * 65536, 0}},
      // Negative positions work the same way.
      {-30, -100, 1, 15, 15,
       {-15 * 65536, -100 * 65536, 0, 0, -100 * 65536, 0, 0, -85 * 65536, 0, -15 * 65536,
        -85 * 65536, 0}},
      // Past the 16.16 range the values are held at its ends, never wrapped.
      {32760, -32768, 1, 15, -15,
       {INT_MAX, INT_MIN, 0, INT_MAX, INT_MIN, 0, INT_MAX, INT_MIN, 0, INT_MAX, INT_MIN, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verticesOf(glyphVertices(c.x, c.y, c.index, c.advance, c.height)), c.expected)
        << "at (" << c.x << ", " << c.y << ") index " << c.index;
  }
}

}  // namespace
