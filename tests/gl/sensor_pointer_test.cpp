// The sensor library's pointer source in a program of the platform's, as in
// the game: the library loaded with LoadLibraryW from the program's folder,
// the pointer moved by XTest on the gl tier's Xvfb, and measured through the
// platform's own GetSystemMetrics and GetCursorPos, which this program
// exports as the game does. Its reading across the screen, a primary
// monitor away from the screen's corner, and the automatic choice falling
// back to it on a desktop without sensors.
#include <gtest/gtest.h>

#include <initializer_list>

#include "gl_fixture.h"
#include "harness/harness.h"
#include "moved_monitor.h"
#include "platform/win_base.h"
#include "sensor/HTCSensorSDK.h"
#include "unit/sensor_fake_sysfs.h"

namespace {

using harness::movePointer;
using sensortest::ScopedEnv;

// The library loaded as the game loads it, and opened with KWOMP_TILT_SOURCE
// as given (null: unset).
class SensorPointer : public testing::Test {
 protected:
  void SetUp() override {
    dpy = gltest::server().display();
    HMODULE module = LoadLibraryW(L"HTCSensorSDK.dll");
    ASSERT_NE(module, nullptr);
    open = reinterpret_cast<void* (*)(uint32_t)>(GetProcAddressW(module, L"HTCSensorOpen"));
    read = reinterpret_cast<uint32_t (*)(void*, HTCSensorData*)>(
        GetProcAddressW(module, L"HTCSensorGetDataOutput"));
    close = reinterpret_cast<void (*)(void*)>(GetProcAddressW(module, L"HTCSensorClose"));
    ASSERT_TRUE(open && read && close);
  }
  void TearDown() override {
    if (sensor) close(sensor);
  }

  void openWith(const char* source) {
    ScopedEnv variable("KWOMP_TILT_SOURCE", source);
    sensor = open(HTC_SENSOR_TILT);
    ASSERT_NE(sensor, nullptr);
  }
  HTCSensorData sampleAt(int x, int y) {
    EXPECT_TRUE(movePointer(dpy, x, y));
    HTCSensorData data{};
    EXPECT_EQ(read(sensor, &data), 1u);
    return data;
  }

  struct Case {
    int x, y;  // on the screen
    int tiltX, tiltY;
  };
  // Moves the pointer to each case and reads the sensor there.
  void expectReadings(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      const HTCSensorData data = sampleAt(c.x, c.y);
      EXPECT_EQ(data.tiltX, c.tiltX) << "pointer at " << c.x << ", " << c.y;
      EXPECT_EQ(data.tiltY, c.tiltY) << "pointer at " << c.x << ", " << c.y;
      EXPECT_EQ(data.source, HTC_SOURCE_POINTER);
      EXPECT_EQ(data.flags, HTC_FLAG_LIVE);
    }
  }

  Display* dpy = nullptr;
  void* (*open)(uint32_t) = nullptr;
  uint32_t (*read)(void*, HTCSensorData*) = nullptr;
  void (*close)(void*) = nullptr;
  void* sensor = nullptr;
};

TEST_F(SensorPointer, ReadsThePointersDistanceFromTheScreensCentre) {
  ASSERT_NO_FATAL_FAILURE(openWith("pointer"));
  // The screen is 480 x 640.
  expectReadings({
      {240, 320, 0, 0},      // centre
      {0, 320, -600, 0},     // left edge
      {479, 320, 598, 0},    // the last column, a pixel short of the edge
      {360, 160, 300, 300},  // right and up: both positive
      {120, 480, -300, -300},
      {0, 0, -600, 600},
  });
}

TEST_F(SensorPointer, IsMeasuredAgainstThePrimaryMonitorAsTheGameIs) {
  gltest::MovedMonitor moved(dpy, 100, 200, 240, 320);
  ASSERT_TRUE(moved.set());
  ASSERT_NO_FATAL_FAILURE(openWith("pointer"));
  expectReadings({
      {220, 360, 0, 0},       // the monitor's centre
      {100, 360, -600, 0},    // its left edge
      {280, 280, 300, 300},   // right and up
      {100, 200, -600, 600},  // its corner
  });
}

TEST_F(SensorPointer, AutomaticChoiceFallsBackToThePointerOnADesktopWithoutSensors) {
  if (sensortest::hasEventNodes()) {
    GTEST_SKIP() << "this machine has evdev devices, which come before the pointer";
  }
  sensortest::Scratch noIio;
  ScopedEnv iioRoot("KWOMP_IIO_ROOT", noIio.path().c_str());
  ASSERT_NO_FATAL_FAILURE(openWith(nullptr));
  const HTCSensorData data = sampleAt(479, 320);
  EXPECT_EQ(data.source, HTC_SOURCE_POINTER);
  EXPECT_GT(data.tiltX, 590);
}

}  // namespace
