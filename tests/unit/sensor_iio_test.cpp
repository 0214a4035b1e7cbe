// The IIO accelerometer source on fake sysfs trees: scale, offset, mount
// matrices, sign, clamping, junk, choosing among devices, a device that
// goes away handing over to the next source, and drivers that refuse reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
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

struct ConversionCase {
  const char* name;
  Device device;
  int x;  // expected sideways reading
  int y;  // expected lengthways reading
};

TEST(SensorIio, ConvertsRawValuesToReadings) {
  const ConversionCase cases[] = {
      // At rest the sensor measures the reaction to gravity (up): with the
      // right edge lower its x axis reads negative, which is a positive tilt.
      {"RightEdgeLowerReadsPositive", {{"-1000", "0", "0"}}, 1000, 0},
      {"LeftEdgeLowerReadsNegative", {{"500", "0", "0"}}, -500, 0},
      {"TopEdgeLowerReadsPositiveY", {{"0", "-250", "0"}}, 0, 250},
      {"FlatOnTheTableReadsZero", {{"0", "0", "1000"}}, 0, 0},
      {"ScaleInMetresPerSecondSquared", {{"-512", "0", "0"}, "0.019153"}, 1000, 0},
      {"SharedOffsetIsAddedToEveryAxisBeforeTheScale",
       {{"-520", "0", "0"}, milliG, "", {"in_accel_offset", "20\n"}}, 500, -20},
      {"PerAxisOffset", {{"-520", "0", "0"}, milliG, "", {"in_accel_x_offset", "20\n"}}, 500, 0},
      {"PerAxisScaleWins", {{"-100", "0", "0"}, milliG, "", {"in_accel_x_scale", "0.0196133\n"}}, 200, 0},
      {"IdentityMatrix", {{"-300", "-40", "0"}, milliG, "1, 0, 0; 0, 1, 0; 0, 0, 1"}, 300, 40},
      // The chip turned a quarter: the device's x is the sensor's -y.
      {"QuarterTurn", {{"-40", "300", "0"}, milliG, "0, -1, 0; 1, 0, 0; 0, 0, 1"}, 300, 40},
      {"QuarterTurnOtherWay", {{"-40", "300", "0"}, milliG, "0, 1, 0; -1, 0, 0; 0, 0, 1"}, -300, -40},
      {"FlippedUpsideDown", {{"-300", "-40", "999"}, milliG, "-1, 0, 0; 0, -1, 0; 0, 0, -1"}, -300, -40},
      {"TiltedMatrix", {{"-1000", "0", "0"}, milliG, "0.5, 0, 0; 0, 1, 0; 0, 0, 1"}, 500, 0},
      {"ClampedHigh", {{"-100000", "0", "0"}}, 32767, 0},
      {"ClampedLow", {{"100000", "100000", "0"}}, -32768, -32768},
      {"NoZAxisNeededForIdentity", {{"-10", "0", "-"}}, 10, 0},
      {"NoScaleMeansUnitsAreMetresPerSecondSquared", {{"-1", "0", "0"}, ""}, 102, 0},
  };
  for (const ConversionCase& c : cases) {
    Scratch scratch;
    const std::string dir = makeDevice(scratch, "iio:device0", c.device);
    IioSource source;
    ASSERT_TRUE(openIioDevice(source, dir.c_str())) << c.name;
    Tilt tilt;
    EXPECT_EQ(readIio(source, &tilt), ReadStatus::Live) << c.name;
    EXPECT_EQ(tilt.x, c.x) << c.name;
    EXPECT_EQ(tilt.y, c.y) << c.name;
    closeIio(source);
  }
}

TEST(SensorIio, RefusesDevicesItCannotTrust) {
  const ConversionCase cases[] = {
      {"JunkScale", {{"1", "1", "1"}, "fast"}, 0, 0},
      {"ZeroScale", {{"1", "1", "1"}, "0"}, 0, 0},
      {"NegativeScale", {{"1", "1", "1"}, "-0.1"}, 0, 0},
      {"JunkOffset", {{"1", "1", "1"}, milliG, "", {"in_accel_offset", "x\n"}}, 0, 0},
      {"JunkMatrix", {{"1", "1", "1"}, milliG, "1, 0, 0; 0, 1"}, 0, 0},
      {"NoSidewaysRow", {{"1", "1", "1"}, milliG, "0, 0, 0; 0, 1, 0; 0, 0, 1"}, 0, 0},
      {"SidewaysAxisMissing", {{"-", "1", "1"}}, 0, 0},
      {"QuarterTurnWithoutY", {{"1", "-", "1"}, milliG, "0, -1, 0; 1, 0, 0; 0, 0, 1"}, 0, 0},
      {"HugeScaleFile", {{"1", "1", "1"}, std::string(200, '1')}, 0, 0},
  };
  for (const ConversionCase& c : cases) {
    Scratch scratch;
    const std::string dir = makeDevice(scratch, "iio:device0", c.device);
    IioSource source;
    EXPECT_FALSE(openIioDevice(source, dir.c_str())) << c.name;
    EXPECT_EQ(source.fd[0], -1) << c.name;
  }
  IioSource source;
  EXPECT_FALSE(openIioDevice(source, "/nonexistent/iio:device0"));
}

