// Gamepads and accelerometers that come and go, on fake devices (fake_pad:
// FIFOs that act as evdev devices): the rumble a pad is given and plays,
// by the source and through the library's entry point; and the automatic
// choice taking a better device as it appears and falling back when it
// goes, while a named source stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HTCSensorSDK.h"
#include "chain.h"
#include "rumble.h"
#include "sensor_fake_pads.h"
#include "sensor_fake_sysfs.h"

namespace {

using namespace tilt;
using sensortest::FakePads;
using sensortest::Scratch;
using sensortest::ScopedEnv;
using Lines = std::vector<std::string>;

// The bump's upload as fake_pad logs it: id, type, strong and weak
// magnitudes, length and delay.
const std::string rumbleUpload = "upload 0 rumble " + std::to_string(rumbleStrongMagnitude) + " " +
                                 std::to_string(rumbleWeakMagnitude) + " " +
                                 std::to_string(rumbleLengthMs) + " 0";

// Only the input folder is replaced; the other places keep the defaults SourcePlaces gives them.
// snprintf cuts a path longer than the array without an error, so the scratch path has to fit.
SourcePlaces inputFolder(const std::string& folder) {
  SourcePlaces places;
  std::snprintf(places.inputDirectory, sizeof places.inputDirectory, "%s", folder.c_str());
  return places;
}

// A scratch folder of fake devices.
struct PadFolder {
  // The order of the members matters: the folders are made from scratch, and the variable and the
  // pads are made from folder. Destruction runs backwards, so the pads go first and the scratch
  // folder last.
  Scratch scratch;
  std::string folder = scratch.folder("input");
  std::string noIio = scratch.folder("iio");
  ScopedEnv variable{sensortest::fakePadsVariable, folder.c_str()};
  ScopedEnv noDisplay{"DISPLAY", nullptr};
  FakePads pads{folder};
};

// ---------------------------------------------------------------------------
// The rumble

TEST(Rumble, TheEffectIsOneShortLightRumble) {
  const ff_effect effect = rumbleEffect();
  EXPECT_EQ(effect.type, FF_RUMBLE);
  // With id -1 the kernel allots an id at the upload. The logs of these tests show it as 0, in
  // "play 0 1" and "remove 0".
  EXPECT_EQ(effect.id, -1) << "a new effect";
  EXPECT_EQ(effect.replay.delay, 0);
  EXPECT_GT(effect.replay.length, 0);
  EXPECT_LE(effect.replay.length, 150) << "a bump, not a buzz";
  // The strong magnitude drives the heavy motor and the weak one the light motor. Both are 16
  // bits, so 0x8000 is about half of the full 0xFFFF.
  EXPECT_LT(effect.u.rumble.strong_magnitude, effect.u.rumble.weak_magnitude);
  EXPECT_LE(effect.u.rumble.weak_magnitude, 0x8000) << "weak: half strength at most";
}

struct RumbleCase {
  const char* name;
  const char* options;  // fake_pad's words for the device
  bool rumbles;
  // Compared whole and in order, so an additional open or a missing upload fails the test.
  Lines opened;  // what the device was asked when it was opened
};

// googletest finds this by argument lookup and prints the row's name when a case fails, instead of
// its raw bytes.
void PrintTo(const RumbleCase& c, std::ostream* out) { *out << c.name; }

class PadRumble : public testing::TestWithParam<RumbleCase> {};

TEST_P(PadRumble, UploadedOncePlayedPerCallRemovedAtCloseAndThePadSteersEitherWay) {
  const RumbleCase& c = GetParam();
  PadFolder f;
  ASSERT_TRUE(f.pads.plug(0, c.options));
  SourceState state;
  ASSERT_TRUE(openGamepad(state, inputFolder(f.folder), f.pads.node(0).c_str()));
  // The upload is already logged here, before any rumble is asked for: it belongs to the opening,
  // not to the first play.
  EXPECT_EQ(f.pads.log(0), c.opened);

  // Asked twice on purpose: the log below may then gain two plays but no second upload.
  EXPECT_EQ(rumbleEvdev(state), c.rumbles);
  EXPECT_EQ(rumbleEvdev(state), c.rumbles);
  Lines expected = c.opened;
  if (c.rumbles) expected.insert(expected.end(), {"play 0 1", "play 0 1"});
  EXPECT_EQ(f.pads.log(0), expected) << "one write of EV_FF per rumble, none without it";

  // A pad that cannot rumble must still steer, so this part runs for all rows. The axis at its far
  // end, 32767, reads as a tilt of 600.
  ASSERT_TRUE(f.pads.move(0, ABS_X, 32767));
  Tilt tilt;
  EXPECT_EQ(readEvdev(state, &tilt), ReadStatus::Live);
  EXPECT_EQ(tilt.x, 600);

  closeEvdev(state);
  // An effect is removed only where one was uploaded; for the other rows the close adds nothing to
  // the log.
  if (c.rumbles) expected.push_back("remove 0");
  EXPECT_EQ(f.pads.log(0), expected);
  EXPECT_FALSE(rumbleEvdev(state)) << "a closed pad plays nothing";
}

// The rows stop at different steps of the opening. Read-only and no-rumble pads are never opened
// for writing, while a refused upload comes after "open rw" and leaves no upload line. The row
// names become test names, so they must be unique and free of spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(
    Pads, PadRumble,
    testing::Values(RumbleCase{"ReadWrite", "", true, {"open ro", "open rw", rumbleUpload}},
                    RumbleCase{"ReadOnlyForTheUser", "read-only", false, {"open ro"}},
                    RumbleCase{"WithoutForceFeedback", "no-rumble", false, {"open ro"}},
                    RumbleCase{"UploadRefused", "upload-refused", false, {"open ro", "open rw"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Rumble, OnlyThePadThatSteersRumblesThroughTheLibrary) {
  PadFolder f;
  ASSERT_TRUE(f.pads.plug(0));
  ASSERT_TRUE(f.pads.plug(1, "accelerometer"));
  ASSERT_TRUE(f.scratch.write("tilt", "0\n"));
  struct Case {
    std::string source;
    std::uint32_t played;
  };
  const Case cases[] = {{"evdev:" + f.pads.node(0), 1},
                        {"evdev:" + f.pads.node(1), 0},
                        {"file:" + f.scratch.file("tilt"), 0}};
  for (const Case& c : cases) {
    // Set before HTCSensorOpen, so that the handle opens with this row's source, and put back at
    // the end of each turn.
    ScopedEnv variable(sourceVariable, c.source.c_str());
    void* handle = HTCSensorOpen(HTC_SENSOR_TILT);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HTCSensorRumble(handle), c.played) << c.source;
    HTCSensorClose(handle);
    EXPECT_EQ(HTCSensorRumble(handle), 0u) << "a closed handle";
  }
  EXPECT_EQ(HTCSensorRumble(nullptr), 0u);
  const Lines asked = f.pads.log(0);
  // Counted over the whole loop: the one play comes from the first row's open handle. Neither the
  // other sources nor the calls on closed and null handles reached pad 0.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "play 0 1"), 1);
}

// ---------------------------------------------------------------------------
// Devices that come and go

// The automatic choice over the fake devices, with no IIO device and no
// pointer; what it tells on standard error, taken at each check.
class Hotplug : public ::testing::Test {
 protected:
  // googletest allows one capture of standard error at a time, so each must be ended before the
  // next begins, here and in told().
  void SetUp() override { testing::internal::CaptureStderr(); }
  void TearDown() override {
    // Stopped while the capture still runs, so anything told on stopping stays out of the test
    // output.
    stopSensor(state);
    if (capturing) testing::internal::GetCapturedStderr();
  }
  // A null source leaves the choice automatic. The test calls this itself, so it can set up
  // devices before the start or after it.
  void start(const char* source = nullptr) {
    startSensor(state, source, f.noIio.c_str(), f.folder.c_str());
  }
  // The source of one reading.
  std::uint8_t read() {
    // Preset, so a read that sets no kind counts as no source. The reading itself stays in tilt
    // for the test to check.
    std::uint8_t kind = HTC_SOURCE_NONE;
    readSensor(state, &tilt, &kind);
    return kind;
  }
  // What was told since the last call.
  std::string told() {
    std::string text = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    return text;
  }
  std::string line(const std::string& text) { return "HTCSensorSDK: " + text + "\n"; }
  std::string pad(int number) { return "the gamepad " + f.pads.node(number); }
  std::string accelerometer(int number) { return "the evdev accelerometer " + f.pads.node(number); }

  PadFolder f;
  SensorState state;
  Tilt tilt;
  bool capturing = true;
};

TEST_F(Hotplug, APadPluggedInTakesOverABetterDeviceOutranksItAndEachGoingFallsBack) {
  start();
  EXPECT_EQ(read(), HTC_SOURCE_NONE);

  ASSERT_TRUE(f.pads.plug(0));
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD) << "taken at the next read";
  EXPECT_EQ(told(), line("the tilt comes from " + pad(0) + " now"));
  ASSERT_TRUE(f.pads.move(0, ABS_X, 32767));
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD);
  EXPECT_EQ(tilt.x, 600);
  EXPECT_TRUE(rumbleSensor(state));

