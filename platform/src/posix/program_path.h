// Where the running program's own file is.
#pragma once

#include <string>

// The program's file from /proc/self/exe (links resolved); empty when unknown.
std::string programPath();

// The folder of the program's file, without a trailing '/' ("/" for the
// root); empty when unknown.
std::string programDirectory();

// The file name of the program's file, "program" when it is unknown: the
// instance name of its windows and the name its messages begin with.
std::string programName();
