// The evdev source on real devices: nodes that are not input devices are
// refused; through /dev/uinput (where the machine has it) a virtual
// accelerometer and a virtual gamepad are read, unplugging one breaks the
// source, and a pad with force feedback is given its rumble. The
// event-stream logic itself is tested on recorded streams in
// sensor_parse_test.cpp, the rumble on fake pads in sensor_pad_test.cpp.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rumble.h"
#include "sensor_fake_sysfs.h"
#include "sensor_uinput.h"
#include "sources.h"

namespace {

using namespace tilt;
using sensortest::VirtualDevice;

// Event nodes looked for in folder (none named: the first of the kind).
SourcePlaces inputFolder(const std::string& folder) {
  SourcePlaces places;
  // Cuts a folder name that is too long to the array's size and still ends it with a zero.
  std::snprintf(places.inputDirectory, sizeof places.inputDirectory, "%s", folder.c_str());
  return places;
}

TEST(SensorEvdev, RefusesNodesThatAreNotInputDevices) {
  sensortest::Scratch scratch;
  ASSERT_TRUE(scratch.write("event0", std::string(240, '\0')));
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SourceState state;
  const SourcePlaces places = inputFolder(scratch.path());
  for (const std::string& path : {scratch.file("event0"), fifo, std::string("/dev/null"),
                                  scratch.path(), std::string("/nonexistent/event0")}) {
    EXPECT_FALSE(openEvdevAccelerometer(state, places, path.c_str())) << path;
    EXPECT_FALSE(openGamepad(state, places, path.c_str())) << path;
    EXPECT_EQ(state.evdev.fd, -1) << path;
  }
  // A folder of event nodes none of which is a device.
  EXPECT_FALSE(openGamepad(state, places, nullptr));
  EXPECT_FALSE(openEvdevAccelerometer(state, inputFolder("/nonexistent"), nullptr));
  Tilt tilt;
  EXPECT_EQ(readEvdev(state, &tilt), ReadStatus::Broken) << "a source never opened is broken";
}

#define REQUIRE_UINPUT(device, ...)                                          \
  do {                                                                       \
    std::string why;                                                         \
    if (!(device).create(__VA_ARGS__, &why)) {                               \
      GTEST_SKIP() << "needs /dev/uinput to make a virtual device (" << why \
                   << "); the stream logic is covered by recorded streams, " \
                   << "the rumble by fake pads";                             \
    }                                                                        \
  } while (0)

TEST(SensorEvdev, ReadsAVirtualAccelerometerInUnitsPerG) {
  VirtualDevice device;
  REQUIRE_UINPUT(device, "kwomp test accelerometer", {},
                 {{ABS_X, -2048, 2048, 0, 256}, {ABS_Y, -2048, 2048, 0, 256},
                  {ABS_Z, -2048, 2048, 0, 256}},
                 true, false);
  SourceState source;
  const SourcePlaces places;
  ASSERT_TRUE(openEvdevAccelerometer(source, places, device.node().c_str()));
  EXPECT_EQ(source.evdev.kind, EvdevKind::Accelerometer);
  Tilt tilt;
  device.move(ABS_X, -128);  // the reaction to gravity leans left: right edge lower
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 500);
  device.move(ABS_Y, -256);
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.y, 1000);
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live) << "nothing new: no block, same reading";
  EXPECT_EQ(tilt.x, 500);
  closeEvdev(source);
  EXPECT_FALSE(openGamepad(source, places, device.node().c_str())) << "not taken for a gamepad";
}

TEST(SensorEvdev, ReadsAVirtualGamepadsLeftStickAndBreaksWhenUnplugged) {
  VirtualDevice device;
  REQUIRE_UINPUT(device, "kwomp test gamepad", {BTN_SOUTH, BTN_EAST},
                 {{ABS_X, -32768, 32767, 128, 0}, {ABS_Y, -32768, 32767, 128, 0}}, false, false);
  SourceState source;
  ASSERT_TRUE(openGamepad(source, SourcePlaces{}, device.node().c_str()));
  EXPECT_EQ(source.evdev.kind, EvdevKind::Gamepad);
  Tilt tilt;
  device.move(ABS_X, 32767);
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 600);
  device.move(ABS_X, -32768);
  device.move(ABS_Y, -32768);  // pushed forward
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, -600);
  EXPECT_EQ(tilt.y, 600);
  device.move(ABS_X, 100);  // inside the dead zone
  readEvdev(source, &tilt);
  EXPECT_EQ(tilt.x, 0);
  // A flood of events is read in bounded rounds; the last value wins in the end.
  for (int i = 0; i < 3000; ++i) device.move(ABS_X, i % 2 ? 32767 : -32768);
  device.move(ABS_X, 32767);
  for (int round = 0; round < 10; ++round) readEvdev(source, &tilt);
  EXPECT_EQ(tilt.x, 600);

  device.destroy();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Broken);
  EXPECT_EQ(tilt.x, 0);
  closeEvdev(source);
}

TEST(SensorEvdev, AVirtualPadWithForceFeedbackIsGivenOneRumblePlayedPerCallAndRemovedAtClose) {
  VirtualDevice device;
  REQUIRE_UINPUT(device, "kwomp test rumble pad", {BTN_SOUTH, BTN_EAST},
                 {{ABS_X, -32768, 32767, 128, 0}, {ABS_Y, -32768, 32767, 128, 0}}, false, true);
  SourceState source;
  ASSERT_TRUE(openGamepad(source, SourcePlaces{}, device.node().c_str()));
  EXPECT_EQ(device.uploads(), 1);
  EXPECT_EQ(device.lastEffectLength(), rumbleLengthMs);
  EXPECT_GE(source.evdev.rumbleEffect, 0);
  EXPECT_TRUE(rumbleEvdev(source));
  EXPECT_TRUE(rumbleEvdev(source));
  EXPECT_TRUE(sensortest::waitFor([&] { return device.plays() == 2; })) << device.plays();
  device.move(ABS_X, 32767);
  Tilt tilt;
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 600);
  closeEvdev(source);
  EXPECT_TRUE(sensortest::waitFor([&] { return device.erases() >= 1; })) << "removed at close";
  EXPECT_EQ(device.uploads(), 1) << "uploaded once";
}

}  // namespace
