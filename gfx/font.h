// Bitmap-font text: one textured quad per character from the font sheet.
//
// The font sheet is a 256 x 128 texture of 16 x 8 cells; character code
// 32 + k sits in column k mod 16 and row k div 16, rows counted from the top
// of the picture. Text is drawn with 16.16 fixed-point geometry and texture
// coordinates, modulated by the current colour and added to the frame.
#pragma once

#include <GLES/gl.h>

#include "gfx/fixed_point.h"

// Texture coordinates of one glyph in 16.16 fixed point: (left, bottom),
// (right, bottom), (right, top), (left, top).
struct GlyphQuad {
  GLfixed st[8];
};

inline constexpr int glyphCount = 128;
inline constexpr int firstGlyphCode = 32;  // the space
inline constexpr int lastGlyphCode = firstGlyphCode + glyphCount - 1;  // 159
// Size of the buffer a text is formatted into, the terminating zero included.
inline constexpr int textBufferSize = 256;

// Entry k serves character code 32 + k.
extern GlyphQuad glyphTable[glyphCount];
// 1 once glyphTable has been built; never cleared.
extern unsigned char glyphTableBuilt;

// The texture coordinates of glyph entry k (0 to 127): the cell's exact
// 16.16 bounds, 1/16 of the sheet wide and 1/8 high.
constexpr GlyphQuad glyphQuadFor(int k) {
  const GLfixed cellWidth = fixedOne / 16;  // 4096
  const GLfixed cellHeight = fixedOne / 8;  // 8192
  const GLfixed col = k % 16;
  const GLfixed row = k / 16;
  const GLfixed left = cellWidth * col;
  const GLfixed right = left + cellWidth;
  const GLfixed top = fixedOne - cellHeight * row;
  const GLfixed bottom = top - cellHeight;
  return GlyphQuad{{left, bottom, right, bottom, right, top, left, top}};
}

// The glyph entry a character code is drawn with. Codes without a glyph
// (control characters, 160 and above) are drawn as the blank space cell.
constexpr int glyphEntryFor(unsigned char code) {
  return (code >= firstGlyphCode && code <= lastGlyphCode) ? code - firstGlyphCode : 0;
}

// The quad of one character: four vertices of (x, y, z) in 16.16, in the
// order (left, bottom), (right, bottom), (right, top), (left, top), so that
// vertex j pairs with the glyph's texture-coordinate pair j.
struct GlyphVertices {
  GLfixed xyz[12];
};

// The quad of character `index` of a text whose first cell has its
// lower-left corner at (x, y), each cell `advance` wide and `height` tall.
// Values beyond the 16.16 range are held at its ends.
GlyphVertices glyphVertices(int x, int y, int index, GLint advance, GLint height);

struct BitmapFont {
  GLuint texture;
  GLint advance;
  GLint height;

  // Stores the fields; the first construction in the process builds glyphTable.
  BitmapFont(GLuint texture, GLint advance, GLint height);

  // Formats like printf into a 256-byte buffer (longer text is cut) and
  // draws it with its first cell's lower-left corner at (x, y), one quad per
  // character. A null format or an empty text draws nothing and touches no
  // GL state. Needs the text state on (beginText) and the colour set.
  void drawText(int x, int y, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));
};

// The program's one font, made by the game initialisation; null until then
// or when it could not be made. No text may be drawn while it is null.
extern BitmapFont* textFont;

// Switches on the arrays, texturing and additive blending that text needs.
void beginText();
// Switches texturing and the arrays off again; blending stays on.
void endText();
