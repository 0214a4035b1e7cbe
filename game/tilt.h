// The tilt sensor adapter over the sensor library loaded at run time:
// openTiltSensor at start-up, readTilt at the start of every frame,
// closeTiltSensor at teardown.
#pragma once

#include "platform/win_types.h"

// The record that the library fills (20 bytes reserved); only the first
// field is used: the signed 16-bit sideways reading.
struct SensorDataRecord {
  SHORT tiltX;
  BYTE rest[18];
};
static_assert(sizeof(SensorDataRecord) == 20, "the library fills 20 bytes");

// The library's entry points as resolved by name.
using SensorOpenFn = void* (*)(DWORD sensor);
using SensorCloseFn = void (*)(void* handle);
using SensorGetDataFn = DWORD (*)(void* handle, SensorDataRecord* record);
using SensorRumbleFn = DWORD (*)(void* handle);

// The resolved entry points and the handle that HTCSensorOpen returned.
// opened is set once the sensor is open and cleared when it is closed, so
// that nothing is read or closed that was never opened. rumble is the
// optional entry point, null where the library has none.
struct TiltSensor {
  SensorOpenFn open = nullptr;
  SensorCloseFn close = nullptr;
  SensorGetDataFn getDataOutput = nullptr;
  SensorRumbleFn rumble = nullptr;
  void* sensorHandle = nullptr;
  bool opened = false;
};

extern TiltSensor tiltSensor;

// The ball's drift for a sideways reading: (reading * 0.1) * -0.33333334,
// each product in single precision.
float tiltDrift(SHORT reading);

// Loads the library and opens the sensor; on failure shows why in a message
// box and returns false.
bool openTiltSensor();
// Sets ballDriftX from the sensor's reading; does nothing when it is not open.
void readTilt();
// Asks the sensor for a short rumble of the device that steers (a gamepad
// that can give one); does nothing when it is not open or the library has
// no rumble.
void rumbleTiltSensor();
// Closes the sensor when it is open.
void closeTiltSensor();
