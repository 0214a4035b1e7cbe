// fake_pad: makes FIFOs in one folder act as evdev input devices, for a
// machine without /dev/uinput. A test makes a FIFO named eventN in that
// folder to plug a device in, writes input_event records into it as the
// device's events, and removes it to unplug the device.
//
// Linked ahead of libc (the unit tests) or preloaded (LD_PRELOAD, the
// game). KWOMP_FAKE_PADS names the folder. A FIFO there named eventN and
// opened by a path in that folder is, until it is closed:
//   - a character device to fstat;
//   - a gamepad to the evdev ioctls: a left stick (ABS_X and ABS_Y from
//     -32768 to 32767, flat 128), BTN_SOUTH and BTN_EAST, and force
//     feedback (FF_RUMBLE, FF_PERIODIC, 16 effects at once);
//   - gone once the FIFO is unlinked: reads fail with ENODEV, as an
//     unplugged device's do.
// The force feedback is not passed on but told, one line each, in
// FOLDER/eventN.log:
//   open rw|ro                               the device opened
//   upload ID TYPE STRONG WEAK LENGTH DELAY  EVIOCSFF (ID the one given)
//   play ID VALUE                            an EV_FF event written
//   remove ID                                EVIOCRMFF
// FOLDER/eventN.pad, where there is one, holds words that change the
// device: "accelerometer" (INPUT_PROP_ACCELEROMETER, ABS_X, ABS_Y and
// ABS_Z from -2048 to 2048 at 256 per g, no buttons, no force feedback),
// "read-only" (opening it for writing fails with EACCES, as for a user
// without write permission), "no-rumble" (no force feedback) and
// "upload-refused" (EVIOCSFF fails with EINVAL).
// Without the variable every call passes through.

// NOTE: the fortified headers define open and read as inline wrappers,
// which would clash with the definitions here.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* folderVariable = "KWOMP_FAKE_PADS";
constexpr int effectLimit = 16;
constexpr int fdLimit = 4096;

enum Option : unsigned {
  Accelerometer = 1u << 0,
  ReadOnly = 1u << 1,
  NoRumble = 1u << 2,
  UploadRefused = 1u << 3,
};

struct FakeDevice {
  std::atomic<bool> used{false};
  unsigned number = 0;
  unsigned options = 0;
  bool writable = false;
  bool effects[effectLimit] = {};
};

FakeDevice devices[fdLimit];

// The next definition of a call (libc's).
template <typename Call>
Call* next(const char* name) {
  static_assert(sizeof(Call*) == sizeof(void*));
  return reinterpret_cast<Call*>(dlsym(RTLD_NEXT, name));
}

using OpenCall = int(const char*, int, ...);
using ReadCall = ssize_t(int, void*, size_t);
using WriteCall = ssize_t(int, const void*, size_t);
using CloseCall = int(int);
using FstatCall = int(int, struct stat*);
using IoctlCall = int(int, unsigned long, ...);

FakeDevice* deviceOf(int fd) {
  if (fd < 0 || fd >= fdLimit || !devices[fd].used.load(std::memory_order_acquire)) return nullptr;
  return &devices[fd];
}

