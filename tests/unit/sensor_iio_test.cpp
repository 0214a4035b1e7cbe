// The IIO accelerometer source on fake sysfs trees: scale, offset, mount
// matrices, sign, clamping, devices it cannot trust, an open device whose
// files change (new values, junk, a removed axis, refused reads), choosing
// among devices, a device that goes away handing over to the next source,
// and drivers that refuse reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chain.h"
#include "sensor_fake_sysfs.h"
#include "sources.h"

namespace {

using namespace tilt;
using sensortest::ReadRefusals;
using sensortest::Scratch;
using sensortest::ScopedEnv;

// With this scale one raw unit is one mg.
const char* const milliG = "0.00980665";

// A fake device: the raw x, y, z ("-": no such axis), in_accel_scale and
// in_accel_mount_matrix (empty: none), and one more attribute (name, text).
struct Device {
  Device(std::vector<std::string> rawValues, std::string scaleText = milliG,
         std::string matrixText = {}, std::pair<std::string, std::string> more = {})
      : raw(std::move(rawValues)), scale(std::move(scaleText)), matrix(std::move(matrixText)),
        extra(std::move(more)) {}
  std::vector<std::string> raw;
  std::string scale;
  std::string matrix;
  std::pair<std::string, std::string> extra;
};

std::string makeDevice(const Scratch& scratch, const std::string& name, const Device& d) {
  const std::string dir = scratch.folder(name);
  const char axes[] = {'x', 'y', 'z'};
  for (int i = 0; i < 3; ++i) {
    if (d.raw[i] != "-") scratch.write(name + "/in_accel_" + axes[i] + "_raw", d.raw[i] + "\n");
  }
  if (!d.scale.empty()) scratch.write(name + "/in_accel_scale", d.scale + "\n");
  if (!d.matrix.empty()) scratch.write(name + "/in_accel_mount_matrix", d.matrix + "\n");
  if (!d.extra.first.empty()) scratch.write(name + "/" + d.extra.first, d.extra.second);
  return dir;
}

// Opens the device folder dir as KWOMP_TILT_SOURCE=iio:DIR does.
bool openDevice(SourceState& state, const std::string& dir) {
  return openIio(state, SourcePlaces{}, dir.c_str());
}

// Looks for devices under root as the automatic choice does.
bool openFirstUnder(SourceState& state, const std::string& root) {
  SourcePlaces places;
  std::snprintf(places.iioRoot, sizeof places.iioRoot, "%s", root.c_str());
  return openIio(state, places, nullptr);
}

struct OpenCase {
  const char* name;
  Device device;
  bool opens;
  int x;  // expected sideways reading
  int y;  // expected lengthways reading
};

TEST(SensorIio, OpensDevicesItCanTrustAndConvertsTheirRawValues) {
  const OpenCase cases[] = {
      // At rest the sensor measures the reaction to gravity (up): with the
      // right edge lower its x axis reads negative, which is a positive tilt.
      {"RightEdgeLowerReadsPositive", {{"-1000", "0", "0"}}, true, 1000, 0},
      {"LeftEdgeLowerReadsNegative", {{"500", "0", "0"}}, true, -500, 0},
      {"TopEdgeLowerReadsPositiveY", {{"0", "-250", "0"}}, true, 0, 250},
      {"FlatOnTheTableReadsZero", {{"0", "0", "1000"}}, true, 0, 0},
      {"ScaleInMetresPerSecondSquared", {{"-512", "0", "0"}, "0.019153"}, true, 1000, 0},
      {"SharedOffsetIsAddedToEveryAxisBeforeTheScale",
       {{"-520", "0", "0"}, milliG, "", {"in_accel_offset", "20\n"}}, true, 500, -20},
      {"PerAxisOffset", {{"-520", "0", "0"}, milliG, "", {"in_accel_x_offset", "20\n"}}, true, 500, 0},
      {"PerAxisScaleWins", {{"-100", "0", "0"}, milliG, "", {"in_accel_x_scale", "0.0196133\n"}}, true, 200, 0},
      {"IdentityMatrix", {{"-300", "-40", "0"}, milliG, "1, 0, 0; 0, 1, 0; 0, 0, 1"}, true, 300, 40},
      // The chip turned a quarter: the device's x is the sensor's -y.
      {"QuarterTurn", {{"-40", "300", "0"}, milliG, "0, -1, 0; 1, 0, 0; 0, 0, 1"}, true, 300, 40},
      {"QuarterTurnOtherWay", {{"-40", "300", "0"}, milliG, "0, 1, 0; -1, 0, 0; 0, 0, 1"}, true, -300, -40},
      {"FlippedUpsideDown", {{"-300", "-40", "999"}, milliG, "-1, 0, 0; 0, -1, 0; 0, 0, -1"}, true, -300, -40},
      {"TiltedMatrix", {{"-1000", "0", "0"}, milliG, "0.5, 0, 0; 0, 1, 0; 0, 0, 1"}, true, 500, 0},
      {"ClampedHigh", {{"-100000", "0", "0"}}, true, 32767, 0},
      {"ClampedLow", {{"100000", "100000", "0"}}, true, -32768, -32768},
      {"NoZAxisNeededForIdentity", {{"-10", "0", "-"}}, true, 10, 0},
      {"NoScaleMeansUnitsAreMetresPerSecondSquared", {{"-1", "0", "0"}, ""}, true, 102, 0},
      // Without its lengthways axis a device gives up only that reading.
      {"LengthwaysAxisMissing", {{"-70", "-", "-"}}, true, 70, 0},
      // Devices it cannot trust are not opened.
      {"JunkScale", {{"1", "1", "1"}, "fast"}, false, 0, 0},
      {"ZeroScale", {{"1", "1", "1"}, "0"}, false, 0, 0},
      {"NegativeScale", {{"1", "1", "1"}, "-0.1"}, false, 0, 0},
      {"JunkOffset", {{"1", "1", "1"}, milliG, "", {"in_accel_offset", "x\n"}}, false, 0, 0},
      {"JunkMatrix", {{"1", "1", "1"}, milliG, "1, 0, 0; 0, 1"}, false, 0, 0},
      {"NoSidewaysRow", {{"1", "1", "1"}, milliG, "0, 0, 0; 0, 1, 0; 0, 0, 1"}, false, 0, 0},
      {"SidewaysAxisMissing", {{"-", "1", "1"}}, false, 0, 0},
      {"QuarterTurnWithoutY", {{"1", "-", "1"}, milliG, "0, -1, 0; 1, 0, 0; 0, 0, 1"}, false, 0, 0},
      {"HugeScaleFile", {{"1", "1", "1"}, std::string(200, '1')}, false, 0, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string dir = makeDevice(scratch, "iio:device0", c.device);
    SourceState state;
    ASSERT_EQ(openDevice(state, dir), c.opens);
    if (!c.opens) {
      for (int fd : state.iio.fd) EXPECT_EQ(fd, -1) << "a refused device keeps nothing open";
      continue;
    }
    Tilt tilt;
    EXPECT_EQ(readIio(state, &tilt), ReadStatus::Live);
    EXPECT_EQ(tilt.x, c.x);
    EXPECT_EQ(tilt.y, c.y);
    closeIio(state);
  }
  SourceState state;
  EXPECT_FALSE(openDevice(state, "/nonexistent/iio:device0"));
}

TEST(SensorIio, PicksTheDisplayAccelerometerThenDeviceOrder) {
  Scratch scratch;
  const std::string root = scratch.folder("devices");
  // Not accelerometers: a light sensor, a stray file, a non-device folder.
  scratch.folder("devices/iio:device0");
  scratch.write("devices/iio:device0/in_illuminance_raw", "40\n");
  scratch.write("devices/iio:device1", "not a folder\n");
  scratch.folder("devices/trigger0");
  makeDevice(scratch, "devices/iio:device10", {{"-10", "0", "0"}});
  makeDevice(scratch, "devices/iio:device2", {{"-2", "0", "0"}});
  SourceState source;
  Tilt tilt;
  ASSERT_TRUE(openFirstUnder(source, root));
  readIio(source, &tilt);
  EXPECT_EQ(tilt.x, 2) << "device2 comes before device10";
  closeIio(source);

  makeDevice(scratch, "devices/iio:device3", {{"-3", "0", "0"}, milliG, "", {"label", "accel-base\n"}});
  makeDevice(scratch, "devices/iio:device4", {{"-4", "0", "0"}, milliG, "", {"label", "accel-display\n"}});
  ASSERT_TRUE(openFirstUnder(source, root));
  readIio(source, &tilt);
  EXPECT_EQ(tilt.x, 4) << "the display's accelerometer tilts with the screen";
  closeIio(source);

  Scratch baseOnly;
  makeDevice(baseOnly, "iio:device0", {{"-3", "0", "0"}, milliG, "", {"label", "accel-base\n"}});
  ASSERT_TRUE(openFirstUnder(source, baseOnly.path())) << "a base accelerometer is better than none";
  closeIio(source);

  Scratch empty;
  EXPECT_FALSE(openFirstUnder(source, empty.path()));
  EXPECT_FALSE(openFirstUnder(source, "/nonexistent"));
}

// The automatic choice with nothing but the fake tree: no evdev nodes and no
// display, so a broken IIO device leaves no source at all.
TEST(SensorIio, AutomaticChoiceHandsOverWhenTheDeviceGoesAndFindsItAgain) {
  ScopedEnv noDisplay("DISPLAY", nullptr);
  Scratch scratch;
  const std::string root = scratch.folder("devices");
  const std::string noInput = scratch.folder("input");
  makeDevice(scratch, "devices/iio:device0", {{"-120", "0", "0"}});
  SensorState state;
  startSensor(state, nullptr, root.c_str(), noInput.c_str());
  Tilt tilt;
  std::uint8_t kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, HTC_SOURCE_IIO);
  EXPECT_EQ(tilt.x, 120);

  ASSERT_TRUE(scratch.remove("devices/iio:device0/in_accel_x_raw"));
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
  EXPECT_EQ(kind, HTC_SOURCE_NONE);
  EXPECT_EQ(tilt.x, 0);

  // Its file back in the folder, where no device came or went: found on
  // the next look, a retry interval later.
  ASSERT_TRUE(scratch.write("devices/iio:device0/in_accel_x_raw", "-60\n"));
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "not looked for at every read";
  std::this_thread::sleep_for(std::chrono::milliseconds(retryIntervalMs + 50));
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, HTC_SOURCE_IIO);
  EXPECT_EQ(tilt.x, 60);
  stopSensor(state);
}

