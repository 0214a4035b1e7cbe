// Font sheets made by the tests, so that what text puts on screen can be
// read back exactly: 256 x 128 texels of 16 x 8 cells, rows from the top of
// the picture, the space cell black.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <vector>

#include "harness/harness.h"

namespace testsheet {

// Solid cells: every cell but the space is white, so a text's ink fills
// its cells and shows the drawing colour unchanged.
// Coded cells: each cell is one flat colour that names it (see cellColour).
enum class Kind { Solid, Coded };

// The colour of the cell in `column` and `row` of a coded sheet; distinct for
// every cell even after a 5-6-5 frame buffer.
inline harness::Rgb cellColour(int column, int row) {
  return harness::Rgb{static_cast<std::uint8_t>(16 * column + 8),
                      static_cast<std::uint8_t>(32 * row + 16), 255};
}

// Makes the sheet as a texture with nearest filtering and clamped edges, and
// leaves it bound.
inline GLuint makeSheet(Kind kind) {
  constexpr int width = 256, height = 128;
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    // GL's first row is the bottom of the picture.
    const int row = (height - 1 - y) / 16;
    for (int x = 0; x < width; ++x) {
      const int column = x / 16;
      harness::Rgb colour{255, 255, 255};
      if (kind == Kind::Coded) colour = cellColour(column, row);
      if (column == 0 && row == 0) colour = harness::Rgb{0, 0, 0};
      std::uint8_t* texel = &texels[static_cast<std::size_t>((y * width + x) * 3)];
      texel[0] = colour.r;
      texel[1] = colour.g;
      texel[2] = colour.b;
    }
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

// Whether two colours agree within what a 5-6-5 frame buffer keeps.
inline bool near565(harness::Rgb a, harness::Rgb b, int tolerance = 9) {
  const auto close = [&](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
  return close(a.r, b.r) && close(a.g, b.g) && close(a.b, b.b);
}

}  // namespace testsheet
