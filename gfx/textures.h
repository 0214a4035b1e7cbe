// The three textures made from the embedded bitmaps, in RGB 5-6-5.
#pragma once

#include <GLES/gl.h>

#include <cstddef>

#include "platform/win_types.h"

// Entry 0 the ledge, entry 1 the ball, entry 2 the font sheet.
extern GLuint TextureSet[3];
// Bitmap resource of each TextureSet entry, in the same order.
extern const BYTE textureResourceIds[3];

// One pixel (blue, green, red bytes) as a 5-6-5 texel: the top 5, 6 and 5
// bits of red, green and blue.
constexpr GLushort rgb565(BYTE blue, BYTE green, BYTE red) {
  return static_cast<GLushort>(((red & 0xF8) << 8) | ((green & 0xFC) << 3) | (blue >> 3));
}

// Converts a 24-bit pixel copy (blue, green, red per pixel, rows bottom-up
// with no gap) into 5-6-5 texels in the same order: texel i from pixel i.
void convertToRgb565(const BYTE* bgr, std::size_t pixelCount, GLushort* texels);

// Loads the ledge, ball and font bitmaps into TextureSet. Needs a current context;
// leaves the font texture bound.
void loadTextures();
