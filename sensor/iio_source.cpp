// The IIO accelerometer source: calibration and mount matrix read once from
// sysfs, the raw axes re-read through descriptors kept open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sources.h"
#include "system.h"

namespace tilt {
namespace {

constexpr char axisNames[3] = {'x', 'y', 'z'};

enum class Attribute { Missing, Valid, Invalid };

// Reads the decimal attribute name of directory into value.
Attribute readDecimalAttribute(const char* directory, const char* name, double* value) {
  char path[PATH_MAX];
  if (!joinPath(path, sizeof path, directory, name)) return Attribute::Invalid;
  if (access(path, F_OK) != 0) return Attribute::Missing;
  char text[numberTextLimit + 1];
  std::size_t size = 0;
  if (!readSmallFile(path, text, sizeof text, &size) || !parseDecimal(text, size, value)) {
    return Attribute::Invalid;
  }
  return Attribute::Valid;
}

// The per-axis attribute (in_accel_x_scale) or else the shared one
// (in_accel_scale); fallback when neither exists.
bool readAxisAttribute(const char* directory, char axis, const char* kind, double fallback,
                       double* value) {
  char name[64];
  std::snprintf(name, sizeof name, "in_accel_%c_%s", axis, kind);
  Attribute found = readDecimalAttribute(directory, name, value);
  if (found == Attribute::Missing) {
    std::snprintf(name, sizeof name, "in_accel_%s", kind);
    found = readDecimalAttribute(directory, name, value);
  }
  if (found == Attribute::Missing) *value = fallback;
  return found != Attribute::Invalid;
}

// The accelerometer's mount matrix, identity when the device has none.
bool readMountMatrix(const char* directory, double matrix[9]) {
  static const char* const names[] = {"in_accel_mount_matrix", "mount_matrix", "in_mount_matrix"};
  for (const char* name : names) {
    char path[PATH_MAX];
    if (!joinPath(path, sizeof path, directory, name)) return false;
    if (access(path, F_OK) != 0) continue;
    char text[matrixTextLimit + 1];
    std::size_t size = 0;
    return readSmallFile(path, text, sizeof text, &size) && parseMountMatrix(text, size, matrix);
  }
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(matrix, identity, sizeof identity);
  return true;
}

// Where a device's accelerometer sits, from its "label" attribute.
enum class Placement { Display, Unknown, Base };

Placement readPlacement(const char* directory) {
  char path[PATH_MAX];
  char text[numberTextLimit + 1];
  std::size_t size = 0;
  if (!joinPath(path, sizeof path, directory, "label") ||
      !readSmallFile(path, text, sizeof text, &size)) {
    return Placement::Unknown;
  }
  while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == ' ')) text[--size] = '\0';
  if (std::strcmp(text, "accel-display") == 0) return Placement::Display;
  if (std::strcmp(text, "accel-base") == 0) return Placement::Base;
  return Placement::Unknown;
}

