// Icon resources as the desktop wants them.
#pragma once

#include <vector>

#include "platform/win_types.h"

// The images of an icon (a handle from LoadIconW: a group icon resource of
// a module) in _NET_WM_ICON form: for each image its width, its height and
// then width x height ARGB pixels, one per long. Only images that carry
// their own alpha (32 bits per pixel) are taken. Empty when the icon has none.
std::vector<unsigned long> netWmIconData(HICON icon);
