#include "chain.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace tilt {
namespace {

long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool copyText(char* out, std::size_t capacity, const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) return false;
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
  return true;
}

// Writes text to standard error with control characters replaced, so a
// value from the environment cannot drive the terminal. Bounded.
void tellError(const char* format, const char* value) {
  char safe[256];
  std::size_t n = 0;
  for (const char* p = value ? value : ""; *p && n + 1 < sizeof safe; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    safe[n++] = (c < 0x20 || c == 0x7f) ? '?' : *p;
  }
  safe[n] = '\0';
  std::fprintf(stderr, format, safe);
}

void closeActive(SensorState& state) {
  switch (state.kind) {
    case SourceKind::Iio: closeIio(state.iio); break;
    case SourceKind::EvdevAccel:
    case SourceKind::Gamepad: closeEvdev(state.evdev); break;
    case SourceKind::Pointer: closePointer(state.pointer); break;
    case SourceKind::File:
    case SourceKind::Absent: break;
  }
  state.kind = SourceKind::Absent;
}

SourceKind evdevKind(const EvdevSource& source) {
  return source.kind == EvdevKind::Accelerometer ? SourceKind::EvdevAccel : SourceKind::Gamepad;
}

// Opens the source that state names, or the first that works.
SourceKind openSource(SensorState& state) {
  const char* argument = state.argument[0] ? state.argument : nullptr;
  switch (state.choice) {
    case SourceChoice::File:
      return openFileSource(state.file, argument) ? SourceKind::File : SourceKind::Absent;
    case SourceChoice::Iio: {
      const bool ok = argument ? openIioDevice(state.iio, argument)
                               : openFirstIio(state.iio, state.iioRoot);
      return ok ? SourceKind::Iio : SourceKind::Absent;
    }
    case SourceChoice::Evdev: {
      const bool ok = argument ? openEvdevDevice(state.evdev, argument, true, true)
                               : openFirstEvdev(state.evdev, state.inputDirectory,
                                                EvdevKind::Accelerometer) ||
                                     openFirstEvdev(state.evdev, state.inputDirectory,
                                                    EvdevKind::Gamepad);
      return ok ? evdevKind(state.evdev) : SourceKind::Absent;
    }
    case SourceChoice::Pointer:
      return openPointer(state.pointer) ? SourceKind::Pointer : SourceKind::Absent;
    case SourceChoice::Automatic:
      if (openFirstIio(state.iio, state.iioRoot)) return SourceKind::Iio;
      if (openFirstEvdev(state.evdev, state.inputDirectory, EvdevKind::Accelerometer) ||
          openFirstEvdev(state.evdev, state.inputDirectory, EvdevKind::Gamepad)) {
        return evdevKind(state.evdev);
      }
      if (openPointer(state.pointer)) return SourceKind::Pointer;
      return SourceKind::Absent;
    case SourceChoice::Invalid: return SourceKind::Absent;
  }
  return SourceKind::Absent;
}

void attemptOpen(SensorState& state, long long now) {
  state.kind = openSource(state);
  state.nextAttemptMs = now + retryIntervalMs;
}

ReadStatus readActive(SensorState& state, Tilt* tilt) {
  switch (state.kind) {
    case SourceKind::File: return readFileSource(state.file, tilt);
    case SourceKind::Iio: return readIio(state.iio, tilt);
    case SourceKind::EvdevAccel:
    case SourceKind::Gamepad: return readEvdev(state.evdev, tilt);
    case SourceKind::Pointer: return readPointer(state.pointer, tilt);
    case SourceKind::Absent: break;
  }
  *tilt = Tilt{};
  return ReadStatus::Broken;
}

}  // namespace

void startSensor(SensorState& state, const char* sourceText, const char* iioRoot,
                 const char* inputDirectory) {
  stopSensor(state);
  const SourceSpec named = parseSourceSpec(sourceText);
  state.choice = named.choice;
  if (!copyText(state.argument, sizeof state.argument, named.argument) ||
      !copyText(state.iioRoot, sizeof state.iioRoot, iioRoot && *iioRoot ? iioRoot : defaultIioRoot) ||
      !copyText(state.inputDirectory, sizeof state.inputDirectory,
                inputDirectory && *inputDirectory ? inputDirectory : defaultInputDirectory)) {
    state.choice = SourceChoice::Invalid;
  }
  if (state.choice == SourceChoice::Invalid) {
    tellError("HTCSensorSDK: KWOMP_TILT_SOURCE=\"%s\" is not a tilt source (file:PATH, iio, "
              "iio:DIR, evdev, evdev:DEVICE or pointer); the tilt reads 0\n",
              sourceText);
    return;
  }
  attemptOpen(state, monotonicMs());
  if (state.kind == SourceKind::Absent && state.choice != SourceChoice::Automatic) {
    tellError("HTCSensorSDK: the tilt source \"%s\" cannot be opened; the tilt reads 0 until it "
              "can\n",
              sourceText);
  }
}

ReadStatus readSensor(SensorState& state, Tilt* tilt, SourceKind* kind) {
  *tilt = Tilt{};
  *kind = SourceKind::Absent;
  if (state.choice == SourceChoice::Invalid) return ReadStatus::Idle;
  long long now = 0;
  if (state.kind == SourceKind::Absent) {
    now = monotonicMs();
    if (now < state.nextAttemptMs) return ReadStatus::Idle;
    attemptOpen(state, now);
    if (state.kind == SourceKind::Absent) return ReadStatus::Idle;
  }
  ReadStatus status = readActive(state, tilt);
  if (status == ReadStatus::Broken) {
    closeActive(state);
    now = now ? now : monotonicMs();
    if (state.choice == SourceChoice::Automatic) {
      // Hand over at once to the next source that works.
      attemptOpen(state, now);
      status = state.kind == SourceKind::Absent ? ReadStatus::Idle : readActive(state, tilt);
      if (status == ReadStatus::Broken) closeActive(state);
    } else {
      state.nextAttemptMs = now + retryIntervalMs;
    }
    if (status == ReadStatus::Broken) {
      *tilt = Tilt{};
      return ReadStatus::Idle;
    }
  }
  *kind = state.kind;
  return status;
}

void stopSensor(SensorState& state) {
  closeActive(state);
  state.nextAttemptMs = 0;
}

}  // namespace tilt
