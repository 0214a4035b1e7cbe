/*
 * Builds one fixed rumble effect and hands it to a pad's driver; the id that uploadRumble returns
 * is what playRumble and removeRumble need, on the same device.
 */
#include "rumble.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "parse.h"

namespace tilt {

ff_effect rumbleEffect() {
  ff_effect effect{};
  effect.type = FF_RUMBLE;
  effect.id = -1;
  effect.replay.length = rumbleLengthMs;
  effect.replay.delay = 0;
  effect.u.rumble.strong_magnitude = rumbleStrongMagnitude;
  effect.u.rumble.weak_magnitude = rumbleWeakMagnitude;
  return effect;
}

bool canRumble(const unsigned long* ffBits, std::size_t bitCount) {
  return testBit(ffBits, bitCount, FF_RUMBLE);
}

int uploadRumble(int fd) {
  ff_effect effect = rumbleEffect();
  for (;;) {
    // On success the kernel has replaced the -1 in effect.id with the id it assigned; ioctl itself
    // returns just 0.
    if (ioctl(fd, EVIOCSFF, &effect) == 0) return effect.id;
    if (errno != EINTR) return -1;
  }
}

bool playRumble(int fd, int effect) {
  input_event event{};
  event.type = EV_FF;
  event.code = static_cast<__u16>(effect);
  event.value = 1;  // play once
  for (;;) {
    const ssize_t written = write(fd, &event, sizeof event);
    // A partial write counts as a failure and is not continued.
    if (written >= 0) return written == static_cast<ssize_t>(sizeof event);
    if (errno != EINTR) return false;
  }
}

void removeRumble(int fd, int effect) { ioctl(fd, EVIOCRMFF, effect); }

}  // namespace tilt
