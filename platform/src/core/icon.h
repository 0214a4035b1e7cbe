// Icon resources as the desktop wants them.
//
// An icon handle (from LoadIconW) is a group icon resource of the program:
// a directory whose entries name icon resources, one per image. The parsers
// below are pure functions over stored bytes; every length and field is
// checked against the data, so a malformed resource is an error, never a
// read past its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

// One entry of a group icon directory.
struct IconGroupEntry {
  int width;  // 1 to 256 (a stored 0 means 256)
  int height;
  int colourCount;
  WORD planes;
  WORD bitCount;
  DWORD bytes;  // size of the icon resource
  WORD id;      // identifier of the icon resource
};

// Parses a stored group icon directory: a 6-byte header (reserved 0, type 1,
// count) and 14 bytes per image. False, with a message, when malformed.
bool parseIconGroup(const BYTE* data, std::size_t size, std::vector<IconGroupEntry>* entries,
                    std::string* error);

// An icon image as ARGB pixels (alpha in the top byte, not premultiplied),
// the top row first.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// Decodes a stored 32-bit icon image: a BITMAPINFOHEADER of double height,
// width x height BGRA pixels bottom-up, then the 1-bit AND mask. An image
// whose alpha is zero throughout takes its transparency from the mask.
// False, with a message, when malformed or of another depth.
bool decodeIconImage(const BYTE* data, std::size_t size, IconPixels* out, std::string* error);
