// Virtual input devices made through /dev/uinput, where the machine has it:
// an accelerometer or a gamepad, with force feedback when asked, whose
// effect uploads, removals and plays are answered and counted as a driver
// would. And whether the machine already has a tilt device of its own.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sensortest {

class VirtualDevice {
 public:
  struct Axis {
    std::uint16_t code;
    int minimum, maximum, flat, resolution;
  };

  // Whether /dev/uinput can be opened; why not otherwise.
  static bool available(std::string* why) {
    const int fd = open("/dev/uinput", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *why = std::string("needs /dev/uinput to make a virtual device (/dev/uinput cannot be "
                         "opened: ") +
             std::strerror(errno) + ")";
      return false;
    }
    close(fd);
    return true;
  }

  bool create(const char* name, const std::vector<std::uint16_t>& keys,
              const std::vector<Axis>& axes, bool accelerometer, bool forceFeedback,
              std::string* why) {
    fd_ = open("/dev/uinput", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      *why = std::string("/dev/uinput cannot be opened: ") + std::strerror(errno);
      return false;
    }
    bool ok = ioctl(fd_, UI_SET_EVBIT, EV_ABS) == 0 && ioctl(fd_, UI_SET_EVBIT, EV_SYN) == 0;
    if (!keys.empty()) ok = ok && ioctl(fd_, UI_SET_EVBIT, EV_KEY) == 0;
    for (std::uint16_t key : keys) ok = ok && ioctl(fd_, UI_SET_KEYBIT, key) == 0;
    if (accelerometer) ok = ok && ioctl(fd_, UI_SET_PROPBIT, INPUT_PROP_ACCELEROMETER) == 0;
    if (forceFeedback) {
      ok = ok && ioctl(fd_, UI_SET_EVBIT, EV_FF) == 0 && ioctl(fd_, UI_SET_FFBIT, FF_RUMBLE) == 0;
    }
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
    setup.ff_effects_max = forceFeedback ? 4 : 0;
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd_, UI_DEV_SETUP, &setup) == 0 && ioctl(fd_, UI_DEV_CREATE) == 0;
    if (!ok) {
      *why = std::string("uinput refused the device: ") + std::strerror(errno);
      return false;
    }
    // Uploads wait for the driver's answer: answer them from the start.
    if (forceFeedback) driver_ = std::thread([this] { answerRequests(); });
    node_ = findNode();
    if (node_.empty()) *why = "the virtual device's event node did not appear";
    return !node_.empty();
  }

  ~VirtualDevice() { destroy(); }

  // Unplugs the device.
  void destroy() {
    if (fd_ >= 0) ioctl(fd_, UI_DEV_DESTROY);
    stop_ = true;
    if (driver_.joinable()) driver_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void emit(std::uint16_t type, std::uint16_t code, int value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    const ssize_t written = write(fd_, &event, sizeof event);
    (void)written;
  }
  void move(std::uint16_t code, int value) {
    emit(EV_ABS, code, value);
    emit(EV_SYN, SYN_REPORT, 0);
  }

  const std::string& node() const { return node_; }
  // What the device's force feedback was asked.
  int uploads() const { return uploads_; }
  int erases() const { return erases_; }
  int plays() const { return plays_; }
  int lastEffectLength() const { return lastLength_; }

 private:
  // The driver's side of force feedback: every upload and removal accepted,
  // every play counted.
  void answerRequests() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      input_event event;
      while (read(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
        if (event.type == EV_UINPUT && event.code == UI_FF_UPLOAD) {
          uinput_ff_upload upload{};
          upload.request_id = static_cast<std::uint32_t>(event.value);
          if (ioctl(fd_, UI_BEGIN_FF_UPLOAD, &upload) != 0) continue;
          lastLength_ = upload.effect.replay.length;
          upload.retval = 0;
          ioctl(fd_, UI_END_FF_UPLOAD, &upload);
          ++uploads_;
        } else if (event.type == EV_UINPUT && event.code == UI_FF_ERASE) {
          uinput_ff_erase erase{};
          erase.request_id = static_cast<std::uint32_t>(event.value);
          if (ioctl(fd_, UI_BEGIN_FF_ERASE, &erase) != 0) continue;
          erase.retval = 0;
          ioctl(fd_, UI_END_FF_ERASE, &erase);
          ++erases_;
        } else if (event.type == EV_FF && event.code < FF_GAIN && event.value == 1) {
          ++plays_;
        }
      }
    }
  }

  // /dev/input/eventN of the device, from its sysfs folder, once the user may read it.
  std::string findNode() {
    char sysname[64] = {};
    if (ioctl(fd_, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return {};
    const std::string folder = std::string("/sys/devices/virtual/input/") + sysname;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (DIR* dir = opendir(folder.c_str())) {
        std::string found;
        while (const dirent* entry = readdir(dir)) {
          if (std::strncmp(entry->d_name, "event", 5) == 0) found = entry->d_name;
        }
        closedir(dir);
        const std::string node = "/dev/input/" + found;
        if (!found.empty() && access(node.c_str(), R_OK) == 0) return node;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  int fd_ = -1;
  std::string node_;
  std::thread driver_;
  std::atomic<bool> stop_{false};
  std::atomic<int> uploads_{0};
  std::atomic<int> erases_{0};
  std::atomic<int> plays_{0};
  std::atomic<int> lastLength_{0};
};

// Waits up to five seconds for done, looking every 10 ms.
template <typename Done>
bool waitFor(Done done) {
  for (int look = 0; look < 500; ++look) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Whether the machine has an evdev accelerometer or a gamepad (or joystick)
// already, which the automatic choice takes before the pointer.
inline bool hasTiltDevices() {
  DIR* dir = opendir("/dev/input");
  if (!dir) return false;
  bool found = false;
  constexpr std::size_t perWord = sizeof(unsigned long) * 8;
  while (const dirent* entry = readdir(dir)) {
    if (found || std::strncmp(entry->d_name, "event", 5) != 0) continue;
    const std::string node = std::string("/dev/input/") + entry->d_name;
    const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    unsigned long properties[(INPUT_PROP_CNT + perWord - 1) / perWord] = {};
    unsigned long keys[(KEY_CNT + perWord - 1) / perWord] = {};
    ioctl(fd, EVIOCGPROP(sizeof properties), properties);
    ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys);
    close(fd);
    const auto has = [](const unsigned long* bits, unsigned bit) {
      return (bits[bit / perWord] >> (bit % perWord)) & 1UL;
    };
    if (has(properties, INPUT_PROP_ACCELEROMETER)) found = true;
    for (unsigned key = BTN_JOYSTICK; key < BTN_JOYSTICK + 0x20; ++key) {
      if (has(keys, key)) found = true;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace sensortest
