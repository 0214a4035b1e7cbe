// A private Xvfb for a fuzz target: started once per process with
// -displayfd (so parallel fuzzers never pick the same display), set as
// DISPLAY, and killed when the process ends (also when it dies: the server
// gets SIGKILL with its parent).
#pragma once

namespace fuzz {

// Starts Xvfb at width x height x 24 and sets DISPLAY; false, with the
// reason on standard error, when it cannot.
bool startPrivateDisplay(int width, int height);

}  // namespace fuzz
