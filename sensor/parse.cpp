/*
 * Turns texts, raw axis values and kernel event records into numbers and tilt readings, without
 * opening or reading a device itself. The number and matrix parsers work on bounded text that
 * needs no terminator, and write their result only on success. The tilt conversions bring their
 * results into 16 bits through clampReading. evdevApply is the one function that carries state
 * from call to call, in the axes its caller keeps.
 */
#include "parse.h"

#include <linux/input.h>

#include <cmath>
#include <cstring>

namespace tilt {
namespace {

constexpr long long integerLimit = 1000000000000000000LL;  // 10^18

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Narrows [begin, end) to the text between leading and trailing blanks.
void trimBlanks(const char*& begin, const char*& end) {
  while (begin < end && isBlank(*begin)) ++begin;
  while (end > begin && isBlank(end[-1])) --end;
}

// Blanks may surround the number but not follow its sign: "-12\n" gives -12, while "- 12" and a
// lone "-" fail.
bool parseIntegerRange(const char* begin, const char* end, long long* value) {
  trimBlanks(begin, end);
  bool negative = false;
  if (begin < end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  if (begin == end) return false;
  long long magnitude = 0;
  for (const char* p = begin; p < end; ++p) {
    if (!isDigit(*p)) return false;
    // Saturates instead of overflowing: a magnitude of at most 10^17 grows to at most 10^18 + 9,
    // which fits, and a larger one becomes the limit. The loop goes on after that, so a stray
    // character further along still fails the text.
    magnitude = magnitude > integerLimit / 10 ? integerLimit : magnitude * 10 + (*p - '0');
  }
  if (magnitude > integerLimit) magnitude = integerLimit;
  *value = negative ? -magnitude : magnitude;
  return true;
}

// Takes plain decimals without an exponent. ".5" and "5." pass, but "." fails because digits
// counts both sides of the point and stays 0.
bool parseDecimalRange(const char* begin, const char* end, double* value) {
  trimBlanks(begin, end);
  bool negative = false;
  if (begin < end && (*begin == '+' || *begin == '-')) {
    negative = *begin == '-';
    ++begin;
  }
  double result = 0;
  int digits = 0;
  const char* p = begin;
  for (; p < end && isDigit(*p); ++p, ++digits) result = result * 10 + (*p - '0');
  if (p < end && *p == '.') {
    ++p;
    double unit = 0.1;
    for (; p < end && isDigit(*p); ++p, ++digits) {
      result += (*p - '0') * unit;
      unit /= 10;
    }
  }
  if (p != end || digits == 0) return false;
  *value = negative ? -result : result;
  return true;
}

// Finds the next separator at or after begin, or end when there is none.
const char* findSeparator(const char* begin, const char* end, char separator) {
  const void* found = std::memchr(begin, separator, static_cast<std::size_t>(end - begin));
  return found ? static_cast<const char*>(found) : end;
}

}  // namespace

bool parseInteger(const char* text, std::size_t size, long long* value) {
  if (!text || size > numberTextLimit) return false;
  return parseIntegerRange(text, text + size, value);
}

bool parseDecimal(const char* text, std::size_t size, double* value) {
  if (!text || size > numberTextLimit) return false;
  return parseDecimalRange(text, text + size, value);
}

bool parseMountMatrix(const char* text, std::size_t size, double matrix[9]) {
  if (!text || size > matrixTextLimit) return false;
  const char* end = text + size;
  const char* row = text;
  double parsed[9];
  for (int r = 0; r < 3; ++r) {
    const char* rowEnd = findSeparator(row, end, ';');
    // Fails when the two sides agree: a separator missing after the first two rows, or one too
    // many after the last. "1,0,0;0,1,0" fails at r = 1, where rowEnd is already end.
    if ((r < 2) == (rowEnd == end)) return false;  // exactly two ';'
    const char* item = row;
    for (int c = 0; c < 3; ++c) {
      const char* itemEnd = findSeparator(item, rowEnd, ',');
      if ((c < 2) == (itemEnd == rowEnd)) return false;  // exactly two ',' per row
      if (!parseDecimalRange(item, itemEnd, &parsed[r * 3 + c])) return false;
      item = itemEnd + (itemEnd < rowEnd ? 1 : 0);
    }
    row = rowEnd + (rowEnd < end ? 1 : 0);
  }
  // Copied only after all nine items have parsed, so a bad text leaves the caller's matrix
  // untouched.
  std::memcpy(matrix, parsed, sizeof parsed);
  return true;
}

std::int16_t clampReading(double value) {
  if (std::isnan(value)) return 0;
  if (value <= -32768.0) return INT16_MIN;
  if (value >= 32767.0) return INT16_MAX;
  return static_cast<std::int16_t>(std::lround(value));
}

// The offset is added before scaling, then the first two matrix rows turn the sensor's axes into
// the device's; the third row is not used. Both signs are flipped, so an acceleration of
// standardGravity along the device's x axis reads -1000.
Tilt iioTilt(const IioCalibration& calibration, const long long raw[3]) {
  double sensor[3];
  for (int i = 0; i < 3; ++i) {
    sensor[i] = (static_cast<double>(raw[i]) + calibration.offset[i]) * calibration.scale[i];
  }
  const double* m = calibration.matrix;
  const double deviceX = m[0] * sensor[0] + m[1] * sensor[1] + m[2] * sensor[2];
  const double deviceY = m[3] * sensor[0] + m[4] * sensor[1] + m[5] * sensor[2];
  constexpr double mgPerMs2 = 1000.0 / standardGravity;
  return Tilt{clampReading(-deviceX * mgPerMs2), clampReading(-deviceY * mgPerMs2)};
}

std::int16_t evdevAccelTilt(int value, int resolution) {
  if (resolution <= 0) return 0;
  // The double constant comes first, so the product cannot overflow an int. A value of 8192 at
  // resolution 16384 gives -500.
  return clampReading(-1000.0 * value / resolution);
}

std::int16_t stickTilt(int value, int minimum, int maximum, int flat) {
  if (maximum <= minimum) return 0;
  const double centre = (static_cast<double>(minimum) + maximum) / 2;
  const double half = (static_cast<double>(maximum) - minimum) / 2;
  const double dead = flat > 0 ? static_cast<double>(flat) : 0.0;
  // Also keeps the divisor below above zero.
  if (dead >= half) return 0;
  const double offset = value - centre;
  const double beyond = std::fabs(offset) - dead;
  if (beyond <= 0) return 0;
  double share = beyond / (half - dead);
  if (share > 1) share = 1;
  return clampReading((offset < 0 ? -share : share) * fullDeflection);
}

// The middle of extent gives 0 and positions outside it stay at full deflection: 600 of 800 gives
// (600 - 400) / 400, half of fullDeflection.
std::int16_t pointerTilt(int position, int extent) {
  if (extent <= 0) return 0;
  const double half = extent / 2.0;
  double share = (position - half) / half;
  if (share > 1) share = 1;
  if (share < -1) share = -1;
  return clampReading(share * fullDeflection);
}

std::size_t evdevEventSize() { return sizeof(input_event); }

// Axis values wait as pending until a report event ends their group, so x and y change together.
// The pending values live in axes, so a group may be split over two calls. A partial record at the
// end is not applied and not counted in the result.
std::size_t evdevApply(EvdevAxes& axes, const unsigned char* bytes, std::size_t size) {
  const std::size_t record = sizeof(input_event);
  std::size_t used = 0;
  for (; size - used >= record; used += record) {
    input_event event;
    // Copied out because bytes need not be aligned for an input_event.
    std::memcpy(&event, bytes + used, record);
    if (event.type == evSyn && event.code == synDropped) {
      // The kernel lost events, so what follows up to the next report is incomplete and is
      // skipped. That report sets needResync, on which readEvdev queries the axes' current values.
      axes.dropping = true;
      axes.hasPendingX = axes.hasPendingY = false;
      continue;
    }
    if (event.type == evSyn && event.code == synReport) {
      if (axes.dropping) {
        axes.dropping = false;
        axes.needResync = true;
        continue;
      }
      if (axes.hasPendingX) axes.x = axes.pendingX;
      if (axes.hasPendingY) axes.y = axes.pendingY;
      axes.hasPendingX = axes.hasPendingY = false;
      continue;
    }
    if (axes.dropping || event.type != evAbs) continue;
    if (event.code == absX) {
      axes.pendingX = event.value;
      axes.hasPendingX = true;
    } else if (event.code == absY) {
      axes.pendingY = event.value;
      axes.hasPendingY = true;
    }
  }
  return used;
}

// A null array or a bit past count reads as clear. With 64-bit words, bit 70 is bit 6 of word 1.
bool testBit(const unsigned long* bits, std::size_t count, std::size_t bit) {
  constexpr std::size_t perWord = sizeof(unsigned long) * 8;
  if (!bits || bit >= count) return false;
  return (bits[bit / perWord] >> (bit % perWord)) & 1UL;
}

EvdevKind classifyEvdev(const EvdevCapabilities& c) {
  const bool hasAxes = testBit(c.events, c.eventBits, EV_ABS) &&
                       testBit(c.axes, c.axisBits, ABS_X);
  if (!hasAxes) return EvdevKind::Unusable;
  // Tested before the keys, so a device with this property counts as an accelerometer even if it
  // has buttons.
  if (testBit(c.properties, c.propertyBits, INPUT_PROP_ACCELEROMETER)) {
    return EvdevKind::Accelerometer;
  }
  if (!testBit(c.events, c.eventBits, EV_KEY)) return EvdevKind::Unusable;
  // Gamepads report BTN_GAMEPAD (BTN_SOUTH) and up; joysticks BTN_TRIGGER
  // and up. Touchpads and tablets, which also have ABS_X, have neither.
  for (std::size_t key = BTN_JOYSTICK; key < BTN_JOYSTICK + 0x20; ++key) {
    // The 32 codes from BTN_JOYSTICK take in both the joystick buttons and the gamepad ones, which
    // start 16 codes later.
    if (testBit(c.keys, c.keyBits, key)) return EvdevKind::Gamepad;
  }
  return EvdevKind::Unusable;
}

// The whole rest of the name must be digits: with the prefix "event", "event12" gives 12, while
// "event" and "event1a" fail.
bool parseNumberedName(const char* name, const char* prefix, unsigned long* number) {
  const std::size_t prefixLength = std::strlen(prefix);
  if (std::strncmp(name, prefix, prefixLength) != 0) return false;
  const char* digits = name + prefixLength;
  // Nine digits at most keep the value below 10^9, which fits even a 32-bit unsigned long.
  if (*digits == '\0' || std::strlen(digits) > 9) return false;
  unsigned long value = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*p - '0');
  }
  *number = value;
  return true;
}

}  // namespace tilt
