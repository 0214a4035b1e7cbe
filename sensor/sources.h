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

// How often a missing source is looked for again, and a device that
// refuses its reads is read again.
inline constexpr long long retryIntervalMs = 1000;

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

// A device passed over because a raw axis refused its first read (many
// drivers answer EBUSY while another reader holds the device's buffer).
struct IioRefusal {
  char directory[PATH_MAX] = {};
  int axis = 0;   // 0, 1, 2: x, y, z
  int error = 0;  // the read's errno; 0 when no device refused
};

// An IIO accelerometer: one open descriptor per raw axis that the mount
// matrix needs, re-read from offset 0 on every read. A read that the driver
// refuses gives 0, and the device is read again only once retryAtMs has
// come; a device that is gone (ENODEV, or its file unlinked) breaks.
struct IioSource {
  int fd[3] = {-1, -1, -1};
  IioCalibration calibration;
  char directory[PATH_MAX] = {};  // the open device's
  bool refusing = false;
  long long retryAtMs = 0;
  IioRefusal refused;  // the first device that refused while opening
};
// Opens the device whose sysfs directory is directory. A device whose raw
// values refuse to be read is not opened, and is noted in source.refused
// unless an earlier one is noted there.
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

// Milliseconds of the monotonic clock.
long long monotonicMs();

// Writes one line to standard error, with control characters in what the
// format makes replaced, so a path or value from the environment cannot
// drive the terminal. The newline is added; long lines are cut short.
void tellLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads up to capacity bytes from the start of fd; -1 on error.
long readFromStart(int fd, char* buffer, std::size_t capacity);

// Reads a small text file or sysfs attribute whole into buffer (at most
// capacity - 1 bytes, NUL-terminated). False when it cannot be read or is
// longer than that.
bool readSmallFile(const char* path, char* buffer, std::size_t capacity, std::size_t* size);

}  // namespace tilt
