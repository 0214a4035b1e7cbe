// The seat over Wayland: pointer and touch become button 1 presses and
// releases at window positions, the keyboard goes through its xkbcommon
// keymap to key symbols (with the compositor's key repeat), keyboard focus
// becomes focus events; the cursor over our windows.
#pragma once

#include <cstdint>

#include "wayland_window_list.h"

namespace wayland {

// The seat the registry announced, and its going.
void bindSeat(std::uint32_t name, std::uint32_t version);
void releaseSeat();
// Forgets a window that is being destroyed.
void forgetWindowInput(Window* window);
// The serial of the last input event, for activation requests; 0 when none.
std::uint32_t lastInputSerial();
// Due time of the next key repeat (INT64_MAX: none), and the repeats due now.
std::int64_t nextKeyRepeatNs();
void queueDueKeyRepeats(std::int64_t nowNs);
// The pointer over the main window, buffer pixels; false before it was ever
// over it.
bool pointerPositionOnMain(int* x, int* y);

}  // namespace wayland
