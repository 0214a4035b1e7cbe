// Fake evdev devices plugged in and out by a test: FIFOs in a folder that
// the fake_pad library (linked into the unit tests, preloaded into the
// game) makes act as gamepads and accelerometers. See
// tests/fakepad/fake_pad.cpp for what a device answers and logs.
#pragma once

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sensortest {

// The variable that names fake_pad's folder.
inline constexpr const char* fakePadsVariable = "KWOMP_FAKE_PADS";

class FakePads {
 public:
  explicit FakePads(std::string folder) : folder_(std::move(folder)) {}
  ~FakePads() {
    for (const auto& [number, fd] : feeds_) ::close(fd);
  }
  FakePads(const FakePads&) = delete;
  FakePads& operator=(const FakePads&) = delete;

  const std::string& folder() const { return folder_; }
  std::string node(int number) const { return folder_ + "/event" + std::to_string(number); }

  // Plugs device eventN in: its options (fake_pad's words: "accelerometer",
  // "read-only", "no-rumble", "upload-refused") first, then its node.
  bool plug(int number, const std::string& options = "") {
    if (!options.empty()) {
      std::ofstream(node(number) + ".pad") << options << "\n";
    }
    if (mkfifo(node(number).c_str(), 0660) != 0) return false;
    // NOTE: opened by the system call itself, past fake_pad's open, so that
    // what the test writes goes into the FIFO as the device's events.
    const long fd = syscall(SYS_openat, AT_FDCWD, node(number).c_str(),
                            O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    feeds_[number] = static_cast<int>(fd);
    return true;
  }

  // Unplugs it: its node goes, and reads of it fail as an unplugged device's.
  bool unplug(int number) {
    const auto feed = feeds_.find(number);
    if (feed != feeds_.end()) {
      ::close(feed->second);
      feeds_.erase(feed);
    }
    return ::unlink(node(number).c_str()) == 0;
  }

  // One frame of events: an absolute axis moved, then SYN_REPORT.
  bool move(int number, std::uint16_t axis, int value) {
    const auto feed = feeds_.find(number);
    if (feed == feeds_.end()) return false;
    input_event events[2] = {};
    events[0].type = EV_ABS;
    events[0].code = axis;
    events[0].value = value;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    return ::write(feed->second, events, sizeof events) == static_cast<ssize_t>(sizeof events);
  }

  // What the device was asked, one line each ("open rw", "upload 0 rumble
  // ...", "play 0 1", "remove 0").
  std::vector<std::string> log(int number) const {
    std::vector<std::string> lines;
    std::ifstream in(node(number) + ".log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string folder_;
  std::map<int, int> feeds_;  // device number -> descriptor the test writes events into
};

}  // namespace sensortest
