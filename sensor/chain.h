// Choosing the tilt source and keeping it working: the source named by
// KWOMP_TILT_SOURCE, or the first that works of the table's automatic ones.
// A named source that breaks reads 0 and is reopened from time to time, and
// stays the source. In the automatic choice a broken source hands over to
// the next one that works, and a device that appears (watch.h) is taken
// when the table puts its source before the open one; each change is told
// in one line on standard error.
#pragma once

#include <climits>
#include <cstdint>

#include "sources.h"
#include "watch.h"

namespace tilt {

// The variable that names the source.
inline constexpr const char* sourceVariable = "KWOMP_TILT_SOURCE";

struct SensorState {
  SourceChoice choice;
  char argument[PATH_MAX] = {};  // the named source's argument, empty when none
  SourcePlaces places;
  const TiltSource* source = nullptr;  // the open source's row; null when none is open
  SourceState open;
  long long nextAttemptMs = 0;
  // The last device passed over that was told on standard error, and the
  // source used then, so that looking again every second does not tell it
  // again.
  PassedOver toldPassedOver;
  const TiltSource* toldWith = nullptr;
  // The automatic choice's watch for devices, and the state a source that
  // may take over is opened in, beside the open one.
  DeviceWatch watch;
  SourceState candidate;
};

// Sets state up from the source text (KWOMP_TILT_SOURCE's value, may be
// null), the IIO root and the evdev node directory (null for the
// defaults), and opens the first source. An invalid source text is told on
// standard error, as is a named source that cannot be opened.
void startSensor(SensorState& state, const char* sourceText, const char* iioRoot,
                 const char* inputDirectory);
// One reading; kind tells which source gave it (HTC_SOURCE_NONE when none did).
ReadStatus readSensor(SensorState& state, Tilt* tilt, std::uint8_t* kind);
// A short rumble on the open source's device, where it has one (a gamepad
// with force feedback); false when nothing was played.
bool rumbleSensor(SensorState& state);
void stopSensor(SensorState& state);

}  // namespace tilt