void closeDescriptors(IioSource& source) {
  for (int& fd : source.fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  source.refusing = false;
}

// Opens the device whose sysfs directory is directory. A device whose raw
// values refuse to be read is not opened, and is noted in passedOver unless
// an earlier one is noted there.
bool openIioDevice(IioSource& source, const char* directory, PassedOver& passedOver) {
  closeDescriptors(source);
  IioCalibration calibration;
  if (!readMountMatrix(directory, calibration.matrix)) return false;
  int fds[3] = {-1, -1, -1};
  bool ok = true;
  for (int axis = 0; axis < 3 && ok; ++axis) {
    const bool neededForX = calibration.matrix[axis] != 0;
    const bool neededForY = calibration.matrix[3 + axis] != 0;
    if (!neededForX && !neededForY) continue;
    char name[32];
    char path[PATH_MAX];
    std::snprintf(name, sizeof name, "in_accel_%c_raw", axisNames[axis]);
    if (joinPath(path, sizeof path, directory, name)) {
      fds[axis] = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fds[axis] < 0) {
      // Without this axis the sideways reading cannot be made; the
      // lengthways one is given up instead.
      if (neededForX) ok = false;
      calibration.matrix[3] = calibration.matrix[4] = calibration.matrix[5] = 0;
      continue;
    }
    ok = readAxisAttribute(directory, axisNames[axis], "scale", 1.0, &calibration.scale[axis]) &&
         calibration.scale[axis] > 0 &&
         readAxisAttribute(directory, axisNames[axis], "offset", 0.0, &calibration.offset[axis]);
  }
  const double* m = calibration.matrix;
  const bool sideways = m[0] != 0 || m[1] != 0 || m[2] != 0;
  for (int axis = 0; axis < 3; ++axis) {
    // Close an axis that only a lengthways row given up above needed.
    const bool needed = m[axis] != 0 || m[3 + axis] != 0;
    if (fds[axis] >= 0 && (!ok || !sideways || !needed)) {
      close(fds[axis]);
      fds[axis] = -1;
    }
  }
  // A device whose driver refuses to read its raw values (while another
  // reader holds its buffer, say) is passed over like a missing one.
  for (int axis = 0; axis < 3 && ok && sideways; ++axis) {
    char text[numberTextLimit + 1];
    if (fds[axis] < 0 || readFromStart(fds[axis], text, sizeof text) >= 0) continue;
    if (!passedOver.error) {
      passedOver.error = errno;
      std::snprintf(passedOver.device, sizeof passedOver.device, "%s", directory);
      std::snprintf(passedOver.part, sizeof passedOver.part, "in_accel_%c_raw", axisNames[axis]);
    }
    ok = false;
    for (int& fd : fds) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  if (!ok || !sideways) return false;
  std::memcpy(source.fd, fds, sizeof fds);
  source.calibration = calibration;
  std::snprintf(source.directory, sizeof source.directory, "%s", directory);
  return true;
}

// Opens the best accelerometer under root: a display accelerometer before a
// base one, else the first in device order.
bool openFirstIio(IioSource& source, const char* root, PassedOver& passedOver) {
  NumberedNodes devices;
  if (!listNumberedNodes(devices, root, "iio:device")) return false;
  // A convertible has one accelerometer in the display and one in the base;
  // the display's tilts with the screen.
  static const Placement order[] = {Placement::Display, Placement::Unknown, Placement::Base};
  for (Placement wanted : order) {
    for (std::size_t i = 0; i < devices.count; ++i) {
      char path[PATH_MAX];
      if (!numberedNodePath(devices, i, path, sizeof path)) continue;
      if (readPlacement(path) == wanted && openIioDevice(source, path, passedOver)) return true;
    }
  }
  return false;
}

}  // namespace

bool openIio(SourceState& state, const SourcePlaces& places, const char* directory) {
  return directory ? openIioDevice(state.iio, directory, state.passedOver)
                   : openFirstIio(state.iio, places.iioRoot, state.passedOver);
}

ReadStatus readIio(SourceState& state, Tilt* tilt) {
  IioSource& source = state.iio;
  *tilt = Tilt{};
  if (source.refusing && monotonicMs() < source.retryAtMs) return ReadStatus::Idle;
  long long raw[3] = {0, 0, 0};
  for (int axis = 0; axis < 3; ++axis) {
    const int fd = source.fd[axis];
    if (fd < 0) continue;
    char text[numberTextLimit + 1];
    const long got = readFromStart(fd, text, sizeof text);
    const int error = got < 0 ? errno : 0;
    // A removed device fails its reads (ENODEV); a removed file in a copied
    // tree has no links left.
    struct stat status;
    if (error == ENODEV || fstat(fd, &status) != 0 || status.st_nlink == 0) {
      return ReadStatus::Broken;
    }
    if (error) {
      // Any other failure is the driver refusing for now (EBUSY while the
      // device's buffer is in use, EAGAIN, EIO from its bus): level until a
      // read a second later succeeds.
      if (!source.refusing) {
        tellLine("HTCSensorSDK: %s: in_accel_%c_raw refused (%s); the tilt reads 0 and the "
                 "device is read again every second",
                 source.directory, axisNames[axis], std::strerror(error));
      }
      source.refusing = true;
      source.retryAtMs = monotonicMs() + retryIntervalMs;
      return ReadStatus::Idle;
    }
    if (static_cast<std::size_t>(got) >= sizeof text ||
        !parseInteger(text, static_cast<std::size_t>(got), &raw[axis])) {
      return ReadStatus::Idle;
    }
  }
  source.refusing = false;
  *tilt = iioTilt(source.calibration, raw);
  return ReadStatus::Live;
}

void closeIio(SourceState& state) { closeDescriptors(state.iio); }

}  // namespace tilt
