// refuse_read: makes pread(2) of chosen files fail with a chosen error, the
// way a driver refuses reads of a sysfs attribute (EBUSY while another
// reader holds an IIO device's buffer, EIO from its bus). The files open,
// stat and stay linked as usual; only their reads fail, so whatever reads
// them goes through its real read path up to the system call.
//
// Linked ahead of libc (the unit tests) or preloaded (LD_PRELOAD, the
// game). KWOMP_REFUSE_READS names a control file, read again at every call
// so that a test can switch refusals on and off while the reader runs: one
// line per refused file, "ERRNO PATH" with the error as a decimal number.
// Files are matched by device and inode, so any path naming one serves.
// Without the variable, or with no readable control file, calls pass through.

// NOTE: the fortified headers define pread as an inline wrapper, which
// would clash with the definition here.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The error that reads of fd are refused with; 0 when they pass.
int refusalFor(int fd) {
  const char* control = std::getenv("KWOMP_REFUSE_READS");
  if (!control || !*control) return 0;
  const int controlFd = open(control, O_RDONLY | O_CLOEXEC);
  if (controlFd < 0) return 0;
  char text[4096];
  const ssize_t got = read(controlFd, text, sizeof text - 1);
  close(controlFd);
  struct stat file;
  if (got <= 0 || fstat(fd, &file) != 0) return 0;
  text[got] = '\0';
  for (char* line = text; line && *line;) {
    char* end = std::strchr(line, '\n');
    if (end) *end = '\0';
    char* rest = nullptr;
    const long error = std::strtol(line, &rest, 10);
    struct stat named;
    if (rest != line && *rest == ' ' && error > 0 && stat(rest + 1, &named) == 0 &&
        named.st_dev == file.st_dev && named.st_ino == file.st_ino) {
      return static_cast<int>(error);
    }
    line = end ? end + 1 : nullptr;
  }
  return 0;
}

// Fails the call with the refusal for fd, if there is one; else hands it
// to the next definition of name (libc's).
template <typename Offset>
ssize_t refuseOrRead(const char* name, int fd, void* buffer, size_t count, Offset offset) {
  using Next = ssize_t (*)(int, void*, size_t, Offset);
  const int saved = errno;
  if (const int error = refusalFor(fd)) {
    errno = error;
    return -1;
  }
  errno = saved;
  const auto next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, name));
  if (!next) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return refuseOrRead("pread", fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return refuseOrRead("pread64", fd, buffer, count, offset);
}
