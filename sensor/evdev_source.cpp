// The evdev source: an accelerometer (INPUT_PROP_ACCELEROMETER) or a
// gamepad's left stick, read from a non-blocking descriptor kept open, and
// the gamepad's rumble.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "rumble.h"
#include "sources.h"
#include "system.h"

namespace tilt {
namespace {

constexpr std::size_t bitsPerWord = sizeof(unsigned long) * 8;
constexpr std::size_t wordsFor(std::size_t bits) { return (bits + bitsPerWord - 1) / bitsPerWord; }

// Event records taken per read call, and read calls per reading: a device
// that floods events cannot keep a reading from returning.
constexpr std::size_t eventsPerRead = 64;
constexpr int readsPerReading = 16;

bool queryAxis(int fd, unsigned code, EvdevAxisRange* range, int* value) {
  input_absinfo info{};
  if (ioctl(fd, EVIOCGABS(code), &info) < 0) return false;
  *range = EvdevAxisRange{info.minimum, info.maximum, info.flat, info.resolution};
  *value = info.value;
  return true;
}

void closeDevice(EvdevSource& source) {
  if (source.fd >= 0) {
    if (source.rumbleEffect >= 0) removeRumble(source.fd, source.rumbleEffect);
    close(source.fd);
  }
  source = EvdevSource{};
}

// The same device as fd opened read-write, for its force feedback: -1 where
// the node does not allow writing (a pad the user may read but not write,
// as udev grants some) or no longer leads to the same device.
int openForWriting(const char* path, int fd) {
  const int writable = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (writable < 0) return -1;
  struct stat was, is;
  if (fstat(fd, &was) != 0 || fstat(writable, &is) != 0 || !S_ISCHR(is.st_mode) ||
      is.st_rdev != was.st_rdev) {
    close(writable);
    return -1;
  }
  return writable;
}

// Opens the device node path when it is of the wanted kind.
bool openEvdevDevice(EvdevSource& source, const char* path, EvdevKind wanted) {
  closeDevice(source);
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat status;
  unsigned long properties[wordsFor(INPUT_PROP_CNT)] = {};
  unsigned long events[wordsFor(EV_CNT)] = {};
  unsigned long keys[wordsFor(KEY_CNT)] = {};
  unsigned long axes[wordsFor(ABS_CNT)] = {};
  unsigned long effects[wordsFor(FF_CNT)] = {};
  const bool queried = fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) &&
                       ioctl(fd, EVIOCGBIT(0, sizeof events), events) >= 0 &&
                       ioctl(fd, EVIOCGBIT(EV_ABS, sizeof axes), axes) >= 0;
  if (queried) {
    // Kernels before 3.x have no properties; the bits then stay clear.
    ioctl(fd, EVIOCGPROP(sizeof properties), properties);
    ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys);
    if (testBit(events, EV_CNT, EV_FF)) ioctl(fd, EVIOCGBIT(EV_FF, sizeof effects), effects);
  }
  const EvdevCapabilities capabilities{properties, INPUT_PROP_CNT, events, EV_CNT,
                                       keys,       KEY_CNT,        axes,   ABS_CNT};
  const EvdevKind kind = queried ? classifyEvdev(capabilities) : EvdevKind::Unusable;
  EvdevSource opened;
  opened.fd = fd;
  opened.kind = kind;
  bool ok = kind == wanted && queryAxis(fd, ABS_X, &opened.range[0], &opened.axes.x);
  if (ok && testBit(axes, ABS_CNT, ABS_Y)) {
    opened.hasY = queryAxis(fd, ABS_Y, &opened.range[1], &opened.axes.y);
  }
  // Without a resolution an accelerometer's units are unknown.
  if (ok && kind == EvdevKind::Accelerometer && opened.range[0].resolution <= 0) ok = false;
  if (!ok) {
    close(fd);
    return false;
  }
  if (kind == EvdevKind::Gamepad && canRumble(effects, FF_CNT)) {
    const int writable = openForWriting(path, fd);
    if (writable >= 0) {
      close(fd);
      opened.fd = writable;
      opened.rumbleEffect = uploadRumble(writable);
    }
  }
  std::snprintf(opened.description, sizeof opened.description, "%s %s",
                kind == EvdevKind::Gamepad ? "the gamepad" : "the evdev accelerometer", path);
  source = opened;
  return true;
}

// Opens the first device of the wanted kind among directory's event nodes.
bool openFirstEvdev(EvdevSource& source, const char* directory, EvdevKind wanted) {
  NumberedNodes nodes;
  if (!listNumberedNodes(nodes, directory, "event")) return false;
  for (std::size_t i = 0; i < nodes.count; ++i) {
    char path[PATH_MAX];
    if (numberedNodePath(nodes, i, path, sizeof path) && openEvdevDevice(source, path, wanted)) {
      return true;
    }
  }
  return false;
}

bool openEvdev(SourceState& state, const SourcePlaces& places, const char* path, EvdevKind wanted) {
  return path ? openEvdevDevice(state.evdev, path, wanted)
              : openFirstEvdev(state.evdev, places.inputDirectory, wanted);
}

}  // namespace

bool openEvdevAccelerometer(SourceState& state, const SourcePlaces& places, const char* path) {
  return openEvdev(state, places, path, EvdevKind::Accelerometer);
}

bool openGamepad(SourceState& state, const SourcePlaces& places, const char* path) {
  return openEvdev(state, places, path, EvdevKind::Gamepad);
}

ReadStatus readEvdev(SourceState& state, Tilt* tilt) {
  EvdevSource& source = state.evdev;
  *tilt = Tilt{};
  if (source.fd < 0) return ReadStatus::Broken;
  input_event buffer[eventsPerRead];
  for (int round = 0; round < readsPerReading; ++round) {
    const ssize_t got = read(source.fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return ReadStatus::Broken;  // ENODEV once the device is unplugged
    }
    evdevApply(source.axes, reinterpret_cast<const unsigned char*>(buffer),
               static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < sizeof buffer) break;
  }
  if (source.axes.needResync) {
    EvdevAxisRange range;
    if (!queryAxis(source.fd, ABS_X, &range, &source.axes.x)) return ReadStatus::Broken;
    if (source.hasY && !queryAxis(source.fd, ABS_Y, &range, &source.axes.y)) {
      return ReadStatus::Broken;
    }
    source.axes.needResync = false;
  }
  const EvdevAxisRange& rx = source.range[0];
  const EvdevAxisRange& ry = source.range[1];
  if (source.kind == EvdevKind::Accelerometer) {
    tilt->x = evdevAccelTilt(source.axes.x, rx.resolution);
    if (source.hasY) tilt->y = evdevAccelTilt(source.axes.y, ry.resolution);
  } else {
    tilt->x = stickTilt(source.axes.x, rx.minimum, rx.maximum, rx.flat);
    // A stick pushed forward reports a smaller ABS_Y.
    if (source.hasY) {
      tilt->y = static_cast<std::int16_t>(-stickTilt(source.axes.y, ry.minimum, ry.maximum, ry.flat));
    }
  }
  return ReadStatus::Live;
}

void closeEvdev(SourceState& state) { closeDevice(state.evdev); }

bool rumbleEvdev(SourceState& state) {
  const EvdevSource& source = state.evdev;
  if (source.fd < 0 || source.rumbleEffect < 0) return false;
  return playRumble(source.fd, source.rumbleEffect);
}

}  // namespace tilt
