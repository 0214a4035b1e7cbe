// A gamepad's force feedback, as the evdev source drives it: one short,
// light rumble uploaded once when a pad that can rumble is opened
// read-write, played by writing one EV_FF event per bump, and removed
// before the pad is closed.
#pragma once

#include <linux/input.h>

#include <cstddef>

namespace tilt {

// The bump: a tenth of a second of the small, fast motor at a quarter of
// its strength over an eighth of the large one, so it is felt, not heard.
inline constexpr unsigned short rumbleLengthMs = 100;
inline constexpr unsigned short rumbleStrongMagnitude = 0x2000;
inline constexpr unsigned short rumbleWeakMagnitude = 0x4000;

// The effect as EVIOCSFF takes it: a new effect (id -1) of type FF_RUMBLE.
ff_effect rumbleEffect();

// Whether a device with these EV_FF bits (as EVIOCGBIT(EV_FF) fills them)
// can play it.
bool canRumble(const unsigned long* ffBits, std::size_t bitCount);

// Uploads the effect to the device open read-write on fd; its id, or -1
// when the device refuses it.
int uploadRumble(int fd);
// Plays the uploaded effect once; false when the write fails.
bool playRumble(int fd, int effect);
// Removes it from the device.
void removeRumble(int fd, int effect);

}  // namespace tilt