  ASSERT_TRUE(f.pads.plug(1, "accelerometer"));
  EXPECT_EQ(read(), HTC_SOURCE_EVDEV_ACCEL);
  EXPECT_EQ(told(), line("the tilt comes from " + accelerometer(1) + " now, not from " + pad(0)));
  // The pad is still plugged in here, so the removal comes from the switch to the accelerometer
  // and not from an unplugging.
  EXPECT_EQ(f.pads.log(0).back(), "remove 0") << "the pad let go of its rumble";
  EXPECT_FALSE(rumbleSensor(state)) << "an accelerometer does not rumble";

  ASSERT_TRUE(f.pads.unplug(1));
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD) << "the pad again, at once";
  EXPECT_EQ(told(), line(accelerometer(1) + " is gone; the tilt comes from " + pad(0) + " now"));
  // The pad was closed in between, so this play also shows that falling back uploaded the effect
  // again.
  EXPECT_TRUE(rumbleSensor(state));
  EXPECT_EQ(f.pads.log(0).back(), "play 0 1");

  ASSERT_TRUE(f.pads.unplug(0));
  EXPECT_EQ(read(), HTC_SOURCE_NONE);
  EXPECT_EQ(tilt.x, 0);
  EXPECT_EQ(told(), line(pad(0) + " is gone; no other tilt source works, the tilt reads 0 until "
                                  "one does"));
}