// A KWOMP_TILT_SOURCE that names no source is told in one line and passed
// over: the first source that works steers, as with the variable unset.
TEST(SensorIio, ATextThatIsNoSourceIsToldAndTheAutomaticChoiceSteers) {
  ScopedEnv noDisplay("DISPLAY", nullptr);
  Scratch scratch;
  const std::string root = scratch.folder("devices");
  const std::string noInput = scratch.folder("input");
  makeDevice(scratch, "devices/iio:device0", {{"-120", "0", "0"}});
  const std::string tooLong = "file:" + std::string(4096, 'x');
  for (const std::string& text : {std::string("nonsense"), std::string("Pointer"), std::string("file"),
                                  std::string("file:"), std::string("pointer:extra"), std::string("iio:"),
                                  std::string("evdev:"), tooLong}) {
    SCOPED_TRACE(text.substr(0, 20));
    testing::internal::CaptureStderr();
    SensorState state;
    startSensor(state, text.c_str(), root.c_str(), noInput.c_str());
    Tilt tilt;
    std::uint8_t kind;
    EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
    EXPECT_EQ(kind, HTC_SOURCE_IIO);
    EXPECT_EQ(tilt.x, 120);
    stopSensor(state);
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string line = "HTCSensorSDK: KWOMP_TILT_SOURCE=\"" + text +
                             "\" is not a tilt source (file:PATH, iio, iio:DIR, evdev, evdev:DEVICE or "
                             "pointer); using the first source that works\n";
    if (text == tooLong) {
      // One line, cut short.
      EXPECT_EQ(told.find('\n'), told.size() - 1);
      EXPECT_EQ(told.substr(0, 100), line.substr(0, 100));
    } else {
      EXPECT_EQ(told, line);
    }
  }
}

