#include "watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tilt {
namespace {

// A node made, removed or renamed, or its mode, owner or ACL changed.
constexpr std::uint32_t watchedEvents =
    IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR;

// Event records taken per read, and reads per call: a flood of events
// cannot keep a reading from returning (the queue's overflow is an event
// of its own, and counts as a change).
constexpr std::size_t bufferSize = 4096;
constexpr int readsPerCall = 8;

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The folder that holds path, and path's name in it ("/dev/input": "/dev"
// and "input"). False when path has no parent to watch.
bool splitParent(const char* path, char* parent, std::size_t parentCapacity, char* name,
                 std::size_t nameCapacity) {
  std::size_t end = std::strlen(path);
  while (end > 1 && path[end - 1] == '/') --end;
  std::size_t slash = end;
  while (slash > 0 && path[slash - 1] != '/') --slash;
  const std::size_t nameLength = end - slash;
  if (nameLength == 0 || nameLength >= nameCapacity) return false;
  std::memcpy(name, path + slash, nameLength);
  name[nameLength] = '\0';
  std::size_t parentLength = slash;
  while (parentLength > 1 && path[parentLength - 1] == '/') --parentLength;
  if (parentLength == 0) {
    parent[0] = '.';
    parent[1] = '\0';
    return parentCapacity >= 2;
  }
  if (parentLength >= parentCapacity) return false;
  std::memcpy(parent, path, parentLength);
  parent[parentLength] = '\0';
  return true;
}

void watchInputFolder(DeviceWatch& watch, const SourcePlaces& places) {
  watch.inputWatch = inotify_add_watch(watch.fd, places.inputDirectory, watchedEvents);
}

// Whether an entry of that name in a watched folder is a tilt device's, or
// the evdev node folder itself.
bool concernsDevices(const DeviceWatch& watch, const char* name) {
  return startsWith(name, "event") || startsWith(name, "iio:device") ||
         (watch.inputName[0] && std::strcmp(name, watch.inputName) == 0);
}

}  // namespace

bool startWatch(DeviceWatch& watch, const SourcePlaces& places) {
  stopWatch(watch);
  watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch.fd < 0) return false;
  watchInputFolder(watch, places);
  char parent[PATH_MAX];
  if (splitParent(places.inputDirectory, parent, sizeof parent, watch.inputName,
                  sizeof watch.inputName)) {
    inotify_add_watch(watch.fd, parent, watchedEvents);
  }
  // The same folder twice is one watch with the same events.
  inotify_add_watch(watch.fd, iioNodeDirectory, watchedEvents);
  inotify_add_watch(watch.fd, places.iioRoot, watchedEvents);
  return true;
}

bool devicesChanged(DeviceWatch& watch, const SourcePlaces& places) {
  if (watch.fd < 0) return false;
  bool changed = false;
  alignas(inotify_event) char buffer[bufferSize];
  for (int round = 0; round < readsPerCall; ++round) {
    const ssize_t got = read(watch.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: nothing (more) has happened
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      if (event.mask & IN_Q_OVERFLOW) {
        changed = true;
      } else if (event.mask & IN_IGNORED) {
        // The evdev node folder was removed: look for it again.
        if (event.wd == watch.inputWatch) {
          watch.inputWatch = -1;
          changed = true;
        }
      } else if (event.len > 0 && concernsDevices(watch, name)) {
        changed = true;
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  if (changed && watch.inputWatch < 0) watchInputFolder(watch, places);
  return changed;
}

void stopWatch(DeviceWatch& watch) {
  if (watch.fd >= 0) close(watch.fd);
  watch = DeviceWatch{};
}

}  // namespace tilt