TEST_F(Hotplug, AnIioAccelerometerThatAppearsTakesOverFromThePad) {
  ASSERT_TRUE(f.pads.plug(0));
  start();
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD);
  EXPECT_EQ(told(), "") << "the source found at the start is not told";

  // A device folder appears whole, as sysfs shows one.
  const std::string made = f.scratch.folder("made/iio:device0");
  // The raw value times the scale is -250 x 0.00980665 = -2.45 m/s², or -0.25 g. It reads as 250:
  // thousandths of g with the sign turned.
  ASSERT_TRUE(f.scratch.write("made/iio:device0/in_accel_x_raw", "-250\n"));
  ASSERT_TRUE(f.scratch.write("made/iio:device0/in_accel_scale", "0.00980665\n"));
  const std::string device = f.noIio + "/iio:device0";
  // A rename within the scratch folder is a single step, so the device can't be seen before its
  // two files are in it.
  std::filesystem::rename(made, device);
  EXPECT_EQ(read(), HTC_SOURCE_IIO);
  EXPECT_EQ(tilt.x, 250);
  EXPECT_EQ(told(), line("the tilt comes from " + device + " now, not from " + pad(0)));
}

TEST_F(Hotplug, NothingIsOpenedWhileNoDeviceComesOrGoes) {
  ASSERT_TRUE(f.pads.plug(0));
  ASSERT_TRUE(f.pads.plug(1));
  start();
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD);
  // Pad 1 is the one that doesn't steer, so a longer log for it means the devices were looked at
  // again.
  const Lines second = f.pads.log(1);
  ASSERT_FALSE(second.empty()) << "the start looked at every device";
  for (int frame = 0; frame < 100; ++frame) read();
  EXPECT_EQ(f.pads.log(1), second) << "a read looks at no device";

  // Another pad: the devices are looked at again for a better one, and
  // the pad that steers stays.
  ASSERT_TRUE(f.pads.plug(2));
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD);
  EXPECT_GT(f.pads.log(1).size(), second.size());
  // No "open rw" and no upload: a second gamepad doesn't outrank the one in use, so its rumble is
  // never set up.
  EXPECT_EQ(f.pads.log(2), (Lines{"open ro"})) << "looked at as an accelerometer, not taken";
  EXPECT_EQ(told(), "");
}

TEST_F(Hotplug, AFolderOfDeviceNodesMadeAfterTheStartIsWatchedFromThen) {
  // std::filesystem::remove deletes a directory only when it is empty, so this must come before
  // any pad is plugged in.
  ASSERT_TRUE(std::filesystem::remove(f.folder));
  start();
  EXPECT_EQ(read(), HTC_SOURCE_NONE);
  std::filesystem::create_directory(f.folder);
  ASSERT_TRUE(f.pads.plug(0));
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD) << "at once, not a retry interval later";
  ASSERT_TRUE(f.pads.unplug(0));
  EXPECT_EQ(read(), HTC_SOURCE_NONE);
  // Another number after an unplugging shows that the new folder is still watched and not just
  // looked at once.
  ASSERT_TRUE(f.pads.plug(3));
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD);
}

TEST_F(Hotplug, ANamedSourceStaysWhateverIsPluggedInOrOut) {
  ASSERT_TRUE(f.scratch.write("tilt", "42\n"));
  const std::string file = "file:" + f.scratch.file("tilt");
  start(file.c_str());
  ASSERT_TRUE(f.pads.plug(0));
  ASSERT_TRUE(f.pads.plug(1, "accelerometer"));
  EXPECT_EQ(read(), HTC_SOURCE_FILE);
  EXPECT_EQ(tilt.x, 42);
  // The same state is started again below, so the first source is stopped before that.
  stopSensor(state);

  const std::string named = "evdev:" + f.pads.node(0);
  start(named.c_str());
  EXPECT_EQ(read(), HTC_SOURCE_GAMEPAD);
  ASSERT_TRUE(f.pads.unplug(0));
  // The accelerometer on node 1 is still plugged in, and the automatic choice would take it.
  // Reading no source shows that a named one has no fallback.
  EXPECT_EQ(read(), HTC_SOURCE_NONE) << "unplugged, the named pad reads 0";
  EXPECT_EQ(read(), HTC_SOURCE_NONE) << "and nothing takes its place";
  // The first call of told() in this test, so it covers both starts, the plugging in and the
  // unplugging.
  EXPECT_EQ(told(), "");
}

}  // namespace