// A named source that cannot be opened is told once and reads level; for
// evdev devices the line says what reading them needs.
TEST(SensorIio, ANamedSourceThatCannotBeOpenedIsToldAndReadsLevel) {
  ScopedEnv noDisplay("DISPLAY", nullptr);
  Scratch scratch;
  const std::string root = scratch.folder("devices");
  const std::string noInput = scratch.folder("input");
  makeDevice(scratch, "devices/iio:device0", {{"-120", "0", "0"}});
  const std::string inputGroup = " (reading /dev/input needs membership of the input group)";
  const std::pair<std::string, std::string> cases[] = {
      {"evdev", inputGroup}, {"evdev:/nonexistent", inputGroup}, {"iio:/nonexistent", ""}};
  for (const auto& [text, hint] : cases) {
    SCOPED_TRACE(text);
    testing::internal::CaptureStderr();
    SensorState state;
    startSensor(state, text.c_str(), root.c_str(), noInput.c_str());
    Tilt tilt;
    std::uint8_t kind;
    EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
    EXPECT_EQ(kind, HTC_SOURCE_NONE) << "the IIO device is not taken in its place";
    EXPECT_EQ(tilt.x, 0);
    stopSensor(state);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "HTCSensorSDK: the tilt source \"" + text + "\" cannot be opened" + hint +
                  "; the tilt reads 0 until it can\n");
  }
}

