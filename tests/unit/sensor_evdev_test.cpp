// The evdev source on real devices: nodes that are not input devices are
// refused; through /dev/uinput (where the machine has it) a virtual
// accelerometer and a virtual gamepad are read, and unplugging one breaks
// the source. The event-stream logic itself is tested on recorded streams
// in sensor_parse_test.cpp.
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

#include "sensor_fake_sysfs.h"
#include "sources.h"

namespace {

using namespace tilt;

// Event nodes looked for in folder (none named: the first of the kind).
SourcePlaces inputFolder(const std::string& folder) {
  SourcePlaces places;
  // Cuts a folder name that is too long to the array's size and still ends it with a zero.
  std::snprintf(places.inputDirectory, sizeof places.inputDirectory, "%s", folder.c_str());
  return places;
}

TEST(SensorEvdev, RefusesNodesThatAreNotInputDevices) {
  sensortest::Scratch scratch;
  // An ordinary file with an event node's name, to show that the name alone is not enough.
  ASSERT_TRUE(scratch.write("event0", std::string(240, '\0')));
  const std::string fifo = scratch.file("fifo");
  // Opening a FIFO for reading waits for a writer unless it is done without blocking. None ever
  // comes here, so a blocking open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  SourceState state;
  const SourcePlaces places = inputFolder(scratch.path());
  for (const std::string& path : {scratch.file("event0"), fifo, std::string("/dev/null"),
                                  scratch.path(), std::string("/nonexistent/event0")}) {
    EXPECT_FALSE(openEvdevAccelerometer(state, places, path.c_str())) << path;
    EXPECT_FALSE(openGamepad(state, places, path.c_str())) << path;
    // A refusal must leave no descriptor behind, as the same state goes on to the next path.
    EXPECT_EQ(state.evdev.fd, -1) << path;
  }
  // A folder of event nodes none of which is a device.
  EXPECT_FALSE(openGamepad(state, places, nullptr));
  EXPECT_FALSE(openEvdevAccelerometer(state, inputFolder("/nonexistent"), nullptr));
  Tilt tilt;
  EXPECT_EQ(readEvdev(state, &tilt), ReadStatus::Broken) << "a source never opened is broken";
}

// A virtual input device made through /dev/uinput, removed with the object.
class VirtualDevice {
 public:
  // For an accelerometer, resolution is the number of units per g; flat is the width of the dead
  // zone around the centre.
  struct Axis {
    std::uint16_t code;
    int minimum, maximum, flat, resolution;
  };

  // The kernel wants the event types, keys and axes declared before the device is created. On
  // failure the descriptor stays open for the destructor to close.
  bool create(const char* name, const std::vector<std::uint16_t>& keys,
              const std::vector<Axis>& axes, bool accelerometer, std::string* why) {
    fd_ = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *why = std::string("/dev/uinput cannot be opened: ") + std::strerror(errno);
      return false;
    }
    // Once a step fails, ok skips the remaining ioctl calls, so errno still belongs to that step
    // when the message is built.
    bool ok = ioctl(fd_, UI_SET_EVBIT, EV_ABS) == 0 && ioctl(fd_, UI_SET_EVBIT, EV_SYN) == 0;
    if (!keys.empty()) ok = ok && ioctl(fd_, UI_SET_EVBIT, EV_KEY) == 0;
    for (std::uint16_t key : keys) ok = ok && ioctl(fd_, UI_SET_KEYBIT, key) == 0;
    // This property tells the two kinds apart; the X and Y axes alone would also fit a stick.
    if (accelerometer) ok = ok && ioctl(fd_, UI_SET_PROPBIT, INPUT_PROP_ACCELEROMETER) == 0;
    for (const Axis& axis : axes) {
      ok = ok && ioctl(fd_, UI_SET_ABSBIT, axis.code) == 0;
      uinput_abs_setup setup{};
      setup.code = axis.code;
      setup.absinfo.minimum = axis.minimum;
      setup.absinfo.maximum = axis.maximum;
      setup.absinfo.flat = axis.flat;
      setup.absinfo.resolution = axis.resolution;
      ok = ok && ioctl(fd_, UI_ABS_SETUP, &setup) == 0;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    // Copies at most one byte less than the array holds, and setup starts zeroed, so the name is
    // always terminated.
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd_, UI_DEV_SETUP, &setup) == 0 && ioctl(fd_, UI_DEV_CREATE) == 0;
    if (!ok) {
      *why = std::string("uinput refused the device: ") + std::strerror(errno);
      return false;
    }
    node_ = findNode();
    if (node_.empty()) *why = "the virtual device's event node did not appear";
    return !node_.empty();
  }

  ~VirtualDevice() { destroy(); }

  // Can be called early to play an unplugging. Setting fd_ to -1 makes the destructor's later call
  // do nothing.
  void destroy() {
    if (fd_ >= 0) {
      ioctl(fd_, UI_DEV_DESTROY);
      close(fd_);
      fd_ = -1;
    }
  }

