#include "chain.h"

#include <cstdio>
#include <cstring>

namespace tilt {
namespace {

bool copyText(char* out, std::size_t capacity, const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) return false;
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
  return true;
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

// Tells which IIO device refused its reads while a source was chosen, and
// what is used instead; once, not at every look that meets it again.
void tellRefusal(SensorState& state) {
  const IioRefusal& refused = state.iio.refused;
  IioRefusal& told = state.toldRefusal;
  if (!refused.error) {
    if (state.kind != SourceKind::Absent) told = IioRefusal{};
    return;
  }
  if (std::strcmp(told.directory, refused.directory) == 0 && told.axis == refused.axis &&
      told.error == refused.error && state.toldRefusalKind == state.kind) {
    return;
  }
  told = refused;
  state.toldRefusalKind = state.kind;
  const char* instead = "";
  switch (state.kind) {
    case SourceKind::Iio: instead = state.iio.directory; break;
    case SourceKind::EvdevAccel: instead = "the evdev accelerometer"; break;
    case SourceKind::Gamepad: instead = "the gamepad"; break;
    case SourceKind::Pointer: instead = "the pointer"; break;
    case SourceKind::File:
    case SourceKind::Absent: break;
  }
  const char axis = "xyz"[refused.axis];
  const char* reason = std::strerror(refused.error);
  if (*instead) {
    tellLine("HTCSensorSDK: %s: in_accel_%c_raw refused (%s); using %s", refused.directory, axis,
             reason, instead);
  } else if (state.choice == SourceChoice::Automatic) {
    tellLine("HTCSensorSDK: %s: in_accel_%c_raw refused (%s); no other tilt source works, the "
             "tilt reads 0 until one does",
             refused.directory, axis, reason);
  } else {
    tellLine("HTCSensorSDK: %s: in_accel_%c_raw refused (%s); the tilt reads 0 until it can be "
             "read",
             refused.directory, axis, reason);
  }
}

void attemptOpen(SensorState& state, long long now) {
  state.iio.refused = IioRefusal{};
  state.kind = openSource(state);
  state.nextAttemptMs = now + retryIntervalMs;
  tellRefusal(state);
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
    tellLine("HTCSensorSDK: KWOMP_TILT_SOURCE=\"%s\" is not a tilt source (file:PATH, iio, "
             "iio:DIR, evdev, evdev:DEVICE or pointer); the tilt reads 0",
             sourceText ? sourceText : "");
    return;
  }
  attemptOpen(state, monotonicMs());
  // A refusal has been told already, with its reason.
  if (state.kind == SourceKind::Absent && state.choice != SourceChoice::Automatic &&
      !state.iio.refused.error) {
    tellLine("HTCSensorSDK: the tilt source \"%s\" cannot be opened; the tilt reads 0 until it "
             "can",
             sourceText ? sourceText : "");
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
