// The sensor library's entry points with the file source: the record, the
// handles, the source named in the environment, and file: changes taking
// effect on the next read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HTCSensorSDK.h"
#include "chain.h"
#include "sensor_fake_sysfs.h"
#include "tilt_file_faults.h"

namespace {

using sensortest::Scratch;
using sensortest::ScopedEnv;

// Exercises the sensor functions from open to close, mostly with a real file in a scratch folder
// as the source. The fixture's openWith names the source in the environment and opens a handle;
// read then fetches one record through it and checks that the call succeeded. Each handle counts
// its own reads in sequence. Open handles draw on a limit of four, so the tests close what they
// open.
HTCSensorData read(void* handle) {
  HTCSensorData data;
  // Filled with a non-zero pattern so that a field the call leaves unwritten can't pass for a
  // zero. The tests of reserved and spare depend on this.
  std::memset(&data, 0xAB, sizeof data);
  // EXPECT, since GoogleTest's ASSERT macros can't be used in a function that returns a value.
  EXPECT_EQ(HTCSensorGetDataOutput(handle, &data), 1u);
  return data;
}

// Opens the sensor with the given KWOMP_TILT_SOURCE and no display.
class SensorApi : public ::testing::Test {
 protected:
  void* openWith(const std::string& source) {
    // Lives only until the return, so the source has to be chosen during HTCSensorOpen.
    ScopedEnv variable(tilt::sourceVariable, source.c_str());
    return HTCSensorOpen(HTC_SENSOR_TILT);
  }
  // A member, so it lasts through the reads as well as the open.
  ScopedEnv noDisplay_{"DISPLAY", nullptr};
  Scratch scratch_;
};

TEST_F(SensorApi, RecordLayoutIsTwentyBytesWithTheSidewaysReadingFirst) {
  EXPECT_EQ(sizeof(HTCSensorData), 20u);
  EXPECT_EQ(offsetof(HTCSensorData, tiltX), 0u);
  EXPECT_EQ(offsetof(HTCSensorData, tiltY), 2u);
  EXPECT_EQ(offsetof(HTCSensorData, source), 4u);
  EXPECT_EQ(offsetof(HTCSensorData, flags), 5u);
  EXPECT_EQ(offsetof(HTCSensorData, sequence), 8u);
  // The spare bytes run from 12 to the end at 20, eight in all.
  EXPECT_EQ(offsetof(HTCSensorData, spare), 12u);
}

TEST_F(SensorApi, FileChangesTakeEffectOnTheNextRead) {
  const std::string path = scratch_.file("tilt");
  ASSERT_TRUE(scratch_.write("tilt", "30\n"));
  void* handle = openWith("file:" + path);
  ASSERT_NE(handle, nullptr);
  HTCSensorData data = read(handle);
  EXPECT_EQ(data.tiltX, 30);
  EXPECT_EQ(data.tiltY, 0);
  EXPECT_EQ(data.source, HTC_SOURCE_FILE);
  EXPECT_EQ(data.flags, HTC_FLAG_LIVE);
  EXPECT_EQ(data.reserved, 0);
  EXPECT_EQ(data.sequence, 1u);
  for (unsigned char spare : data.spare) EXPECT_EQ(spare, 0);

  // No newline this time: the number must be accepted without one.
  ASSERT_TRUE(scratch_.write("tilt", "-600"));
  EXPECT_EQ(read(handle).tiltX, -600);
  // Replaced by another file (a rename, as editors and scripts do it).
  ASSERT_TRUE(scratch_.write("tilt.new", "123\n"));
  // After the rename the path leads to a different file. A source that kept reading the old open
  // file would still report -600.
  ASSERT_EQ(std::rename(scratch_.file("tilt.new").c_str(), path.c_str()), 0);
  data = read(handle);
  EXPECT_EQ(data.tiltX, 123);
  // The first value, -600 and this one make three reads on the handle.
  EXPECT_EQ(data.sequence, 3u);
  HTCSensorClose(handle);
}

// Every fault of the tilt file reads as the table says, from the named file
// source, and the next good value reads at once.
class FileSourceFaults : public SensorApi, public testing::WithParamInterface<sensortest::TiltFileFault> {};

TEST_P(FileSourceFaults, ReadAsNoReadingOrClampedAndTheNextGoodValueAtOnce) {
  const sensortest::TiltFileFault& fault = GetParam();
  const std::string path = scratch_.file("tilt");
  ASSERT_TRUE(scratch_.write("tilt", "5\n"));
  void* handle = openWith("file:" + path);
  ASSERT_NE(handle, nullptr);
  // A good reading first, so that a later zero must come from the fault and a kept 5 would be
  // noticed.
  ASSERT_EQ(read(handle).tiltX, 5);

  fault.make(path);
  const HTCSensorData data = read(handle);
  EXPECT_EQ(data.tiltX, fault.tiltX);
  EXPECT_EQ(data.flags, fault.live ? HTC_FLAG_LIVE : 0);
  EXPECT_EQ(data.source, HTC_SOURCE_FILE) << "the named source stays";

  sensortest::writeNewFile(path, "5\n");
  EXPECT_EQ(read(handle).tiltX, 5) << "recovers at once";
  HTCSensorClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Faults, FileSourceFaults, testing::ValuesIn(sensortest::tiltFileFaults()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SensorApi, HandlesAreCheckedAndLimited) {
  EXPECT_EQ(HTCSensorOpen(2), nullptr) << "only the tilt sensor";
  EXPECT_EQ(HTCSensorOpen(0), nullptr);
  HTCSensorData data;
  int local = 0;
  EXPECT_EQ(HTCSensorGetDataOutput(nullptr, &data), 0u);
  // Not null, yet never returned by an open, so a null test alone would not refuse it.
  EXPECT_EQ(HTCSensorGetDataOutput(&local, &data), 0u);
  HTCSensorClose(nullptr);  // ignored
  HTCSensorClose(&local);   // ignored

  ASSERT_TRUE(scratch_.write("tilt", "1\n"));
  void* handles[4];
  for (void*& handle : handles) {
    handle = openWith("file:" + scratch_.file("tilt"));
    ASSERT_NE(handle, nullptr);
  }
  EXPECT_EQ(openWith("file:" + scratch_.file("tilt")), nullptr) << "four at once at most";
  EXPECT_EQ(HTCSensorGetDataOutput(handles[0], nullptr), 0u);
  HTCSensorClose(handles[0]);
  EXPECT_EQ(HTCSensorGetDataOutput(handles[0], &data), 0u) << "a closed handle reads nothing";
  HTCSensorClose(handles[0]);  // a second close is ignored
  void* again = openWith("file:" + scratch_.file("tilt"));
  EXPECT_NE(again, nullptr) << "a closed slot is reused";
  EXPECT_EQ(read(again).sequence, 1u) << "a new handle counts from the start";
  HTCSensorClose(again);
  // Starts at 1 because the first handle is already closed. Handles left open would count against
  // the limit in later tests of the same process.
  for (int i = 1; i < 4; ++i) HTCSensorClose(handles[i]);
}

// A text that is no source at all passes to the automatic choice
// (sensor_iio_test.cpp); a named source that cannot be opened stays chosen.
TEST_F(SensorApi, UnopenableNamedSourcesReadZero) {
  for (const char* source : {"iio:/nonexistent", "evdev:/nonexistent", "pointer"}) {
    void* handle = openWith(source);
    ASSERT_NE(handle, nullptr) << source << ": opening succeeds all the same";
    const HTCSensorData data = read(handle);
    EXPECT_EQ(data.tiltX, 0) << source;
    EXPECT_EQ(data.flags, 0) << source;
    EXPECT_EQ(data.source, HTC_SOURCE_NONE) << source;
    HTCSensorClose(handle);
  }
}

}  // namespace
