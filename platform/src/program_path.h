// Where the running program's own file is.
#pragma once

#include <string>

// The program's file from /proc/self/exe (links resolved); empty when unknown.
std::string programPath();
