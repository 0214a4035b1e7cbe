// Writing to the standard outputs without losing or garbling a line.
#pragma once

#include <string_view>

// Writes the whole of text to the descriptor, going on after a partial write
// or an interrupted one; false when it cannot (the output is closed, full or
// gone).
bool writeAll(int fd, std::string_view text);

// One line on standard error, "PROGRAM: message\n", its control characters
// shown as '?', written in one call so that the lines of processes sharing a
// terminal or a log do not mix; false when it could not be written.
bool tellError(std::string_view message);