TEST(SensorIio, NamedDeviceFolder) {
  ScopedEnv noDisplay("DISPLAY", nullptr);
  Scratch scratch;
  const std::string dir = makeDevice(scratch, "somewhere/accel", {{"-77", "0", "0"}});
  SensorState state;
  const std::string named = "iio:" + dir;
  startSensor(state, named.c_str(), "/nonexistent", nullptr);
  Tilt tilt;
  std::uint8_t kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, HTC_SOURCE_IIO);
  EXPECT_EQ(tilt.x, 77);
  stopSensor(state);
}

// ---------------------------------------------------------------------------
// An open device whose files change, and drivers that refuse reads of their
// raw values (refuse_read fails the pread of a chosen file with a chosen
// error; the file itself is real).

void waitForRetry() { std::this_thread::sleep_for(std::chrono::milliseconds(retryIntervalMs + 50)); }

// A fake tree under devices/ with no evdev nodes and no display beside it,
// reads refused through the control file, and standard error captured.
struct RefusingTree {
  ScopedEnv noDisplay{"DISPLAY", nullptr};
  Scratch scratch;
  ReadRefusals refusals{scratch.file("refusals")};
  ScopedEnv control{sensortest::refuseReadsVariable, refusals.controlFile().c_str()};
  std::string root = scratch.folder("devices");
  std::string noInput = scratch.folder("input");
  RefusingTree() { testing::internal::CaptureStderr(); }
  ~RefusingTree() {
    if (!told) testing::internal::GetCapturedStderr();
  }
  std::string device(int number) const { return root + "/iio:device" + std::to_string(number); }
  bool refuse(int number, char axis, int error) {
    return refusals.refuse(device(number) + "/in_accel_" + axis + "_raw", error);
  }
  // What standard error was told; once, at the end.
  std::string lines() {
    told = true;
    return testing::internal::GetCapturedStderr();
  }
  bool told = false;
};

// What happens to an open device between two reads.
struct EditCase {
  enum Edit { Write, Remove, Refuse };
  const char* name;
  Edit edit;
  std::string text;  // Write: the new content of in_accel_x_raw; Remove: the file removed
  int error;         // Refuse: the error reads of in_accel_x_raw fail with
  ReadStatus status;
  int x;
};

