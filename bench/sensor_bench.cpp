// The cost of one HTCSensorGetDataOutput for each tilt source: a file, an
// IIO accelerometer (a copied sysfs tree on the temporary file system, so
// the driver's own cost is not in it), an evdev gamepad made through
// /dev/uinput (skipped where the machine has none), the pointer through the
// platform's calls (on $DISPLAY, else a private Xvfb), and a source that
// cannot be opened. EvdevEventStream measures taking one read's worth of
// events apart.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HTCSensorSDK.h"
#include "parse.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder removed at exit.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "kwomp-sensor-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
  void write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(path + "/" + name).parent_path());
    std::ofstream(path + "/" + name) << text;
  }
  std::string path;
};

// Opens the sensor with KWOMP_TILT_SOURCE set to source, reads it for the
// benchmark, and closes it.
void readSource(benchmark::State& state, const std::string& source, unsigned expectedSource) {
  setenv("KWOMP_TILT_SOURCE", source.c_str(), 1);
  void* sensor = HTCSensorOpen(HTC_SENSOR_TILT);
  unsetenv("KWOMP_TILT_SOURCE");
  HTCSensorData data{};
  HTCSensorGetDataOutput(sensor, &data);
  if (data.source != expectedSource) {
    HTCSensorClose(sensor);
    state.SkipWithError(("the source " + source + " did not open").c_str());
    return;
  }
  for (auto _ : state) {
    HTCSensorGetDataOutput(sensor, &data);
    benchmark::DoNotOptimize(data);
  }
  HTCSensorClose(sensor);
}

void SensorReadFile(benchmark::State& state) {
  Scratch scratch;
  scratch.write("tilt", "-123\n");
  readSource(state, "file:" + scratch.path + "/tilt", HTC_SOURCE_FILE);
}
BENCHMARK(SensorReadFile);

void SensorReadIio(benchmark::State& state) {
  Scratch scratch;
  for (const char* axis : {"x", "y", "z"}) {
    scratch.write(std::string("iio:device0/in_accel_") + axis + "_raw", "-123\n");
  }
  scratch.write("iio:device0/in_accel_scale", "0.009576807\n");
  scratch.write("iio:device0/in_accel_mount_matrix", "0, 1, 0; -1, 0, 0; 0, 0, 1\n");
  readSource(state, "iio:" + scratch.path + "/iio:device0", HTC_SOURCE_IIO);
}
BENCHMARK(SensorReadIio);

void SensorReadUnavailable(benchmark::State& state) {
  readSource(state, "iio:/nonexistent", HTC_SOURCE_NONE);
}
BENCHMARK(SensorReadUnavailable);

// A virtual gamepad that moves its stick between reads.
void SensorReadEvdevGamepad(benchmark::State& state) {
  const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    state.SkipWithError("no /dev/uinput on this machine");
    return;
  }
  ioctl(fd, UI_SET_EVBIT, EV_KEY);
  ioctl(fd, UI_SET_KEYBIT, BTN_SOUTH);
  ioctl(fd, UI_SET_EVBIT, EV_ABS);
  uinput_abs_setup axis{};
  axis.code = ABS_X;
  axis.absinfo.minimum = -32768;
  axis.absinfo.maximum = 32767;
  ioctl(fd, UI_SET_ABSBIT, ABS_X);
  ioctl(fd, UI_ABS_SETUP, &axis);
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  std::strcpy(setup.name, "kwomp bench gamepad");
  char sysname[64] = {};
  if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0 ||
      ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) {
    close(fd);
    state.SkipWithError("uinput refused the device");
    return;
  }
  usleep(200000);  // the event node appears
  std::string node;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/sys/devices/virtual/input/" + std::string(sysname), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("event", 0) == 0) node = "/dev/input/" + name;
  }
  input_event events[2] = {};
  events[0].type = EV_ABS;
  events[0].code = ABS_X;
  events[1].type = EV_SYN;
  events[1].code = SYN_REPORT;
  setenv("KWOMP_TILT_SOURCE", ("evdev:" + node).c_str(), 1);
  void* sensor = HTCSensorOpen(HTC_SENSOR_TILT);
  unsetenv("KWOMP_TILT_SOURCE");
  HTCSensorData data{};
  int value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    events[0].value = (value = -value + 1000);
    if (write(fd, events, sizeof events) < 0) break;
    state.ResumeTiming();
    HTCSensorGetDataOutput(sensor, &data);
    benchmark::DoNotOptimize(data);
  }
  HTCSensorClose(sensor);
  ioctl(fd, UI_DEV_DESTROY);
  close(fd);
}
BENCHMARK(SensorReadEvdevGamepad);

// A private Xvfb for the pointer source where DISPLAY names none, started
// on first use and kept for the process: the platform's connection, which
// the pointer source reads through, lasts as long as the process.
struct PrivateServer {
  pid_t pid = -1;
  std::string display;

  bool start() {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      const std::string fd = std::to_string(pipeFds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "640x480x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    char number[16] = {};
    const ssize_t got = pid > 0 ? read(pipeFds[0], number, sizeof number - 1) : -1;
    close(pipeFds[0]);
    if (got <= 0) return false;
    display.assign(1, ':');
    display.append(number, static_cast<std::size_t>(got));
    while (!display.empty() && display.back() == '\n') display.pop_back();
    return true;
  }
  ~PrivateServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

bool haveDisplay() {
  const char* display = getenv("DISPLAY");
  if (display && *display) return true;
  static PrivateServer server;
  if (server.display.empty() && !server.start()) return false;
  setenv("DISPLAY", server.display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");  // the private X server, even in a Wayland session
  return true;
}

void SensorReadPointer(benchmark::State& state) {
  if (!haveDisplay()) {
    state.SkipWithError("Xvfb could not be started");
    return;
  }
  readSource(state, "pointer", HTC_SOURCE_POINTER);
}
BENCHMARK(SensorReadPointer);

// One full read buffer of stick events taken apart.
void EvdevEventStream(benchmark::State& state) {
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 32; ++i) {
    input_event e[2] = {};
    e[0].type = EV_ABS;
    e[0].code = ABS_X;
    e[0].value = i * 100;
    e[1].type = EV_SYN;
    e[1].code = SYN_REPORT;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(e);
    bytes.insert(bytes.end(), p, p + sizeof e);
  }
  tilt::EvdevAxes axes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tilt::evdevApply(axes, bytes.data(), bytes.size()));
    benchmark::DoNotOptimize(axes.x);
  }
}
BENCHMARK(EvdevEventStream);

}  // namespace
