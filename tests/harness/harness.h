// The test harness of the display tiers (gl, e2e) as tests use it: the
// harness's core (harness/core.h) with its failures reported as GoogleTest
// failures at the harness line that found them.
//
// This header pulls in no X11 header. A test that includes one itself must
// include <gtest/gtest.h> (or this header) first: X11's None and Bool macros
// break GoogleTest's headers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness/core.h"

namespace harness::detail {

inline void addGoogleTestFailure(const char* file, int line, const std::string& message) {
  ADD_FAILURE_AT(file, line) << message;
}

// Set once, before any test runs, in every program that includes this header.
inline const bool googleTestReportsFailures = (setFailureReporter(addGoogleTestFailure), true);

}  // namespace harness::detail
