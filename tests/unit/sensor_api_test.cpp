// The sensor library's entry points with the file source: the record, the
// handles, the source named in the environment, and file: changes taking
// effect on the next read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "HTCSensorSDK.h"
#include "chain.h"
#include "sensor_fake_sysfs.h"

namespace {

using sensortest::Scratch;
using sensortest::ScopedEnv;

HTCSensorData read(void* handle) {
  HTCSensorData data;
  std::memset(&data, 0xAB, sizeof data);
  EXPECT_EQ(HTCSensorGetDataOutput(handle, &data), 1u);
  return data;
}

// Opens the sensor with the given KWOMP_TILT_SOURCE and no display.
class SensorApi : public ::testing::Test {
 protected:
  void* openWith(const std::string& source) {
    ScopedEnv variable(tilt::sourceVariable, source.c_str());
    return HTCSensorOpen(HTC_SENSOR_TILT);
  }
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

  ASSERT_TRUE(scratch_.write("tilt", "-600"));
  EXPECT_EQ(read(handle).tiltX, -600);
  // Replaced by another file (a rename, as editors and scripts do it).
  ASSERT_TRUE(scratch_.write("tilt.new", "123\n"));
  ASSERT_EQ(std::rename(scratch_.file("tilt.new").c_str(), path.c_str()), 0);
  data = read(handle);
  EXPECT_EQ(data.tiltX, 123);
  EXPECT_EQ(data.sequence, 3u);
  HTCSensorClose(handle);
}

TEST_F(SensorApi, FileProblemsReadZeroAndRecover) {
  const std::string path = scratch_.file("tilt");
  ASSERT_TRUE(scratch_.write("tilt", "5\n"));
  void* handle = openWith("file:" + path);
  ASSERT_NE(handle, nullptr);

  struct Case {
    const char* name;
    const char* content;  // null: the file is deleted
  };
  const Case cases[] = {
      {"Deleted", nullptr},     {"Empty", ""},           {"Letters", "left\n"},
      {"TwoNumbers", "1 2\n"},  {"Fraction", "0.5\n"},   {"TwoLines", "1\n2\n"},
  };
  for (const Case& c : cases) {
    if (c.content) {
      ASSERT_TRUE(scratch_.write("tilt", c.content));
    } else {
      scratch_.remove("tilt");
    }
    const HTCSensorData data = read(handle);
    EXPECT_EQ(data.tiltX, 0) << c.name;
    EXPECT_EQ(data.flags, 0) << c.name;
    EXPECT_EQ(data.source, HTC_SOURCE_FILE) << c.name << ": the named source stays";
    ASSERT_TRUE(scratch_.write("tilt", "5\n"));
    EXPECT_EQ(read(handle).tiltX, 5) << c.name << ": recovers at once";
  }
  ASSERT_TRUE(scratch_.write("tilt", std::string(100000, '9')));
  EXPECT_EQ(read(handle).tiltX, 0) << "a long file is not a number";
  ASSERT_TRUE(scratch_.write("tilt", "99999\n"));
  EXPECT_EQ(read(handle).tiltX, 32767);
  ASSERT_TRUE(scratch_.write("tilt", "-99999999999999999999\n"));
  EXPECT_EQ(read(handle).tiltX, -32768);
  HTCSensorClose(handle);
}

TEST_F(SensorApi, FileThatIsNoRegularFileReadsZeroWithoutBlocking) {
  const std::string fifo = scratch_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, scratch_.path(), std::string("/dev/zero")}) {
    void* handle = openWith("file:" + path);
    ASSERT_NE(handle, nullptr);
    const HTCSensorData data = read(handle);
    EXPECT_EQ(data.tiltX, 0) << path;
    EXPECT_EQ(data.flags, 0) << path;
    HTCSensorClose(handle);
  }
}

TEST_F(SensorApi, HandlesAreCheckedAndLimited) {
  EXPECT_EQ(HTCSensorOpen(2), nullptr) << "only the tilt sensor";
  EXPECT_EQ(HTCSensorOpen(0), nullptr);
  HTCSensorData data;
  int local = 0;
  EXPECT_EQ(HTCSensorGetDataOutput(nullptr, &data), 0u);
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
  for (int i = 1; i < 4; ++i) HTCSensorClose(handles[i]);
}

TEST_F(SensorApi, InvalidOrUnopenableNamedSourcesReadZero) {
  for (const char* source : {"nonsense", "file:", "pointer:extra", "iio:/nonexistent",
                             "evdev:/nonexistent", "pointer"}) {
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
