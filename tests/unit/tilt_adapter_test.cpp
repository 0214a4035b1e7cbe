// The tilt adapter: the drift made from a reading, reading, rumbling and
// closing only an open sensor, the direction the ball takes, a rumble at
// each landing, and the adapter over the real sensor library (found beside
// this test program) reading a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/playfield.h"
#include "game/tilt.h"
#include "sensor_fake_sysfs.h"

namespace {

// Stand-ins for the library's entry points, counting their calls.
struct FakeLibrary {
  SHORT reading = 0;
  int reads = 0;
  int rumbles = 0;
  int closes = 0;
  void* lastHandle = nullptr;
};
FakeLibrary fake;
int fakeHandleTarget = 0;

void* fakeOpen(DWORD) { return &fakeHandleTarget; }
DWORD fakeRead(void* handle, SensorDataRecord* record) {
  ++fake.reads;
  fake.lastHandle = handle;
  std::memset(record, 0x55, sizeof *record);  // the rest of the record is not ours to read
  record->tiltX = fake.reading;
  return 1;
}
DWORD fakeRumble(void* handle) {
  ++fake.rumbles;
  fake.lastHandle = handle;
  return 1;
}
void fakeClose(void* handle) {
  ++fake.closes;
  fake.lastHandle = handle;
}

class TiltAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeLibrary{};
    tiltSensor = TiltSensor{};
    ballDriftX = 0.0f;
  }
  void TearDown() override { tiltSensor = TiltSensor{}; }

  static void openFake() {
    tiltSensor.open = fakeOpen;
    tiltSensor.getDataOutput = fakeRead;
    tiltSensor.close = fakeClose;
    tiltSensor.rumble = fakeRumble;
    tiltSensor.sensorHandle = fakeOpen(1);
    tiltSensor.opened = true;
  }
};

std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(TiltDrift, IsTheReadingTimesOneTenthTimesMinusOneThirdInSinglePrecision) {
  struct Case {
    SHORT reading;
    float drift;
  };
  const Case cases[] = {
      {30, -1.0f},
      {-30, 1.0f},
      {10, -0.33333334f},
      {-10, 0.33333334f},
      {0, -0.0f},
      {600, -20.0f},
      {-600, 20.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bitsOf(tiltDrift(c.reading)), bitsOf(c.drift))
        << c.reading << " gives " << tiltDrift(c.reading) << ", not " << c.drift;
  }
  // Each product rounded on its own: the whole range stays finite and on
  // the side opposite to the reading.
  for (int reading : {-32768, -1, 1, 32767}) {
    const float drift = tiltDrift(static_cast<SHORT>(reading));
    const float expected =
        static_cast<float>(static_cast<float>(static_cast<float>(reading) * 0.1f) * -0.33333334f);
    EXPECT_EQ(bitsOf(drift), bitsOf(expected)) << reading;
    EXPECT_TRUE(std::isfinite(drift));
    EXPECT_LT(drift * static_cast<float>(reading), 0.0f);
  }
}

TEST_F(TiltAdapter, ReadTiltSetsTheDriftFromTheFirstFieldWithTheOpenHandle) {
  openFake();
  fake.reading = 30;
  readTilt();
  EXPECT_EQ(ballDriftX, -1.0f);
  EXPECT_EQ(fake.lastHandle, &fakeHandleTarget);
  fake.reading = -30;
  readTilt();
  EXPECT_EQ(ballDriftX, 1.0f);
  EXPECT_EQ(fake.reads, 2);
}

TEST_F(TiltAdapter, NothingIsReadRumbledOrClosedThatWasNeverOpened) {
  tiltSensor.getDataOutput = fakeRead;
  tiltSensor.close = fakeClose;
  tiltSensor.rumble = fakeRumble;
  ballDriftX = 2.5f;
  readTilt();
  rumbleTiltSensor();
  closeTiltSensor();
  EXPECT_EQ(fake.reads, 0);
  EXPECT_EQ(fake.rumbles, 0);
  EXPECT_EQ(fake.closes, 0);
  EXPECT_EQ(ballDriftX, 2.5f) << "the drift is left alone";
}

TEST_F(TiltAdapter, EachLandingRumblesOnceWithTheOpenHandleAndALibraryWithoutRumbleGivesNone) {
  openFake();
  resetPlayfield();
  int bounces = 0;
  for (int step = 0; step < 200; ++step) {
    const int speedBefore = ballSpeedY;
    stepPlayfield();
    // A landing gives the ball its bounce speed, less the step's gravity.
    if (ballSpeedY > speedBefore) ++bounces;
  }
  ASSERT_GT(bounces, 2) << "the ball keeps landing on the first ledge";
  EXPECT_EQ(fake.rumbles, bounces);
  EXPECT_EQ(fake.lastHandle, &fakeHandleTarget);

  tiltSensor.rumble = nullptr;
  rumbleTiltSensor();
  EXPECT_EQ(fake.rumbles, bounces) << "nothing to call";
}

TEST_F(TiltAdapter, CloseCallsTheLibraryOnceWithTheHandle) {
  openFake();
  closeTiltSensor();
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.lastHandle, &fakeHandleTarget);
  closeTiltSensor();
  readTilt();
  EXPECT_EQ(fake.closes, 1) << "closed once only";
  EXPECT_EQ(fake.reads, 0) << "nothing read after the close";
}

TEST_F(TiltAdapter, PositiveReadingsMoveTheBallTowardSmallerX) {
  openFake();
  for (SHORT reading : {SHORT{30}, SHORT{600}, SHORT{-30}, SHORT{-600}}) {
    // A ball in mid-air in the middle of the field, every ledge far above.
    for (int i = 0; i < ledgeCount; ++i) {
      ledgeX[i] = 320;
      ledgeY[i] = 100000 + 100 * i;
    }
    nextLedgeY = ledgeY[ledgeCount - 1];
    ballX = 320;
    ballY = 5000;
    ballSpeedY = 0;
    scrollY = 0;
    score = 0;
    bestScore = 0;
    fake.reading = reading;
    readTilt();
    stepPlayfield();
    if (reading > 0) {
      EXPECT_LT(ballX, 320) << reading;
    } else {
      EXPECT_GT(ballX, 320) << reading;
    }
  }
}

// The adapter over the library built beside this program, reading a file.
TEST_F(TiltAdapter, OpensTheRealLibraryAndReadsTheNamedFile) {
  sensortest::Scratch scratch;
  ASSERT_TRUE(scratch.write("tilt", "-30\n"));
  const std::string source = "file:" + scratch.file("tilt");
  sensortest::ScopedEnv variable("KWOMP_TILT_SOURCE", source.c_str());
  ASSERT_TRUE(openTiltSensor());
  EXPECT_TRUE(tiltSensor.opened);
  EXPECT_NE(tiltSensor.sensorHandle, nullptr);
  EXPECT_NE(tiltSensor.rumble, nullptr) << "the library's rumble is resolved";
  rumbleTiltSensor();  // a file gives no rumble, and asking changes nothing
  readTilt();
  EXPECT_EQ(ballDriftX, 1.0f);
  ASSERT_TRUE(scratch.write("tilt", "10\n"));
  readTilt();
  EXPECT_EQ(bitsOf(ballDriftX), bitsOf(-0.33333334f));
  closeTiltSensor();
  EXPECT_FALSE(tiltSensor.opened);
}

}  // namespace