TEST(SensorIio, AnOpenDeviceReadsWhatItsFilesSayNow) {
  const std::string tooLong(4096, '7');
  const EditCase cases[] = {
      // Every read sees the current value, through the descriptor kept open.
      {"NewValue", EditCase::Write, "-10\n", 0, ReadStatus::Live, 10},
      {"OtherSign", EditCase::Write, "250\n", 0, ReadStatus::Live, -250},
      {"Zero", EditCase::Write, "0\n", 0, ReadStatus::Live, 0},
      {"Large", EditCase::Write, "-32000\n", 0, ReadStatus::Live, 32000},
      // Junk reads 0 until the value is good again.
      {"Empty", EditCase::Write, "", 0, ReadStatus::Idle, 0},
      {"Letters", EditCase::Write, "abc\n", 0, ReadStatus::Idle, 0},
      {"TwoNumbers", EditCase::Write, "12 34\n", 0, ReadStatus::Idle, 0},
      {"Fraction", EditCase::Write, "1.5\n", 0, ReadStatus::Idle, 0},
      {"ControlBytes", EditCase::Write, "\x01\x02\x03", 0, ReadStatus::Idle, 0},
      {"TooLongToBeANumber", EditCase::Write, tooLong, 0, ReadStatus::Idle, 0},
      // A removed axis breaks the source.
      {"AxisRemoved", EditCase::Remove, "in_accel_y_raw", 0, ReadStatus::Broken, 0},
      // A failed read is a refusal, told once, unless the device is gone.
      {"Busy", EditCase::Refuse, "", EBUSY, ReadStatus::Idle, 0},
      {"Again", EditCase::Refuse, "", EAGAIN, ReadStatus::Idle, 0},
      {"BusError", EditCase::Refuse, "", EIO, ReadStatus::Idle, 0},
      {"TimedOut", EditCase::Refuse, "", ETIMEDOUT, ReadStatus::Idle, 0},
      {"Gone", EditCase::Refuse, "", ENODEV, ReadStatus::Broken, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingTree tree;
    makeDevice(tree.scratch, "devices/iio:device0", {{"-120", "0", "0"}});
    SourceState state;
    ASSERT_TRUE(openDevice(state, tree.device(0)));
    const int fd = state.iio.fd[0];
    Tilt tilt;
    ASSERT_EQ(readIio(state, &tilt), ReadStatus::Live);
    ASSERT_EQ(tilt.x, 120);

    switch (c.edit) {
      case EditCase::Write:
        ASSERT_TRUE(tree.scratch.write("devices/iio:device0/in_accel_x_raw", c.text));
        break;
      case EditCase::Remove: ASSERT_TRUE(tree.scratch.remove("devices/iio:device0/" + c.text)); break;
      case EditCase::Refuse: ASSERT_TRUE(tree.refuse(0, 'x', c.error)); break;
    }
    EXPECT_EQ(readIio(state, &tilt), c.status);
    EXPECT_EQ(tilt.x, c.x);
    EXPECT_EQ(state.iio.fd[0], fd) << "the descriptor is kept, not reopened";
    if (c.edit == EditCase::Write && c.status == ReadStatus::Idle) {
      ASSERT_TRUE(tree.scratch.write("devices/iio:device0/in_accel_x_raw", "-33\n"));
      EXPECT_EQ(readIio(state, &tilt), ReadStatus::Live) << "good again: read at once";
      EXPECT_EQ(tilt.x, 33);
    }
    closeIio(state);
    const std::string told =
        c.edit == EditCase::Refuse && c.status == ReadStatus::Idle
            ? "HTCSensorSDK: " + tree.device(0) + ": in_accel_x_raw refused (" +
                  std::strerror(c.error) +
                  "); the tilt reads 0 and the device is read again every second\n"
            : "";
    EXPECT_EQ(tree.lines(), told);
  }
}

TEST(SensorIio, ADeviceThatRefusesItsFirstReadIsPassedOverAndToldInOneLine) {
  struct Case {
    const char* name;
    int error;
    char axis;
    bool secondDevice;
    bool named;  // KWOMP_TILT_SOURCE=iio:DIR of the refusing device
    std::string instead;
  };
  const Case cases[] = {
      {"BusyWithAnotherDevice", EBUSY, 'x', true, false, "using DEVICE1"},
      {"LengthwaysAxisBusy", EBUSY, 'y', true, false, "using DEVICE1"},
      {"AgainWithNothingElse", EAGAIN, 'x', false, false,
       "no other tilt source works, the tilt reads 0 until one does"},
      {"BusErrorOnTheNamedDevice", EIO, 'x', true, true, "the tilt reads 0 until it can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingTree tree;
    makeDevice(tree.scratch, "devices/iio:device0", {{"-120", "-5", "0"}});
    if (c.secondDevice) makeDevice(tree.scratch, "devices/iio:device1", {{"-40", "0", "0"}});
    ASSERT_TRUE(tree.refuse(0, c.axis, c.error));
    SensorState state;
    const std::string named = "iio:" + tree.device(0);
    startSensor(state, c.named ? named.c_str() : nullptr, tree.root.c_str(), tree.noInput.c_str());
    Tilt tilt;
    std::uint8_t kind;
    const ReadStatus status = readSensor(state, &tilt, &kind);
    if (c.secondDevice && !c.named) {
      EXPECT_EQ(status, ReadStatus::Live);
      EXPECT_EQ(kind, HTC_SOURCE_IIO);
      EXPECT_EQ(tilt.x, 40) << "the next device is read";
    } else {
      EXPECT_EQ(status, ReadStatus::Idle);
      EXPECT_EQ(kind, HTC_SOURCE_NONE);
      EXPECT_EQ(tilt.x, 0);
    }
    stopSensor(state);
    std::string instead = c.instead;
    if (instead == "using DEVICE1") instead = "using " + tree.device(1);
    EXPECT_EQ(tree.lines(), "HTCSensorSDK: " + tree.device(0) + ": in_accel_" + c.axis +
                                "_raw refused (" + std::strerror(c.error) + "); " + instead + "\n");
  }
}

TEST(SensorIio, ARefusingDeviceIsLookedAtAgainEachSecondAndTakenOnceItReads) {
  RefusingTree tree;
  makeDevice(tree.scratch, "devices/iio:device0", {{"-120", "0", "0"}});
  ASSERT_TRUE(tree.refuse(0, 'x', EBUSY));
  SensorState state;
  startSensor(state, nullptr, tree.root.c_str(), tree.noInput.c_str());
  Tilt tilt;
  std::uint8_t kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
  waitForRetry();
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "looked at again, still refused";

  ASSERT_TRUE(tree.refusals.allowAll());
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "not looked for at every read";
  waitForRetry();
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, HTC_SOURCE_IIO);
  EXPECT_EQ(tilt.x, 120);
  stopSensor(state);
  // The refusal told once, not at every look; then the device taken.
  EXPECT_EQ(tree.lines(), "HTCSensorSDK: " + tree.device(0) +
                              ": in_accel_x_raw refused (Device or resource busy); no other tilt "
                              "source works, the tilt reads 0 until one does\n"
                              "HTCSensorSDK: the tilt comes from " + tree.device(0) + " now\n");
}

TEST(SensorIio, ADeviceThatStartsRefusingReadsLevelIsReadAgainEachSecondAndRecoversAtOnce) {
  RefusingTree tree;
  makeDevice(tree.scratch, "devices/iio:device0", {{"-120", "0", "0"}});
  // Nothing else to hand over to: a device taken as gone would leave no
  // source at all, a refusing one keeps its device.
  SensorState state;
  startSensor(state, nullptr, tree.root.c_str(), tree.noInput.c_str());
  Tilt tilt;
  std::uint8_t kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 120);

  ASSERT_TRUE(tree.refuse(0, 'x', EBUSY));
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
    EXPECT_EQ(tilt.x, 0) << "level while refused";
    EXPECT_EQ(kind, HTC_SOURCE_IIO);
  }
  waitForRetry();
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "read again, still refused";
  ASSERT_TRUE(tree.refusals.allowAll());
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "read again by time, not per frame";
  waitForRetry();
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live) << "the tilt returns on the retry";
  EXPECT_EQ(tilt.x, 120);
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live) << "and is read every frame again";

  // A second refusal later is told again.
  ASSERT_TRUE(tree.refuse(0, 'x', EBUSY));
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
  stopSensor(state);
  const std::string line = "HTCSensorSDK: " + tree.device(0) +
                           ": in_accel_x_raw refused (Device or resource busy); the tilt reads 0 "
                           "and the device is read again every second\n";
  EXPECT_EQ(tree.lines(), line + line);
}

}  // namespace
