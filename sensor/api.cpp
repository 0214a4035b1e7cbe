// The library's entry points over a small table of open handles: the three
// every program resolves, and the rumble that programs may resolve.
//
// Test builds: HTC_SENSOR_RECORDING makes the library append one line per
// event to the file named by KWOMP_SENSOR_RECORD ("load" when it is loaded,
// "open ARG HANDLE", "read HANDLE", "rumble HANDLE", "close HANDLE");
// HTC_SENSOR_OMIT_OPEN, HTC_SENSOR_OMIT_READ, HTC_SENSOR_OMIT_CLOSE and
// HTC_SENSOR_OMIT_RUMBLE leave that entry point out.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "HTCSensorSDK.h"
#include "chain.h"

#ifdef HTC_SENSOR_RECORDING
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#endif

#define HTC_SENSOR_EXPORT extern "C" HTC_SENSOR_API

static_assert(sizeof(HTCSensorData) == 20, "the data record is 20 bytes");
static_assert(offsetof(HTCSensorData, tiltX) == 0, "the sideways reading comes first");

namespace {

// Open handles at once; a handle is the address of its slot.
constexpr int handleLimit = 4;

struct Slot {
  bool open = false;
  std::uint32_t sequence = 0;
  tilt::SensorState state;
};

Slot slots[handleLimit];

Slot* slotOf(void* handle) {
  for (Slot& slot : slots) {
    if (handle == &slot && slot.open) return &slot;
  }
  return nullptr;
}

#ifdef HTC_SENSOR_RECORDING
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  const char* path = std::getenv("KWOMP_SENSOR_RECORD");
  if (!path || !*path) return;
  char line[128];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, line, std::strlen(line));
  (void)written;
  close(fd);
}

__attribute__((constructor)) void recordLoad() { record("load\n"); }
#define HTC_RECORD(...) record(__VA_ARGS__)
#else
#define HTC_RECORD(...) ((void)0)
#endif

}  // namespace

#ifndef HTC_SENSOR_OMIT_OPEN
HTC_SENSOR_EXPORT void* HTCSensorOpen(std::uint32_t sensor) {
  Slot* chosen = nullptr;
  if (sensor == HTC_SENSOR_TILT) {
    for (Slot& slot : slots) {
      if (!slot.open) {
        chosen = &slot;
        break;
      }
    }
  }
  if (chosen) {
    chosen->open = true;
    chosen->sequence = 0;
    tilt::startSensor(chosen->state, std::getenv(tilt::sourceVariable),
                      std::getenv(tilt::iioRootVariable), std::getenv(tilt::inputDirectoryVariable));
  }
  HTC_RECORD("open %u %p\n", sensor, static_cast<void*>(chosen));
  return chosen;
}
#endif

#ifndef HTC_SENSOR_OMIT_READ
HTC_SENSOR_EXPORT std::uint32_t HTCSensorGetDataOutput(void* handle, HTCSensorData* data) {
  HTC_RECORD("read %p\n", handle);
  Slot* slot = slotOf(handle);
  if (!slot || !data) return 0;
  tilt::Tilt reading;
  std::uint8_t kind = HTC_SOURCE_NONE;
  const tilt::ReadStatus status = tilt::readSensor(slot->state, &reading, &kind);
  std::memset(data, 0, sizeof *data);
  data->tiltX = reading.x;
  data->tiltY = reading.y;
  data->source = kind;
  data->flags = status == tilt::ReadStatus::Live ? HTC_FLAG_LIVE : 0;
  data->sequence = ++slot->sequence;
  return 1;
}
#endif

#ifndef HTC_SENSOR_OMIT_RUMBLE
HTC_SENSOR_EXPORT std::uint32_t HTCSensorRumble(void* handle) {
  HTC_RECORD("rumble %p\n", handle);
  Slot* slot = slotOf(handle);
  return slot && tilt::rumbleSensor(slot->state) ? 1 : 0;
}
#endif

#ifndef HTC_SENSOR_OMIT_CLOSE
HTC_SENSOR_EXPORT void HTCSensorClose(void* handle) {
  HTC_RECORD("close %p\n", handle);
  Slot* slot = slotOf(handle);
  if (!slot) return;
  tilt::stopSensor(slot->state);
  slot->open = false;
}
#endif
