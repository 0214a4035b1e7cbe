// Bitmap resources as pixels.
//
// What the program relies on from this: LoadBitmapPixels gives the pixels of
// a BITMAP resource of the module as a 24-bit copy: width x height pixels of
// three bytes each, blue, green, red, rows with no gap between them and the
// bottom row of the picture first. Pixel (x, r) with r counted from the
// bottom starts at byte (r * width + x) * 3.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

struct BitmapPixels {
  int width = 0;
  int height = 0;
  std::vector<BYTE> bgr;
};

// Decodes a stored device-independent bitmap (BITMAPINFOHEADER, no file
// header) of 24 bits per pixel, uncompressed, bottom-up or top-down.
// Every field and length is checked against the data; on failure returns
// false and, when error is given, says what is wrong.
bool decodeDib(const BYTE* data, std::size_t size, BitmapPixels* out, std::string* error);

// Finds the BITMAP resource and decodes it. False when it is missing or malformed.
bool LoadBitmapPixels(HMODULE module, LPCWSTR name, BitmapPixels* out);
