/*
 * Gives the tilt sources their clock, their messages and their bounded file and directory work,
 * keeping no state between calls. A small file is opened and checked, read once, and accepted only
 * if room is left for its terminator. Device nodes take two steps: a listing fills a
 * NumberedNodes, and paths are then built from it by index. Failures come back as false or -1 and
 * are not printed here.
 */
#include "system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "parse.h"

namespace tilt {
namespace {

// Opens path for reading without blocking (a FIFO or device cannot hold up
// the caller), and only when it is a regular file.
int openRegularFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status;
  // The check is made on the open descriptor, not the path, so the file checked is the one read
  // even if the path is replaced meanwhile.
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void tellLine(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  // A cut message reports its full length, so it is limited to the 1022 characters stored, leaving
  // the last two bytes for the newline and the NUL.
  const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 2);
  for (std::size_t i = 0; i < size; ++i) {
    // As unsigned, bytes from 0x80 up, such as UTF-8 text, stay above 0x20 and are kept.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7f) line[i] = '?';
  }
  line[size] = '\n';
  line[size + 1] = '\0';
  std::fputs(line, stderr);
}

long readFromStart(int fd, char* buffer, std::size_t capacity) {
  // One read at offset 0: sysfs makes an attribute's whole text there, and a
  // regular file short of capacity is read whole.
  for (;;) {
    // pread leaves the descriptor's offset alone, so an open attribute can be read again and again
    // without seeking.
    const ssize_t got = pread(fd, buffer, capacity, 0);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

bool readSmallFile(const char* path, char* buffer, std::size_t capacity, std::size_t* size) {
  if (capacity == 0) return false;
  const int fd = openRegularFile(path);
  if (fd < 0) return false;
  // One byte more than fits tells a long file from one that just fits.
  const long got = readFromStart(fd, buffer, capacity);
  close(fd);
  // With a capacity of 64, 63 bytes pass and 64 fail, which also keeps the NUL below inside the
  // buffer.
  if (got < 0 || static_cast<std::size_t>(got) >= capacity) return false;
  buffer[got] = '\0';
  *size = static_cast<std::size_t>(got);
  return true;
}

bool joinPath(char* out, std::size_t capacity, const char* directory, const char* name) {
  const int written = std::snprintf(out, capacity, "%s/%s", directory, name);
  return written > 0 && static_cast<std::size_t>(written) < capacity;
}

bool listNumberedNodes(NumberedNodes& nodes, const char* directory, const char* prefix) {
  nodes.count = 0;
  // Only the pointer is kept, so the prefix must outlive nodes; the directory is copied.
  nodes.prefix = prefix;
  const std::size_t length = std::strlen(directory);
  if (length >= sizeof nodes.directory) return false;
  std::memcpy(nodes.directory, directory, length + 1);
  DIR* listing = opendir(directory);
  if (!listing) return false;
  while (const dirent* entry = readdir(listing)) {
    unsigned long number = 0;
    if (nodes.count < NumberedNodes::limit && parseNumberedName(entry->d_name, prefix, &number)) {
      nodes.numbers[nodes.count++] = number;
    }
  }
  closedir(listing);
  // Sorting numbers, not names, puts event2 before event10.
  std::sort(nodes.numbers, nodes.numbers + nodes.count);
  return true;
}

bool numberedNodePath(const NumberedNodes& nodes, std::size_t index, char* out,
                      std::size_t capacity) {
  if (index >= nodes.count) return false;
  const int written = std::snprintf(out, capacity, "%s/%s%lu", nodes.directory, nodes.prefix,
                                    nodes.numbers[index]);
  return written > 0 && static_cast<std::size_t>(written) < capacity;
}

}  // namespace tilt