TEST(SensorIio, LengthwaysAxisMissingGivesUpOnlyTheLengthwaysReading) {
  Scratch scratch;
  const std::string dir = makeDevice(scratch, "iio:device0", {{"-70", "-", "-"}});
  IioSource source;
  ASSERT_TRUE(openIioDevice(source, dir.c_str()));
  Tilt tilt;
  EXPECT_EQ(readIio(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 70);
  EXPECT_EQ(tilt.y, 0);
  closeIio(source);
}

TEST(SensorIio, EveryReadSeesTheCurrentValueThroughTheOpenDescriptor) {
  Scratch scratch;
  const std::string dir = makeDevice(scratch, "iio:device0", {{"-10", "0", "0"}});
  IioSource source;
  ASSERT_TRUE(openIioDevice(source, dir.c_str()));
  const int fd = source.fd[0];
  Tilt tilt;
  for (int value : {10, -250, 0, 32000}) {
    ASSERT_TRUE(scratch.write("iio:device0/in_accel_x_raw", std::to_string(-value) + "\n"));
    EXPECT_EQ(readIio(source, &tilt), ReadStatus::Live);
    EXPECT_EQ(tilt.x, value);
  }
  EXPECT_EQ(source.fd[0], fd) << "the descriptor is kept, not reopened";
  closeIio(source);
}

TEST(SensorIio, JunkInARawValueReadsZeroUntilItIsGoodAgain) {
  Scratch scratch;
  const std::string dir = makeDevice(scratch, "iio:device0", {{"-10", "0", "0"}});
  IioSource source;
  ASSERT_TRUE(openIioDevice(source, dir.c_str()));
  Tilt tilt;
  for (const char* junk : {"", "abc\n", "12 34\n", "1.5\n", "\x01\x02\x03"}) {
    ASSERT_TRUE(scratch.write("iio:device0/in_accel_x_raw", junk));
    EXPECT_EQ(readIio(source, &tilt), ReadStatus::Idle) << '"' << junk << '"';
    EXPECT_EQ(tilt.x, 0);
  }
  ASSERT_TRUE(scratch.write("iio:device0/in_accel_x_raw", std::string(4096, '7')));
  EXPECT_EQ(readIio(source, &tilt), ReadStatus::Idle) << "a value too long to be a number";
  ASSERT_TRUE(scratch.write("iio:device0/in_accel_x_raw", "-33\n"));
  EXPECT_EQ(readIio(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 33);
  closeIio(source);
}

TEST(SensorIio, ARemovedAxisBreaksTheSource) {
  Scratch scratch;
  const std::string dir = makeDevice(scratch, "iio:device0", {{"-10", "0", "0"}});
  IioSource source;
  ASSERT_TRUE(openIioDevice(source, dir.c_str()));
  ASSERT_TRUE(scratch.remove("iio:device0/in_accel_y_raw"));
  Tilt tilt;
  EXPECT_EQ(readIio(source, &tilt), ReadStatus::Broken);
  EXPECT_EQ(tilt.x, 0);
  closeIio(source);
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
  IioSource source;
  Tilt tilt;
  ASSERT_TRUE(openFirstIio(source, root.c_str()));
  readIio(source, &tilt);
  EXPECT_EQ(tilt.x, 2) << "device2 comes before device10";
  closeIio(source);

  makeDevice(scratch, "devices/iio:device3", {{"-3", "0", "0"}, milliG, "", {"label", "accel-base\n"}});
  makeDevice(scratch, "devices/iio:device4", {{"-4", "0", "0"}, milliG, "", {"label", "accel-display\n"}});
  ASSERT_TRUE(openFirstIio(source, root.c_str()));
  readIio(source, &tilt);
  EXPECT_EQ(tilt.x, 4) << "the display's accelerometer tilts with the screen";
  closeIio(source);

  Scratch baseOnly;
  makeDevice(baseOnly, "iio:device0", {{"-3", "0", "0"}, milliG, "", {"label", "accel-base\n"}});
  ASSERT_TRUE(openFirstIio(source, baseOnly.path().c_str())) << "a base accelerometer is better than none";
  closeIio(source);

  Scratch empty;
  EXPECT_FALSE(openFirstIio(source, empty.path().c_str()));
  EXPECT_FALSE(openFirstIio(source, "/nonexistent"));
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
  SourceKind kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, SourceKind::Iio);
  EXPECT_EQ(tilt.x, 120);

  ASSERT_TRUE(scratch.remove("devices/iio:device0/in_accel_x_raw"));
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
  EXPECT_EQ(kind, SourceKind::Absent);
  EXPECT_EQ(tilt.x, 0);

  // Plugged in again: found on the next look, a retry interval later.
  makeDevice(scratch, "devices/iio:device1", {{"-60", "0", "0"}});
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "not looked for at every read";
  std::this_thread::sleep_for(std::chrono::milliseconds(retryIntervalMs + 50));
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, SourceKind::Iio);
  EXPECT_EQ(tilt.x, 60);
  stopSensor(state);
}

