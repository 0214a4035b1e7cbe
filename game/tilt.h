// The tilt sensor adapter over the sensor library loaded at run time.
#pragma once

// The record that the library fills: the first field is the sideways reading.
struct SensorDataRecord {
  short tiltX;
  unsigned char rest[18];
};

using SensorOpenFn = void* (*)(int);
using SensorCloseFn = void (*)(void*);
using SensorGetDataFn = int (*)(void*, SensorDataRecord*);

struct TiltSensor {
  SensorOpenFn open = nullptr;
  SensorCloseFn close = nullptr;
  SensorGetDataFn getDataOutput = nullptr;
  void* sensorHandle = nullptr;
  bool opened = false;
};

extern TiltSensor tiltSensor;

bool openTiltSensor();
void readTilt();
void closeTiltSensor();
