// Devices that come and go, for the automatic choice: one inotify
// descriptor, read without blocking once per reading, that says when a
// tilt device may have appeared or gone.
//
// Watched: the evdev node folder (/dev/input: a node appears when a device
// is plugged in, and udev changes its mode and ACL just after, so a node
// first met unreadable is met again once the user may read it; a folder
// that does not exist yet is looked for again when its parent changes);
// /dev, where an IIO device with a buffer or events (every common
// accelerometer driver) has its iio:deviceN node; and the IIO root itself.
// sysfs sends no inotify events, so the IIO root's watch serves only a tree
// that is an ordinary folder (KWOMP_IIO_ROOT); on a real system the /dev
// node is what tells of an accelerometer that arrives.
#pragma once

#include <climits>

#include "sources.h"

namespace tilt {

// Where IIO devices' character device nodes appear.
inline constexpr const char* iioNodeDirectory = "/dev";

struct DeviceWatch {
  int fd = -1;
  int inputWatch = -1;         // the evdev node folder's watch; -1 while it cannot be watched
  char inputName[NAME_MAX + 1] = {};  // that folder's name in its parent
};

// Starts watching the places; false (and nothing to read) when inotify is
// not available, which only means that devices are not followed.
bool startWatch(DeviceWatch& watch, const SourcePlaces& places);
// Whether a device node or IIO device may have come or gone since the last
// call. Never blocks.
bool devicesChanged(DeviceWatch& watch, const SourcePlaces& places);
void stopWatch(DeviceWatch& watch);

}  // namespace tilt