TEST(SensorIio, NamedDeviceFolder) {
  ScopedEnv noDisplay("DISPLAY", nullptr);
  Scratch scratch;
  const std::string dir = makeDevice(scratch, "somewhere/accel", {{"-77", "0", "0"}});
  SensorState state;
  const std::string named = "iio:" + dir;
  startSensor(state, named.c_str(), "/nonexistent", nullptr);
  Tilt tilt;
  SourceKind kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, SourceKind::Iio);
  EXPECT_EQ(tilt.x, 77);
  stopSensor(state);
}

// ---------------------------------------------------------------------------
// Drivers that refuse reads of their raw values (refuse_read fails the
// pread of a chosen file with a chosen error; the file itself is real).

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
    SourceKind kind;
    const ReadStatus status = readSensor(state, &tilt, &kind);
    if (c.secondDevice && !c.named) {
      EXPECT_EQ(status, ReadStatus::Live);
      EXPECT_EQ(kind, SourceKind::Iio);
      EXPECT_EQ(tilt.x, 40) << "the next device is read";
    } else {
      EXPECT_EQ(status, ReadStatus::Idle);
      EXPECT_EQ(kind, SourceKind::Absent);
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
  SourceKind kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
  waitForRetry();
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "looked at again, still refused";

  ASSERT_TRUE(tree.refusals.allowAll());
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle) << "not looked for at every read";
  waitForRetry();
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(kind, SourceKind::Iio);
  EXPECT_EQ(tilt.x, 120);
  stopSensor(state);
  const std::string lines = tree.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << "told once, not at every look:\n"
                                                              << lines;
}

TEST(SensorIio, ADeviceThatStartsRefusingReadsLevelIsReadAgainEachSecondAndRecoversAtOnce) {
  RefusingTree tree;
  makeDevice(tree.scratch, "devices/iio:device0", {{"-120", "0", "0"}});
  // Nothing else to hand over to: a device taken as gone would leave no
  // source at all, a refusing one keeps its device.
  SensorState state;
  startSensor(state, nullptr, tree.root.c_str(), tree.noInput.c_str());
  Tilt tilt;
  SourceKind kind;
  EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 120);

  ASSERT_TRUE(tree.refuse(0, 'x', EBUSY));
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(readSensor(state, &tilt, &kind), ReadStatus::Idle);
    EXPECT_EQ(tilt.x, 0) << "level while refused";
    EXPECT_EQ(kind, SourceKind::Iio);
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

TEST(SensorIio, AFailedReadIsARefusalUnlessTheDeviceIsGone) {
  const std::pair<int, ReadStatus> cases[] = {
      {EBUSY, ReadStatus::Idle}, {EAGAIN, ReadStatus::Idle}, {EIO, ReadStatus::Idle},
      {ETIMEDOUT, ReadStatus::Idle}, {ENODEV, ReadStatus::Broken}};
  for (const auto& [error, expected] : cases) {
    SCOPED_TRACE(std::strerror(error));
    RefusingTree tree;
    makeDevice(tree.scratch, "devices/iio:device0", {{"-120", "0", "0"}});
    IioSource source;
    ASSERT_TRUE(openIioDevice(source, tree.device(0).c_str()));
    ASSERT_TRUE(tree.refuse(0, 'x', error));
    Tilt tilt;
    EXPECT_EQ(readIio(source, &tilt), expected);
    EXPECT_EQ(tilt.x, 0);
    closeIio(source);
    const std::string lines = tree.lines();
    EXPECT_EQ(lines.empty(), expected == ReadStatus::Broken) << lines;
  }
}

}  // namespace
