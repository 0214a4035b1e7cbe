// Messages on standard error. A message that cannot be written (standard
// error closed, a pipe whose reader has gone, a full pipe that does not
// block) is lost, never the program: each write's result is checked, an
// interrupted write is taken up again, and on any other failure the rest
// of the message is given up. SIGPIPE is ignored for the whole process
// (posix/end_signals.h), so a closed pipe only fails the write.
#pragma once

#include <string_view>

// Writes the whole text; false when some of it could not be written.
bool writeErrorText(std::string_view text);
// The same for a printf format and its values.
[[gnu::format(printf, 1, 2)]] bool writeError(const char* format, ...);
