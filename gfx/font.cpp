// Bitmap-font text: the glyph table, the text state and drawText.
#include "gfx/font.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "gfx/gl_state.h"

GlyphQuad glyphTable[glyphCount];
unsigned char glyphTableBuilt = 0;
BitmapFont* textFont = nullptr;

namespace {

// Indices of the strip that covers a quad: triangles (1, 2, 0) and (2, 0, 3).
constexpr GLushort quadStripIndices[4] = {1, 2, 0, 3};

// Text units to 16.16; the wide product cannot overflow, and what lies beyond
// the fixed-point range is held at its ends.
GLfixed unitsToFixed(std::int64_t units) {
  const std::int64_t fixed = units * fixedOne;
  if (fixed > std::numeric_limits<GLfixed>::max()) return std::numeric_limits<GLfixed>::max();
  if (fixed < std::numeric_limits<GLfixed>::min()) return std::numeric_limits<GLfixed>::min();
  return static_cast<GLfixed>(fixed);
}

void buildGlyphTable() {
  for (int k = 0; k < glyphCount; ++k) glyphTable[k] = glyphQuadFor(k);
}

}  // namespace

GlyphVertices glyphVertices(int x, int y, int index, GLint advance, GLint height) {
  const std::int64_t left = std::int64_t{x} + std::int64_t{index} * advance;
  const GLfixed x0 = unitsToFixed(left);
  const GLfixed x1 = unitsToFixed(left + advance);
  const GLfixed y0 = unitsToFixed(y);
  const GLfixed y1 = unitsToFixed(std::int64_t{y} + height);
  return GlyphVertices{{x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0}};
}

BitmapFont::BitmapFont(GLuint texture_, GLint advance_, GLint height_)
    : texture(texture_), advance(advance_), height(height_) {
  if (glyphTableBuilt == 0) {
    glyphTableBuilt = 1;
    buildGlyphTable();
  }
}

void BitmapFont::drawText(int x, int y, const char* format, ...) const {
  if (format == nullptr) return;

  char text[textBufferSize];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // A format the C library cannot render draws nothing.
  if (written <= 0) return;
  const std::size_t length = std::strlen(text);
  if (length == 0) return;

  bindTexture2D(texture);

  // Rewritten for each character; GL reads it at each draw. It outlives the
  // call, so the array pointer GL keeps never aims at a finished call's
  // stack, and every text of a frame points GL at the same storage.
  static GlyphVertices quad;
  setVertexArray(3, GL_FIXED, quad.xyz);

  for (std::size_t i = 0; i < length; ++i) {
    quad = glyphVertices(x, y, static_cast<int>(i), advance, height);
    const int entry = glyphEntryFor(static_cast<unsigned char>(text[i]));
    setTexCoordArray(2, GL_FIXED, glyphTable[entry].st);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, quadStripIndices);
  }
}

void beginText() {
  setClientArray(GL_VERTEX_ARRAY, true);
  setClientArray(GL_TEXTURE_COORD_ARRAY, true);
  setCapability(GL_TEXTURE_2D, true);
  setCapability(GL_BLEND, true);
  setBlendFunc(GL_ONE, GL_ONE);
}

void endText() {
  setCapability(GL_TEXTURE_2D, false);
  setClientArray(GL_VERTEX_ARRAY, false);
  setClientArray(GL_TEXTURE_COORD_ARRAY, false);
  setCapability(GL_BLEND, true);
}
