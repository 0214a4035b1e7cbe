// The tilt sensor adapter.
#include "game/tilt.h"

#include "game/game.h"
#include "platform/win_base.h"
#include "platform/win_user.h"

// Steers the ball through a sensor library bound at run time. openTiltSensor fills this shared
// record once every required entry point is found. Reading, rumbling and closing call through its
// pointers only while opened is set, and each reading replaces ballDriftX.
TiltSensor tiltSensor;

namespace {

constexpr const WCHAR* sensorLibrary = L"HTCSensorSDK.dll";
constexpr DWORD tiltSensorId = 1;

// NOTE: volatile keeps each product rounded to single precision on its
// own, whatever the compiler's evaluation method or contraction.
float singleProduct(float a, float b) {
  volatile float product = a * b;
  return product;
}

template <typename Fn>
bool resolve(HMODULE library, const WCHAR* name, Fn* entry) {
  FARPROC address = GetProcAddressW(library, name);
  // A missing name leaves *entry unchanged, so rumble keeps its null default.
  if (!address) return false;
  *entry = reinterpret_cast<Fn>(address);
  return true;
}

}  // namespace

// A reading of 30 gives 3.0, then a drift of -1.0: positive readings push the ball toward smaller
// x.
float tiltDrift(SHORT reading) {
  return singleProduct(singleProduct(static_cast<float>(reading), 0.1f), -0.33333334f);
}

bool openTiltSensor() {
  HMODULE library = LoadLibraryW(sensorLibrary);
  if (!library) {
    MessageBoxW(nullptr, L"Unable to load Sensor DLL", L"Error", MB_TOPMOST);
    return false;
  }
  // Filled locally, so a missing entry point leaves tiltSensor untouched.
  TiltSensor sensor;
  if (!resolve(library, L"HTCSensorOpen", &sensor.open) ||
      !resolve(library, L"HTCSensorClose", &sensor.close) ||
      !resolve(library, L"HTCSensorGetDataOutput", &sensor.getDataOutput)) {
    MessageBoxW(nullptr, L"Unable to find entry point", L"Error", MB_TOPMOST);
    return false;
  }
  // The rumble is optional: a library without it steers all the same.
  resolve(library, L"HTCSensorRumble", &sensor.rumble);
  sensor.sensorHandle = sensor.open(tiltSensorId);
  sensor.opened = true;
  tiltSensor = sensor;
  return true;
}

void readTilt() {
  if (!tiltSensor.opened) return;
  // Zeroed first, so a call that fills nothing gives zero drift.
  SensorDataRecord record{};
  tiltSensor.getDataOutput(tiltSensor.sensorHandle, &record);
  ballDriftX = tiltDrift(record.tiltX);
}

void rumbleTiltSensor() {
  if (!tiltSensor.opened || !tiltSensor.rumble) return;
  tiltSensor.rumble(tiltSensor.sensorHandle);
}

void closeTiltSensor() {
  if (!tiltSensor.opened) return;
  tiltSensor.close(tiltSensor.sensorHandle);
  // From here a second close, or a later read or rumble, returns at once.
  tiltSensor.opened = false;
}
