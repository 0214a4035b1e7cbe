// The program's command line: it takes no arguments but the requests for its
// usage and its version.
#pragma once

#include <optional>

// What the command line asks for. nullopt: nothing, start the program. A
// status: end with it at once, without starting the program, having written
// what was asked for to standard output (0; 1 when that cannot be written) or
// what was wrong on standard error (2: an unknown option or an argument).
std::optional<int> runCommandLine(int argc, const char* const* argv);
