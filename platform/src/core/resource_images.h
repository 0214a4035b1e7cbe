// The program's icon resources as pixels, for the desktop (LoadBitmapPixels,
// the bitmaps' counterpart, is the program's own: platform/bitmap.h).
#pragma once

#include <vector>

#include "icon.h"
#include "platform/win_types.h"

// The images of an icon (a handle from LoadIconW), in the order its group
// lists them. Only images that carry their own alpha (32 bits per pixel)
// are taken. Empty when the icon has none; a bad image is reported on
// standard error and left out.
std::vector<IconPixels> iconImages(HICON icon);