// The number N when path names FOLDER/eventN.
bool fakeNumber(const char* path, unsigned* number) {
  const char* folder = std::getenv(folderVariable);
  if (!folder || !*folder || !path) return false;
  const std::size_t length = std::strlen(folder);
  if (std::strncmp(path, folder, length) != 0 || path[length] != '/') return false;
  const char* name = path + length + 1;
  if (std::strncmp(name, "event", 5) != 0 || !name[5]) return false;
  unsigned value = 0;
  for (const char* p = name + 5; *p; ++p) {
    if (*p < '0' || *p > '9' || value > 100000) return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  *number = value;
  return true;
}

// FOLDER/eventN.SUFFIX
void sidePath(char* out, std::size_t capacity, unsigned number, const char* suffix) {
  std::snprintf(out, capacity, "%s/event%u.%s", std::getenv(folderVariable), number, suffix);
}

unsigned readOptions(unsigned number) {
  char path[4096];
  sidePath(path, sizeof path, number, "pad");
  const int fd = next<OpenCall>("open")(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[256] = {};
  const ssize_t got = next<ReadCall>("read")(fd, text, sizeof text - 1);
  next<CloseCall>("close")(fd);
  if (got <= 0) return 0;
  unsigned options = 0;
  if (std::strstr(text, "accelerometer")) options |= Accelerometer;
  if (std::strstr(text, "read-only")) options |= ReadOnly;
  if (std::strstr(text, "no-rumble")) options |= NoRumble;
  if (std::strstr(text, "upload-refused")) options |= UploadRefused;
  return options;
}

void tell(const FakeDevice& device, const char* format, ...) __attribute__((format(printf, 2, 3)));
void tell(const FakeDevice& device, const char* format, ...) {
  char path[4096];
  sidePath(path, sizeof path, device.number, "log");
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  const int fd = next<OpenCall>("open")(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  next<WriteCall>("write")(fd, line, std::strlen(line));
  next<CloseCall>("close")(fd);
}

bool hasForceFeedback(const FakeDevice& device) {
  return !(device.options & (Accelerometer | NoRumble));
}

// Sets bit in the bit array of size bytes at out.
void setBit(void* out, std::size_t size, unsigned bit) {
  if (bit / 8 < size) static_cast<unsigned char*>(out)[bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
}

// The capability bits of type (0 for the event types) into out; the number
// of bytes filled.
int fillBits(const FakeDevice& device, unsigned type, void* out, std::size_t size) {
  std::memset(out, 0, size);
  const bool accelerometer = device.options & Accelerometer;
  switch (type) {
    case 0:
      setBit(out, size, EV_SYN);
      setBit(out, size, EV_ABS);
      if (!accelerometer) setBit(out, size, EV_KEY);
      if (hasForceFeedback(device)) setBit(out, size, EV_FF);
      break;
    case EV_KEY:
      if (!accelerometer) {
        setBit(out, size, BTN_SOUTH);
        setBit(out, size, BTN_EAST);
      }
      break;
    case EV_ABS:
      setBit(out, size, ABS_X);
      setBit(out, size, ABS_Y);
      if (accelerometer) setBit(out, size, ABS_Z);
      break;
    case EV_FF:
      if (hasForceFeedback(device)) {
        setBit(out, size, FF_RUMBLE);
        setBit(out, size, FF_PERIODIC);
      }
      break;
    default:
      break;
  }
  return static_cast<int>(size);
}

int fail(int error) {
  errno = error;
  return -1;
}

int fakeIoctl(FakeDevice& device, unsigned long request, void* argument) {
  const bool accelerometer = device.options & Accelerometer;
  if (_IOC_TYPE(request) != 'E') return fail(ENOTTY);
  const unsigned nr = static_cast<unsigned>(_IOC_NR(request));
  const std::size_t size = _IOC_SIZE(request);
  if (_IOC_DIR(request) == _IOC_READ && nr >= 0x20 && nr < 0x20 + EV_CNT) {
    return fillBits(device, nr - 0x20, argument, size);
  }
  if (_IOC_DIR(request) == _IOC_READ && nr == _IOC_NR(EVIOCGPROP(0))) {
    std::memset(argument, 0, size);
    if (accelerometer) setBit(argument, size, INPUT_PROP_ACCELEROMETER);
    return static_cast<int>(size);
  }
  if (_IOC_DIR(request) == _IOC_READ && nr == _IOC_NR(EVIOCGNAME(0))) {
    const int written = std::snprintf(static_cast<char*>(argument), size, "%s",
                                      accelerometer ? "Fake Accelerometer" : "Fake Pad");
    return written < 0 ? fail(EFAULT) : written + 1;
  }
  if (request == EVIOCGVERSION) {
    *static_cast<int*>(argument) = EV_VERSION;
    return 0;
  }
  if (request == EVIOCGID) {
    input_id id{};
    id.bustype = BUS_VIRTUAL;
    std::memcpy(argument, &id, sizeof id);
    return 0;
  }
  if (nr >= _IOC_NR(EVIOCGABS(0)) && nr < _IOC_NR(EVIOCGABS(0)) + ABS_CNT &&
      size == sizeof(input_absinfo) && _IOC_DIR(request) == _IOC_READ) {
    const unsigned axis = nr - static_cast<unsigned>(_IOC_NR(EVIOCGABS(0)));
    if (axis != ABS_X && axis != ABS_Y && !(accelerometer && axis == ABS_Z)) return fail(EINVAL);
    input_absinfo info{};
    info.minimum = accelerometer ? -2048 : -32768;
    info.maximum = accelerometer ? 2048 : 32767;
    info.flat = accelerometer ? 0 : 128;
    info.resolution = accelerometer ? 256 : 0;
    std::memcpy(argument, &info, sizeof info);
    return 0;
  }
  if (request == EVIOCGEFFECTS) {
    if (!hasForceFeedback(device)) return fail(EINVAL);
    *static_cast<int*>(argument) = effectLimit;
    return 0;
  }
  if (request == EVIOCSFF) {
    if (!hasForceFeedback(device) || (device.options & UploadRefused)) return fail(EINVAL);
    ff_effect effect;
    std::memcpy(&effect, argument, sizeof effect);
    int id = effect.id;
    if (id == -1) {
      for (id = 0; id < effectLimit && device.effects[id]; ++id) {
      }
      if (id == effectLimit) return fail(ENOSPC);
    } else if (id < 0 || id >= effectLimit || !device.effects[id]) {
      return fail(EINVAL);
    }
    device.effects[id] = true;
    effect.id = static_cast<short>(id);
    std::memcpy(argument, &effect, sizeof effect);
    if (effect.type == FF_RUMBLE) {
      tell(device, "upload %d rumble %u %u %u %u\n", id, effect.u.rumble.strong_magnitude,
           effect.u.rumble.weak_magnitude, effect.replay.length, effect.replay.delay);
    } else {
      tell(device, "upload %d type-%u %u %u\n", id, effect.type, effect.replay.length,
           effect.replay.delay);
    }
    return 0;
  }
  if (request == EVIOCRMFF) {
    const int id = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    if (id < 0 || id >= effectLimit || !device.effects[id]) return fail(EINVAL);
    device.effects[id] = false;
    tell(device, "remove %d\n", id);
    return 0;
  }
  return fail(EINVAL);
}

// Opens path, and takes it as a fake device when it is one.
int openAndTake(const char* name, const char* path, int flags, mode_t mode) {
  unsigned number = 0;
  struct stat node;
  const bool fake = fakeNumber(path, &number) && stat(path, &node) == 0 && S_ISFIFO(node.st_mode);
  const unsigned options = fake ? readOptions(number) : 0;
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (fake && writing && (options & ReadOnly)) return fail(EACCES);
  const int fd = next<OpenCall>(name)(path, flags, mode);
  if (!fake || fd < 0) return fd;
  if (fd >= fdLimit) {
    next<CloseCall>("close")(fd);
    return fail(EMFILE);
  }
  FakeDevice& device = devices[fd];
  device.number = number;
  device.options = options;
  device.writable = writing;
  std::memset(device.effects, 0, sizeof device.effects);
  device.used.store(true, std::memory_order_release);
  tell(device, "open %s\n", writing ? "rw" : "ro");
  return fd;
}

mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAndTake("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  return openAndTake("open64", path, flags, mode);
}

extern "C" int __open_2(const char* path, int flags) { return openAndTake("open", path, flags, 0); }
extern "C" int __open64_2(const char* path, int flags) { return openAndTake("open64", path, flags, 0); }

extern "C" int close(int fd) {
  if (FakeDevice* device = deviceOf(fd)) device->used.store(false, std::memory_order_release);
  return next<CloseCall>("close")(fd);
}

extern "C" int fstat(int fd, struct stat* status) noexcept {
  const int result = next<FstatCall>("fstat")(fd, status);
  if (const FakeDevice* device = deviceOf(fd); device && result == 0) {
    status->st_mode = S_IFCHR | (status->st_mode & 07777);
    status->st_rdev = makedev(13, 64 + device->number);
    status->st_size = 0;
  }
  return result;
}

extern "C" int fstat64(int fd, struct stat64* status) noexcept {
  static_assert(sizeof(struct stat64) == sizeof(struct stat), "one layout on this machine");
  return fstat(fd, reinterpret_cast<struct stat*>(status));
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  if (deviceOf(fd)) {
    struct stat node;
    if (next<FstatCall>("fstat")(fd, &node) == 0 && node.st_nlink == 0) return fail(ENODEV);
  }
  return next<ReadCall>("read")(fd, buffer, count);
}

extern "C" ssize_t __read_chk(int fd, void* buffer, size_t count, size_t capacity) {
  if (count > capacity) std::abort();
  return read(fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  FakeDevice* device = deviceOf(fd);
  if (!device) return next<WriteCall>("write")(fd, buffer, count);
  if (!device->writable) return fail(EBADF);
  struct stat node;
  if (next<FstatCall>("fstat")(fd, &node) == 0 && node.st_nlink == 0) return fail(ENODEV);
  if (count != 0 && count < sizeof(input_event)) return fail(EINVAL);
  std::size_t used = 0;
  for (; count - used >= sizeof(input_event); used += sizeof(input_event)) {
    input_event event;
    std::memcpy(&event, static_cast<const char*>(buffer) + used, sizeof event);
    if (event.type == EV_FF) tell(*device, "play %u %d\n", event.code, event.value);
  }
  return static_cast<ssize_t>(used);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (FakeDevice* device = deviceOf(fd)) return fakeIoctl(*device, request, argument);
  return next<IoctlCall>("ioctl")(fd, request, argument);
}
