// Keys as the program sees them: virtual-key codes and the lParam of key
// and pointer messages. Pure functions, shared by the event translation and
// the injected keys.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Virtual-key code of a key symbol (X11 and xkbcommon share their numbers),
// 0 when the program has no name for the key.
BYTE virtualKeyOf(std::uint32_t keysym);

// lParam of a key message: the repeat count in the low word, the scan code
// in bits 16 to 23, bit 30 when the key was down before (a repeat, and
// every release), bit 31 for a release.
LPARAM keyLParam(unsigned repeatCount, BYTE scanCode, bool repeat, bool released);

// lParam of a pointer message: x in the low 16 bits, y in the high 16 bits.
LPARAM pointerLParam(int x, int y);