  void emit(std::uint16_t type, std::uint16_t code, int value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    // ASSERT leaves only this function, so the calling test carries on after a failed write.
    ASSERT_EQ(write(fd_, &event, sizeof event), static_cast<ssize_t>(sizeof event));
  }
  void move(std::uint16_t code, int value) {
    emit(EV_ABS, code, value);
    // The report event closes the packet; evdev hands a change to readers only once it arrives.
    emit(EV_SYN, SYN_REPORT, 0);
  }

  const std::string& node() const { return node_; }

 private:
  // /dev/input/eventN of the device, from its sysfs folder.
  std::string findNode() {
    // The kernel answers with a name such as input7. The event node has a number of its own, which
    // need not match, so it is looked up in that folder.
    char sysname[64] = {};
    if (ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return {};
    const std::string folder = std::string("/sys/devices/virtual/input/") + sysname;
    // The node can appear some time after the device. 100 attempts with 20 ms pauses wait about
    // two seconds at most.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (DIR* dir = opendir(folder.c_str())) {
        std::string found;
        while (const dirent* entry = readdir(dir)) {
          if (std::strncmp(entry->d_name, "event", 5) == 0) found = entry->d_name;
        }
        closedir(dir);
        const std::string node = "/dev/input/" + found;
        // The node may exist before its permissions are set, hence the access check. With nothing
        // found, node is just the /dev/input/ folder, which may well be readable, so found is
        // tested too.
        if (!found.empty() && access(node.c_str(), R_OK) == 0) return node;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  int fd_ = -1;
  std::string node_;
};

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test
// itself. The variable arguments rejoin the braced lists, whose commas the preprocessor would
// otherwise split on.
#define REQUIRE_UINPUT(device, ...)                                          \
  do {                                                                       \
    std::string why;                                                         \
    if (!(device).create(__VA_ARGS__, &why)) {                               \
      GTEST_SKIP() << "needs /dev/uinput to make a virtual device (" << why \
                   << "); the stream logic is covered by recorded streams";  \
    }                                                                        \
  } while (0)

TEST(SensorEvdev, ReadsAVirtualAccelerometerInUnitsPerG) {
  VirtualDevice device;
  REQUIRE_UINPUT(device, "kwomp test accelerometer", {},
                 {{ABS_X, -2048, 2048, 0, 256}, {ABS_Y, -2048, 2048, 0, 256},
                  {ABS_Z, -2048, 2048, 0, 256}},
                 true);
  SourceState source;
  const SourcePlaces places;
  ASSERT_TRUE(openEvdevAccelerometer(source, places, device.node().c_str()));
  EXPECT_EQ(source.evdev.kind, EvdevKind::Accelerometer);
  Tilt tilt;
  device.move(ABS_X, -128);  // the reaction to gravity leans left: right edge lower
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  // -128 of 256 units per g is -0.5 g, and the tilt has the opposite sign in thousandths: 500.
  EXPECT_EQ(tilt.x, 500);
  device.move(ABS_Y, -256);
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.y, 1000);
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live) << "nothing new: no block, same reading";
  // The Y move carried no X event, so X keeps its value from the earlier packet.
  EXPECT_EQ(tilt.x, 500);
  closeEvdev(source);
  EXPECT_FALSE(openGamepad(source, places, device.node().c_str())) << "not taken for a gamepad";
}

TEST(SensorEvdev, ReadsAVirtualGamepadsLeftStickAndBreaksWhenUnplugged) {
  VirtualDevice device;
  REQUIRE_UINPUT(device, "kwomp test gamepad", {BTN_SOUTH, BTN_EAST},
                 {{ABS_X, -32768, 32767, 128, 0}, {ABS_Y, -32768, 32767, 128, 0}}, false);
  SourceState source;
  ASSERT_TRUE(openGamepad(source, SourcePlaces{}, device.node().c_str()));
  EXPECT_EQ(source.evdev.kind, EvdevKind::Gamepad);
  Tilt tilt;
  device.move(ABS_X, 32767);
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  // A full push gives 600 at either end, though the axis reaches -32768 on one side and 32767 on
  // the other.
  EXPECT_EQ(tilt.x, 600);
  device.move(ABS_X, -32768);
  device.move(ABS_Y, -32768);  // pushed forward
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, -600);
  EXPECT_EQ(tilt.y, 600);
  // 100 is below the axis's flat value of 128.
  device.move(ABS_X, 100);  // inside the dead zone
  readEvdev(source, &tilt);
  EXPECT_EQ(tilt.x, 0);
  // A flood of events is read in bounded rounds; the last value wins in the end.
  for (int i = 0; i < 3000; ++i) device.move(ABS_X, i % 2 ? 32767 : -32768);
  device.move(ABS_X, 32767);
  // Ten calls give the bounded reads room to catch up; only the final value is checked.
  for (int round = 0; round < 10; ++round) readEvdev(source, &tilt);
  EXPECT_EQ(tilt.x, 600);

  device.destroy();
  // Gives the removal time to reach the open descriptor.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readEvdev(source, &tilt), ReadStatus::Broken);
  // The last reading was 600, so a broken source must clear the tilt and not leave the ball
  // pushed.
  EXPECT_EQ(tilt.x, 0);
  closeEvdev(source);
}

}  // namespace
