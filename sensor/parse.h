// Pure pieces of the tilt sources: strict number parsing of sysfs and file
// contents, the conversions from each source's units to a reading, and the
// evdev event-stream and capability logic. None of these touches the system,
// so each can be tested (and fuzzed) over plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tilt {

// The largest content read from a file or sysfs attribute holding a number,
// and from one holding a mount matrix. Longer content is not a valid value.
inline constexpr std::size_t numberTextLimit = 64;
inline constexpr std::size_t matrixTextLimit = 256;

// Standard gravity in m/s^2: IIO accelerations are in m/s^2, readings in mg.
inline constexpr double standardGravity = 9.80665;
// A gamepad stick at full deflection, and the pointer at the screen's edge.
inline constexpr int fullDeflection = 600;

// A sideways and a lengthways reading, in the units of HTCSensorData.
struct Tilt {
  std::int16_t x = 0;
  std::int16_t y = 0;
};

// A decimal integer with optional surrounding blanks (spaces, tabs, a
// newline) and an optional sign, nothing else. Values beyond +-10^18 are
// saturated there. False for anything else, including empty text.
bool parseInteger(const char* text, std::size_t size, long long* value);

// A decimal number: optional sign, digits with an optional fraction
// ("-0.5", "12", ".25", "3."), optional surrounding blanks. No exponent,
// no "inf" or "nan". False for anything else.
bool parseDecimal(const char* text, std::size_t size, double* value);

// An IIO mount matrix: three rows separated by ';', three decimals in each
// separated by ',', blanks allowed around every item ("1, 0, 0; 0, 1, 0; 0,
// 0, 1"). Stored row by row in matrix[9].
bool parseMountMatrix(const char* text, std::size_t size, double matrix[9]);

// Rounds to the nearest integer and clamps to the signed 16-bit range; NaN gives 0.
std::int16_t clampReading(double value);

// How an IIO accelerometer's raw values become a reading: per axis
// ((raw + offset) * scale) in m/s^2 in the sensor's frame, the mount matrix
// turns that into the device's frame (x toward the right edge, y toward the
// top, z out of the screen), and the result is given in mg with the sign
// that makes a lower edge positive. An accelerometer at rest measures the
// reaction to gravity, which points up, so a lower right edge reads
// negative on x; the reading is its negation.
struct IioCalibration {
  double offset[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
Tilt iioTilt(const IioCalibration& calibration, const long long raw[3]);

// An evdev accelerometer axis: value / resolution is in g (resolution is
// units per g). A resolution of 0 or less gives 0.
std::int16_t evdevAccelTilt(int value, int resolution);

// A stick axis with the range [minimum, maximum] and a dead zone of "flat"
// around its centre: the centre and the dead zone give 0, the ends give
// -fullDeflection and +fullDeflection, in between it is proportional to the
// distance beyond the dead zone. A degenerate range gives 0.
std::int16_t stickTilt(int value, int minimum, int maximum, int flat);

// A position on a screen axis that is extent long: 0 at the centre,
// -fullDeflection at 0, +fullDeflection at extent, clamped beyond. An
// extent of 0 or less gives 0.
std::int16_t pointerTilt(int position, int extent);

// The evdev event codes read from a device (values of linux/input.h).
inline constexpr std::uint16_t evSyn = 0x00;
inline constexpr std::uint16_t evKey = 0x01;
inline constexpr std::uint16_t evAbs = 0x03;
inline constexpr std::uint16_t synReport = 0;
inline constexpr std::uint16_t synDropped = 3;
inline constexpr std::uint16_t absX = 0x00;
inline constexpr std::uint16_t absY = 0x01;

// The two axes of an evdev device as its event stream leaves them. Values
// change only at SYN_REPORT, which ends a frame of events. After
// SYN_DROPPED every event up to and including the next SYN_REPORT is
// discarded, and needResync asks the reader to fetch the axes afresh.
struct EvdevAxes {
  int x = 0;
  int y = 0;
  int pendingX = 0;
  int pendingY = 0;
  bool hasPendingX = false;
  bool hasPendingY = false;
  bool dropping = false;
  bool needResync = false;
};

// The size of one event record on this machine (struct input_event).
std::size_t evdevEventSize();

// Applies whole event records from bytes to axes; a trailing partial record
// is ignored. Returns the number of bytes consumed (whole records only).
std::size_t evdevApply(EvdevAxes& axes, const unsigned char* bytes, std::size_t size);

// What an evdev device can serve as, from its capability bits (arrays as
// EVIOCGPROP and EVIOCGBIT fill them, counts in bits).
enum class EvdevKind : std::uint8_t { Unusable, Accelerometer, Gamepad };
struct EvdevCapabilities {
  const unsigned long* properties;
  std::size_t propertyBits;
  const unsigned long* events;
  std::size_t eventBits;
  const unsigned long* keys;
  std::size_t keyBits;
  const unsigned long* axes;
  std::size_t axisBits;
};
bool testBit(const unsigned long* bits, std::size_t count, std::size_t bit);
EvdevKind classifyEvdev(const EvdevCapabilities& capabilities);

// A directory entry named `prefix` followed by 1 to 9 decimal digits
// ("event3", "iio:device0"): true, with the number.
bool parseNumberedName(const char* name, const char* prefix, unsigned long* number);

}  // namespace tilt
