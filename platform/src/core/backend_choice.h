// The choice of the display backend, made once for the process, and what
// the core gives every backend's windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backend.h"

// The order backends are tried in, from the backends the build has (in
// order of preference), the value of the variable that forces one (null or
// empty: none) and which environment variables are set: the forced one
// first; then every other one whose display variable is set, in the given
// order; when that leaves none, the last one all the same (it names what is
// missing in the error line).
std::vector<const Backend*> backendOrder(const std::vector<const Backend*>& known, const char* forced,
                                         bool (*isSet)(const char* variable));

// The line that says why no display could be opened, from the backends the
// build has and what the ones tried said: every display tried, with its
// cause where known, and the variables of the rest, which are not set.
std::string noDisplayMessage(const std::vector<const Backend*>& known,
                             const std::vector<std::pair<const Backend*, ConnectFailure>>& tried);

// The line for a forcing variable's value that names no backend of the
// build, or "" when it names one (or is empty).
std::string unknownBackendMessage(const std::vector<const Backend*>& known, const char* variable,
                                  const char* forced);

// The backend in use: chosen once, on first use, in backendOrder from the
// environment (the build names the forcing variable), the first that
// connects; null when none can (noDisplayMessage has been written to
// standard error). A forcing value that names no backend is told on standard
// error and passed over.
const Backend* backend();

// The id a window of this class gives the desktop (Wayland's app id, which
// docks match to the desktop entry) and the name of the per-user single-copy
// socket: the build's id for the program where it gives one, else the class
// name.
std::string applicationId(const std::string& className);
