// The tilt sources over the system: a file, an IIO accelerometer, an evdev
// device (accelerometer or gamepad) and the X pointer. Each is opened once,
// keeps what it needs open, and is then read without blocking and without
// allocating. A read says whether the source still works.
#pragma once

#include <climits>
#include <cstdint>

#include "parse.h"

namespace tilt {

// HTCSensorData.source values.
enum class SourceKind : std::uint8_t { Absent = 0, File = 1, Iio = 2, EvdevAccel = 3, Gamepad = 4, Pointer = 5 };

enum class ReadStatus : std::uint8_t {
  Live,    // the reading is current
  Idle,    // no reading this time (junk or a missing file); the source may recover
  Broken,  // the source is gone; it reads 0 from now on
};

// The default root of the IIO sysfs tree, and the variable that replaces it.
inline constexpr const char* defaultIioRoot = "/sys/bus/iio/devices";
inline constexpr const char* iioRootVariable = "KWOMP_IIO_ROOT";
// Where evdev device nodes are found.
inline constexpr const char* defaultInputDirectory = "/dev/input";

// file:PATH. The path is kept; the file is opened afresh on every read so
// that a replaced file is seen at once.
struct FileSource {
  char path[PATH_MAX] = {};
};
bool openFileSource(FileSource& source, const char* path);
ReadStatus readFileSource(const FileSource& source, Tilt* tilt);

// An IIO accelerometer: one open descriptor per raw axis that the mount
// matrix needs, re-read from offset 0 on every read.
struct IioSource {
  int fd[3] = {-1, -1, -1};
  IioCalibration calibration;
};
// Opens the device whose sysfs directory is directory.
bool openIioDevice(IioSource& source, const char* directory);
// Opens the best accelerometer under root: a display accelerometer before a
// base one, else the first in device order.
bool openFirstIio(IioSource& source, const char* root);
ReadStatus readIio(IioSource& source, Tilt* tilt);
void closeIio(IioSource& source);

// An evdev device opened non-blocking, with the ranges of its two axes.
struct EvdevAxisRange {
  int minimum = 0;
  int maximum = 0;
  int flat = 0;
  int resolution = 0;
};
struct EvdevSource {
  int fd = -1;
  EvdevKind kind = EvdevKind::Unusable;
  EvdevAxisRange range[2];
  bool hasY = false;
  EvdevAxes axes;
};
// Opens the device node path when it is of one of the wanted kinds.
bool openEvdevDevice(EvdevSource& source, const char* path, bool acceptAccelerometer,
                     bool acceptGamepad);
// Opens the first device of the wanted kind among directory's event nodes.
bool openFirstEvdev(EvdevSource& source, const char* directory, EvdevKind wanted);
ReadStatus readEvdev(EvdevSource& source, Tilt* tilt);
void closeEvdev(EvdevSource& source);

// The X pointer on its own display connection (from DISPLAY), measured
// against the primary monitor, else the whole screen. An open source must
// stay where it is: the connection's error handling points at its lost flag.
struct PointerSource {
  void* display = nullptr;  // Display*
  unsigned long root = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool lost = false;  // the connection broke; Xlib is not called on it again
};
bool openPointer(PointerSource& source);
ReadStatus readPointer(PointerSource& source, Tilt* tilt);
void closePointer(PointerSource& source);

// Reads up to capacity bytes from the start of fd; -1 on error.
long readFromStart(int fd, char* buffer, std::size_t capacity);

// Reads a small text file or sysfs attribute whole into buffer (at most
// capacity - 1 bytes, NUL-terminated). False when it cannot be read or is
// longer than that.
bool readSmallFile(const char* path, char* buffer, std::size_t capacity, std::size_t* size);

}  // namespace tilt
