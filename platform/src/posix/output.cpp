// Writing to the standard outputs without losing or garbling a line.
#include "output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/error_line.h"
#include "program_path.h"

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool tellError(std::string_view message) {
  std::string line = programName();
  line += ": ";
  // What the message quotes (an argument, a variable's value) may hold
  // control characters: none reaches the terminal.
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  line += '\n';
  return writeAll(STDERR_FILENO, line);
}

namespace {

// The text a printf format and its values make; false when they make none.
bool formatted(const char* format, va_list arguments, std::string* text) {
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  if (length < 0) {
    va_end(again);
    return false;
  }
  text->assign(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text->data(), text->size(), format, again);
  va_end(again);
  text->pop_back();
  return true;
}

}  // namespace

bool writeError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text;
  const bool made = formatted(format, arguments, &text);
  va_end(arguments);
  return made && writeAll(STDERR_FILENO, text);
}

bool WriteProgramError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text;
  const bool made = formatted(format, arguments, &text);
  va_end(arguments);
  return made && tellError(text);
}
