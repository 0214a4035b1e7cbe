// What the tilt sources share over the system: the monotonic clock, one-line
// messages on standard error, bounded reads of small files and sysfs
// attributes, and the listing of numbered device nodes (event3,
// iio:device0).
#pragma once

#include <climits>
#include <cstddef>

namespace tilt {

// Milliseconds of the monotonic clock.
long long monotonicMs();

// Writes one line to standard error, with control characters in what the
// format makes replaced, so a path or value from the environment cannot
// drive the terminal. The newline is added; long lines are cut short.
void tellLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads up to capacity bytes from the start of fd; -1 on error (errno set).
long readFromStart(int fd, char* buffer, std::size_t capacity);

// Reads a small text file or sysfs attribute whole into buffer (at most
// capacity - 1 bytes, NUL-terminated). False when it cannot be read, is no
// regular file, or is longer than that.
bool readSmallFile(const char* path, char* buffer, std::size_t capacity, std::size_t* size);

// directory/name into out; false when it does not fit.
bool joinPath(char* out, std::size_t capacity, const char* directory, const char* name);

// The entries of a directory named prefix followed by a number, in
// increasing order of that number: at most `limit` of them, the first ones
// met in the directory.
struct NumberedNodes {
  static constexpr std::size_t limit = 256;
  char directory[PATH_MAX] = {};
  const char* prefix = "";
  unsigned long numbers[limit] = {};
  std::size_t count = 0;
};
// False when the directory cannot be read (or its name is too long).
bool listNumberedNodes(NumberedNodes& nodes, const char* directory, const char* prefix);
// The path of the node at index (directory/prefixN); false when it does not fit.
bool numberedNodePath(const NumberedNodes& nodes, std::size_t index, char* out,
                      std::size_t capacity);

}  // namespace tilt
