// The sensor library's pointer source on a real X server, the pointer moved
// by XTest: its reading across the screen, the automatic choice falling
// back to it, and a display that goes away reading 0 instead of ending the
// program. The library is loaded the way the game loads it, from bin/.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "../../sensor/HTCSensorSDK.h"
#include "harness/harness.h"
#include "unit/sensor_fake_sysfs.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The library's entry points, resolved from the built library.
struct Library {
  void* handle = nullptr;
  void* (*open)(uint32_t) = nullptr;
  uint32_t (*read)(void*, HTCSensorData*) = nullptr;
  void (*close)(void*) = nullptr;

  bool load() {
    const std::string path = binDir() + "/HTCSensorSDK.so";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << dlerror();
      return false;
    }
    open = reinterpret_cast<void* (*)(uint32_t)>(dlsym(handle, "HTCSensorOpen"));
    read = reinterpret_cast<uint32_t (*)(void*, HTCSensorData*)>(
        dlsym(handle, "HTCSensorGetDataOutput"));
    close = reinterpret_cast<void (*)(void*)>(dlsym(handle, "HTCSensorClose"));
    return open && read && close;
  }
  HTCSensorData sample(void* sensor) const {
    HTCSensorData data{};
    EXPECT_EQ(read(sensor, &data), 1u);
    return data;
  }
};

bool hasEventNodes() {
  DIR* dir = opendir("/dev/input");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "event", 5) == 0) found = true;
  }
  closedir(dir);
  return found;
}

TEST(SensorPointer, ReadsThePointersDistanceFromTheScreensCentre) {
  XServer server;
  ServerOptions options;
  options.width = 640;
  options.height = 480;
  ASSERT_TRUE(server.start(options));
  Library library;
  ASSERT_TRUE(library.load());
  sensortest::ScopedEnv display("DISPLAY", server.displayName().c_str());
  sensortest::ScopedEnv source("KWOMP_TILT_SOURCE", "pointer");
  void* sensor = library.open(HTC_SENSOR_TILT);
  ASSERT_NE(sensor, nullptr);

  struct Case {
    int x, y;
    int tiltX, tiltY;
  };
  const Case cases[] = {
      {320, 240, 0, 0},      // centre
      {0, 240, -600, 0},     // left edge
      {639, 240, 598, 0},    // the last column, a pixel short of the edge
      {480, 120, 300, 300},  // right and up: both positive
      {160, 360, -300, -300},
      {0, 0, -600, 600},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(movePointer(server.display(), c.x, c.y));
    const HTCSensorData data = library.sample(sensor);
    EXPECT_EQ(data.tiltX, c.tiltX) << "pointer at " << c.x << ", " << c.y;
    EXPECT_EQ(data.tiltY, c.tiltY) << "pointer at " << c.x << ", " << c.y;
    EXPECT_EQ(data.source, HTC_SOURCE_POINTER);
    EXPECT_EQ(data.flags, HTC_FLAG_LIVE);
  }
  library.close(sensor);
}

TEST(SensorPointer, AutomaticChoiceFallsBackToThePointerOnADesktopWithoutSensors) {
  if (hasEventNodes()) GTEST_SKIP() << "this machine has evdev devices, which come before the pointer";
  XServer server;
  ASSERT_TRUE(server.start());
  Library library;
  ASSERT_TRUE(library.load());
  TempDir noIio;
  sensortest::ScopedEnv display("DISPLAY", server.displayName().c_str());
  sensortest::ScopedEnv source("KWOMP_TILT_SOURCE", nullptr);
  sensortest::ScopedEnv iioRoot("KWOMP_IIO_ROOT", noIio.path().c_str());
  void* sensor = library.open(HTC_SENSOR_TILT);
  ASSERT_NE(sensor, nullptr);
  ASSERT_TRUE(movePointer(server.display(), server.width() - 1, server.height() / 2));
  const HTCSensorData data = library.sample(sensor);
  EXPECT_EQ(data.source, HTC_SOURCE_POINTER);
  EXPECT_GT(data.tiltX, 590);
  library.close(sensor);
}

TEST(SensorPointer, ADisplayThatGoesAwayReadsZeroAndTheProgramGoesOn) {
  XServer server;
  ASSERT_TRUE(server.start());
  Library library;
  ASSERT_TRUE(library.load());
  sensortest::ScopedEnv display("DISPLAY", server.displayName().c_str());
  sensortest::ScopedEnv source("KWOMP_TILT_SOURCE", "pointer");
  void* sensor = library.open(HTC_SENSOR_TILT);
  ASSERT_NE(sensor, nullptr);
  ASSERT_TRUE(movePointer(server.display(), 0, 0));
  EXPECT_EQ(library.sample(sensor).tiltX, -600);

  server.kill();
  for (int i = 0; i < 3; ++i) {
    const HTCSensorData data = library.sample(sensor);
    EXPECT_EQ(data.tiltX, 0);
    EXPECT_EQ(data.flags, 0);
  }
  library.close(sensor);
  SUCCEED() << "still running";
}

}  // namespace
