// The sensor library's pure pieces: strict number and matrix parsing, the
// conversions of each source's units to a reading, the source names and the
// order the table tries sources in, the evdev capability check and the evdev
// event stream (recorded streams).
#include <gtest/gtest.h>
#include <linux/input.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "parse.h"
#include "sources.h"

namespace {

using namespace tilt;

// An expected value counts only for a valid row; for refused text the tests don't look at what the
// output holds.
struct IntegerCase {
  const char* text;
  bool valid;
  long long value;
};

// Blanks around a number, one sign and a trailing newline are accepted; anything else beside the
// digits refuses the whole text, even a second number on its own line. Too many digits are no
// error: the result stops at plus or minus 10^18.
TEST(SensorParse, IntegersAreStrict) {
  const IntegerCase cases[] = {
      {"30", true, 30},
      {"-30\n", true, -30},
      {"  +7 \t\n", true, 7},
      {"0", true, 0},
      {"99999999999999999999999", true, 1000000000000000000LL},  // saturated
      {"-99999999999999999999999", true, -1000000000000000000LL},
      {"", false, 0},
      {"\n", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
      {"30\n40\n", false, 0},
      {"\xff\xfe", false, 0},
  };
  for (const IntegerCase& c : cases) {
    // No valid row expects 12345, so a parse that returns true without storing a result fails the
    // value check.
    long long value = 12345;
    EXPECT_EQ(parseInteger(c.text, std::strlen(c.text), &value), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
  // Only size bytes count, and longer text than a number can need is refused.
  long long value = 0;
  // The text has no terminator after its two digits, so reading on to the NUL would meet the
  // letters and refuse it.
  EXPECT_TRUE(parseInteger("12junk", 2, &value));
  EXPECT_EQ(value, 12);
  // All digits, so only the length can be the reason for the refusal. The 23 digits in the table
  // are short enough to saturate instead.
  const std::string longText(numberTextLimit + 1, '1');
  EXPECT_FALSE(parseInteger(longText.data(), longText.size(), &value));
  // An embedded NUL is an ordinary bad character and does not end the text. It needs an array and
  // sizeof, since strlen would stop after the 1 and pass a valid number.
  const char nul[] = {'1', '\0', '2'};
  EXPECT_FALSE(parseInteger(nul, sizeof nul, &value));
}

struct DecimalCase {
  const char* text;
  bool valid;
  double value;
};

// Digits may be missing on one side of the point but not on both. Exponents, inf and nan are
// refused although strtod would take them, and so is a decimal comma.
TEST(SensorParse, DecimalsAreStrict) {
  const DecimalCase cases[] = {
      {"0.009576807\n", true, 0.009576807},
      {"-0.5", true, -0.5},
      {"12", true, 12},
      {".25", true, 0.25},
      {"3.", true, 3},
      {" 1.000 ", true, 1},
      {"", false, 0},
      {".", false, 0},
      {"-.", false, 0},
      {"1e3", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1.2.3", false, 0},
      {"0,5", false, 0},
  };
  for (const DecimalCase& c : cases) {
    double value = 123;
    EXPECT_EQ(parseDecimal(c.text, std::strlen(c.text), &value), c.valid) << '"' << c.text << '"';
    if (c.valid) {
      // The tolerance allows for a last-bit difference between the parser's arithmetic and the
      // compiler's own reading of the literal.
      EXPECT_NEAR(value, c.value, 1e-12) << '"' << c.text << '"';
    }
  }
}

// The nine numbers are stored row by row, so row r, column c is m[3 * r + c]. Commas separate
// items and semicolons separate rows; blanks around them are optional, as the second matrix shows.
TEST(SensorParse, MountMatrixTakesThreeRowsOfThree) {
  double m[9] = {};
  const std::string kernel = "0, 1, 0; -1, 0, 0; 0, 0, 1\n";
  ASSERT_TRUE(parseMountMatrix(kernel.data(), kernel.size(), m));
  const double expected[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], expected[i]) << i;

  const std::string decimals = "1,0,0;0,0.866,0.5;0,-0.5,0.866";
  ASSERT_TRUE(parseMountMatrix(decimals.data(), decimals.size(), m));
  EXPECT_DOUBLE_EQ(m[4], 0.866);
  // Row 2, column 1 is index 3 * 2 + 1 = 7. The opposite sign sits at index 5, so a transposed
  // result would fail here.
  EXPECT_DOUBLE_EQ(m[7], -0.5);

  const char* invalid[] = {
      "",
      "1, 0, 0; 0, 1, 0",                 // two rows
      "1, 0, 0; 0, 1, 0; 0, 0, 1; 0",     // four rows
      "1, 0; 0, 1, 0; 0, 0, 1",           // a short row
      "1, 0, 0, 0; 0, 1, 0; 0, 0, 1",     // a long row
      "1, 0, x; 0, 1, 0; 0, 0, 1",        // not a number
      "1, 0, ; 0, 1, 0; 0, 0, 1",         // an empty item
      "1 0 0; 0 1 0; 0 0 1",              // no commas
  };
  for (const char* text : invalid) {
    // Most of the bad texts begin with a good 1, so a parser that stored items as it went would
    // already have overwritten the first 7 before finding the mistake.
    double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(parseMountMatrix(text, std::strlen(text), untouched)) << '"' << text << '"';
    EXPECT_EQ(untouched[0], 7) << "a refused matrix leaves the output alone";
  }
}

// Halves round away from zero, and values outside -32768 to 32767 stop at the nearer limit,
// infinities included. NaN compares false with both limits, so clamping alone would not catch it,
// and converting it to an integer is undefined; it has to come out as 0.
TEST(SensorParse, ReadingsRoundAndClampToSixteenBits) {
  EXPECT_EQ(clampReading(0.4), 0);
  EXPECT_EQ(clampReading(0.5), 1);
  EXPECT_EQ(clampReading(-0.5), -1);
  EXPECT_EQ(clampReading(32766.6), 32767);
  EXPECT_EQ(clampReading(1e12), 32767);
  EXPECT_EQ(clampReading(-32768.4), -32768);
  EXPECT_EQ(clampReading(-1e12), -32768);
  EXPECT_EQ(clampReading(INFINITY), 32767);
  EXPECT_EQ(clampReading(-INFINITY), -32768);
  EXPECT_EQ(clampReading(NAN), 0);
}

TEST(SensorParse, StickFullDeflectionIs600BeyondTheDeadZone) {
  struct Case {
    int value, minimum, maximum, flat;
    int expected;
  };
  // Deflection is measured from the middle of the range, not from 0. For 191 in [0, 255] the
  // middle is 127.5, so (191 - 127.5) / 127.5 * 600 = 298.8, which rounds to 299. The last two
  // rows leave no travel to divide by and must read 0.
  const Case cases[] = {
      {32767, -32768, 32767, 0, 600},   // right
      {-32768, -32768, 32767, 0, -600}, // left
      {0, -32768, 32767, 0, 0},         // centre
      {128, -32768, 32767, 128, 0},     // inside the dead zone
      {-128, -32768, 32767, 128, 0},
      {255, 0, 255, 15, 600},           // an unsigned axis
      {0, 0, 255, 15, 600 * -1},
      {128, 0, 255, 15, 0},
      {191, 0, 255, 0, 299},            // proportional in between
      {40000, -32768, 32767, 0, 600},   // beyond the range
      {5, 10, 10, 0, 0},                // degenerate range
      {5, 0, 10, 50, 0},                // dead zone wider than the range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stickTilt(c.value, c.minimum, c.maximum, c.flat), c.expected)
        << c.value << " in [" << c.minimum << ", " << c.maximum << "] flat " << c.flat;
  }
}

// The arguments are a position and the monitor's extent. At 480 of 640 the pointer is 160 past the
// centre at 320, half of the way to the edge, so it reads 300. An extent of 0 has no centre to
// measure from and reads 0.
TEST(SensorParse, PointerIs600AtTheEdgesAndZeroAtTheCentre) {
  EXPECT_EQ(pointerTilt(320, 640), 0);
  EXPECT_EQ(pointerTilt(640, 640), 600);
  EXPECT_EQ(pointerTilt(0, 640), -600);
  EXPECT_EQ(pointerTilt(480, 640), 300);
  EXPECT_EQ(pointerTilt(1000, 200), 600) << "clamped beyond the monitor";
  EXPECT_EQ(pointerTilt(-50, 200), -600) << "and before it";
  EXPECT_EQ(pointerTilt(5, 0), 0);
}

// The reading is the negated value times 1000 over the units per g: 128 at 256 per g gives -500.
// With 1 unit per g, -32768 would give 32768000, so the result is clamped to 32767.
TEST(SensorParse, EvdevAccelerometerIsInUnitsPerG) {
  // At rest the sensor measures the reaction to gravity: a lower right edge
  // gives a negative x, which reads positive.
  EXPECT_EQ(evdevAccelTilt(-256, 256), 1000);
  EXPECT_EQ(evdevAccelTilt(128, 256), -500);
  EXPECT_EQ(evdevAccelTilt(0, 256), 0);
  EXPECT_EQ(evdevAccelTilt(-32768, 1), 32767);
  EXPECT_EQ(evdevAccelTilt(100, 0), 0) << "unknown units read 0";
}

// Only the first colon splits name from argument, so later colons stay in a path. A file needs an
// argument, iio and evdev may have one, and pointer takes none. Names match exactly, with no
// allowance for capitals or leading blanks.
TEST(SensorParse, SourceNames) {
  struct Case {
    const char* text;
    SourceChoice::Mode mode;
    const char* name;      // null: none
    const char* argument;  // null: none
  };
  using enum SourceChoice::Mode;
  const Case cases[] = {
      {nullptr, Automatic, nullptr, nullptr},
      {"", Automatic, nullptr, nullptr},
      {"file:/tmp/tilt", Named, "file", "/tmp/tilt"},
      {"file:rel/path:with:colons", Named, "file", "rel/path:with:colons"},
      {"iio", Named, "iio", nullptr},
      {"iio:/sys/bus/iio/devices/iio:device0", Named, "iio", "/sys/bus/iio/devices/iio:device0"},
      {"evdev", Named, "evdev", nullptr},
      {"evdev:/dev/input/event3", Named, "evdev", "/dev/input/event3"},
      {"pointer", Named, "pointer", nullptr},
      {"file", Invalid, nullptr, nullptr},
      {"file:", Invalid, nullptr, nullptr},
      {"iio:", Invalid, nullptr, nullptr},
      {"pointer:1", Invalid, nullptr, nullptr},
      {"Pointer", Invalid, nullptr, nullptr},
      {"iiox", Invalid, nullptr, nullptr},
      {"gamepad", Invalid, nullptr, nullptr},
      {" file:x", Invalid, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const char* shown = c.text ? c.text : "(null)";
    const SourceChoice choice = parseSourceChoice(c.text);
    EXPECT_EQ(choice.mode, c.mode) << shown;
    // STREQ treats two null pointers as equal but null and an empty string as different, so a
    // missing name or argument must really be null.
    EXPECT_STREQ(choice.name, c.name) << shown;
    EXPECT_STREQ(choice.argument, c.argument) << shown;
  }
}

// The order comes from walking the table, so moving a row changes which source is tried first. A
// file is never part of the automatic choice, evdev covers both the accelerometer and the gamepad
// row, and an invalid choice takes no row.
TEST(SensorParse, TheTableSaysWhichSourcesEachChoiceTries) {
  struct Case {
    const char* text;
    std::vector<unsigned> kinds;  // the rows taken, in the order tried
  };
  const Case cases[] = {
      {nullptr, {HTC_SOURCE_IIO, HTC_SOURCE_EVDEV_ACCEL, HTC_SOURCE_GAMEPAD, HTC_SOURCE_POINTER}},
      {"file:/tmp/tilt", {HTC_SOURCE_FILE}},
      {"iio", {HTC_SOURCE_IIO}},
      {"evdev:/dev/input/event3", {HTC_SOURCE_EVDEV_ACCEL, HTC_SOURCE_GAMEPAD}},
      {"pointer", {HTC_SOURCE_POINTER}},
      {"nonsense", {}},
  };
  for (const Case& c : cases) {
    const SourceChoice choice = parseSourceChoice(c.text);
    std::vector<unsigned> taken;
    for (const TiltSource& row : tiltSources()) {
      if (choiceTakes(choice, row)) taken.push_back(row.kind);
    }
    EXPECT_EQ(taken, c.kinds) << (c.text ? c.text : "(null)");
  }
  EXPECT_STREQ(sourceTextsAccepted(), "file:PATH, iio, iio:DIR, evdev, evdev:DEVICE or pointer");
}

// Capability bits as EVIOCGBIT and EVIOCGPROP fill them.
struct Bits {
  std::vector<unsigned long> words;
  explicit Bits(std::size_t count) : words((count + 63) / 64 + 1, 0) {}
  Bits& set(std::size_t bit) {
    // The kernel packs these bits into unsigned longs, lowest bit first. With 64-bit longs,
    // BTN_SOUTH (304) is bit 48 of word 4.
    words[bit / (sizeof(unsigned long) * 8)] |= 1UL << (bit % (sizeof(unsigned long) * 8));
    return *this;
  }
};

EvdevKind classify(const Bits& props, const Bits& events, const Bits& keys, const Bits& axes) {
  // Sizes are passed as bit counts, not words or bytes. The pointers lead into the vectors of the
  // four arguments, which must outlive the call.
  return classifyEvdev(EvdevCapabilities{props.words.data(), INPUT_PROP_CNT, events.words.data(),
                                         EV_CNT, keys.words.data(), KEY_CNT, axes.words.data(),
                                         ABS_CNT});
}

// X and Y axes and EV_ABS are needed for either kind. After that the accelerometer property
// decides first, and gamepad or joystick buttons only without it.
TEST(SensorEvdev, CapabilitiesTellAccelerometersAndGamepadsFromOtherDevices) {
  Bits none(INPUT_PROP_CNT);
  Bits accelProp(INPUT_PROP_CNT);
  accelProp.set(INPUT_PROP_ACCELEROMETER);
  Bits absOnly(EV_CNT);
  absOnly.set(EV_ABS);
  Bits absAndKeys(EV_CNT);
  absAndKeys.set(EV_ABS).set(EV_KEY);
  Bits xy(ABS_CNT);
  xy.set(ABS_X).set(ABS_Y);
  Bits noX(ABS_CNT);
  noX.set(ABS_Y).set(ABS_Z);
  Bits gamepadKeys(KEY_CNT);
  gamepadKeys.set(BTN_SOUTH).set(BTN_EAST);
  Bits joystickKeys(KEY_CNT);
  joystickKeys.set(BTN_TRIGGER);
  Bits touchpadKeys(KEY_CNT);
  // A touchpad also reports X, Y and keys, so only which keys it has keeps it from passing as a
  // gamepad.
  touchpadKeys.set(BTN_TOUCH).set(BTN_LEFT).set(BTN_TOOL_FINGER);
  Bits noKeys(KEY_CNT);

  EXPECT_EQ(classify(accelProp, absOnly, noKeys, xy), EvdevKind::Accelerometer);
  EXPECT_EQ(classify(none, absAndKeys, gamepadKeys, xy), EvdevKind::Gamepad);
  EXPECT_EQ(classify(none, absAndKeys, joystickKeys, xy), EvdevKind::Gamepad);
  EXPECT_EQ(classify(accelProp, absAndKeys, gamepadKeys, xy), EvdevKind::Accelerometer)
      << "a controller's motion node is its accelerometer";
  EXPECT_EQ(classify(none, absAndKeys, touchpadKeys, xy), EvdevKind::Unusable);
  EXPECT_EQ(classify(none, absOnly, noKeys, xy), EvdevKind::Unusable);
  EXPECT_EQ(classify(accelProp, absOnly, noKeys, noX), EvdevKind::Unusable);
  EXPECT_EQ(classify(none, absAndKeys, gamepadKeys, noX), EvdevKind::Unusable);
  Bits keysOnly(EV_CNT);
  keysOnly.set(EV_KEY);
  EXPECT_EQ(classify(accelProp, keysOnly, gamepadKeys, xy), EvdevKind::Unusable)
      << "axis bits without EV_ABS mean nothing";
}

// A recorded event stream, as read() returns it.
struct Stream {
  std::vector<unsigned char> bytes;
  Stream& event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    // Zeroing the whole record gives its timestamp fixed bytes too, so a stream is the same on
    // every run.
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&e);
    bytes.insert(bytes.end(), p, p + sizeof e);
    return *this;
  }
  Stream& abs(std::uint16_t code, std::int32_t value) { return event(EV_ABS, code, value); }
  Stream& report() { return event(EV_SYN, SYN_REPORT, 0); }
  Stream& dropped() { return event(EV_SYN, SYN_DROPPED, 0); }
};

TEST(SensorEvdev, AxesChangeOnlyAtTheEndOfAFrame) {
  EvdevAxes axes;
  axes.x = 5;
  Stream frame;
  // The Z axis and the button belong to the frame but must not disturb X or Y. Their records still
  // count as consumed.
  frame.abs(ABS_X, 100).abs(ABS_Y, -7).abs(ABS_Z, 999).event(EV_KEY, BTN_SOUTH, 1);
  EXPECT_EQ(evdevApply(axes, frame.bytes.data(), frame.bytes.size()), frame.bytes.size());
  EXPECT_EQ(axes.x, 5) << "no SYN_REPORT yet";
  Stream end;
  end.report();
  // The values of the first call wait inside axes, so a frame may be split over several reads as
  // long as the same object is passed each time.
  evdevApply(axes, end.bytes.data(), end.bytes.size());
  EXPECT_EQ(axes.x, 100);
  EXPECT_EQ(axes.y, -7);

  // The last value of a frame wins; a frame without the axis leaves it.
  Stream more;
  more.abs(ABS_X, 1).abs(ABS_X, 2).report().abs(ABS_Y, 3).report();
  evdevApply(axes, more.bytes.data(), more.bytes.size());
  EXPECT_EQ(axes.x, 2);
  EXPECT_EQ(axes.y, 3);
}

TEST(SensorEvdev, DroppedEventsAreDiscardedUpToTheNextReportAndAskForAResync) {
  EvdevAxes axes;
  Stream stream;
  // The drop throws away the pending 10, and 20 is skipped because events are ignored until the
  // report. That report ends the dropping but commits nothing, so X keeps its initial 0 until the
  // axes are fetched afresh.
  stream.abs(ABS_X, 10).dropped().abs(ABS_X, 20).report();
  evdevApply(axes, stream.bytes.data(), stream.bytes.size());
  EXPECT_EQ(axes.x, 0) << "neither the frame cut by the drop nor the one after counts";
  EXPECT_TRUE(axes.needResync);
  EXPECT_FALSE(axes.dropping);

  // Clearing the flag stands in for the caller's resync; the next complete frame then counts as
  // usual.
  axes.needResync = false;
  Stream after;
  after.abs(ABS_X, 30).report();
  evdevApply(axes, after.bytes.data(), after.bytes.size());
  EXPECT_EQ(axes.x, 30);
}

TEST(SensorEvdev, PartialRecordsAreLeftAlone) {
  EvdevAxes axes;
  Stream stream;
  stream.abs(ABS_X, 42).report();
  // Three bytes short, the report is incomplete: the call consumes only the first record and X
  // stays pending. The return value tells the caller how many bytes are done with, and so which
  // tail to keep for the next read.
  const std::size_t cut = stream.bytes.size() - 3;
  EXPECT_EQ(evdevApply(axes, stream.bytes.data(), cut), evdevEventSize());
  EXPECT_EQ(axes.x, 0);
  EXPECT_TRUE(axes.hasPendingX);
  EXPECT_EQ(evdevApply(axes, stream.bytes.data(), 0), 0u);
  // Arbitrary bytes are records like any other: no crash, only whole ones used.
  std::vector<unsigned char> junk(evdevEventSize() * 3 + 5);
  // A fixed pattern instead of random bytes, so a failure repeats. Three whole records are
  // consumed and the 5 bytes after them are left over.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<unsigned char>(i * 37 + 11);
  EXPECT_EQ(evdevApply(axes, junk.data(), junk.size()), evdevEventSize() * 3);
}

}  // namespace
