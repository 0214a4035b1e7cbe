// Reading one image out of a Windows icon file (.ico).
//
// The file is a 6-byte header (reserved 0, type 1, image count), a 16-byte
// directory entry per image (width, height, colour count, reserved, planes,
// bits per pixel, byte count, offset) and the images themselves, each a
// BITMAPINFOHEADER of double height, the colour rows bottom-up and a 1-bit
// AND mask. Every count, offset and length is checked against the data: a
// malformed file is an error with a message, never a read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icon2png {

// An image as RGBA bytes (not premultiplied), rows from the top.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Finds the 32-bit image of side x side pixels in an icon file and decodes
// it. An image whose alpha is zero throughout takes its transparency from
// its AND mask. False, with a message in *error, when the file is malformed
// or holds no such image.
bool extractIconImage(const std::uint8_t* data, std::size_t size, int side, RgbaImage* out,
                      std::string* error);

}  // namespace icon2png
