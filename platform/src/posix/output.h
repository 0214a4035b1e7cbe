// Writing to the standard outputs without losing or garbling a line. A
// message that cannot be written (standard error closed, a pipe whose reader
// has gone, a full pipe that does not block) is lost, never the program:
// each write's result is checked, an interrupted write is taken up again,
// and on any other failure the rest is given up. SIGPIPE is ignored for the
// whole process (posix/end_signals.h), so a closed pipe only fails the write.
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

// Text made from a printf format and its values, on standard error as it
// stands; false when some of it could not be written.
[[gnu::format(printf, 1, 2)]] bool writeError(const char* format, ...);
