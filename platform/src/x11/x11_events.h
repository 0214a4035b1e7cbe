// X events to the core's native events, and the wait for them.
#pragma once

#include <cstdint>

#include "core/backend.h"

namespace x11 {

// The next native event if one is ready; never blocks.
bool nextEvent(NativeEvent* out);
// Waits until events may be there or the deadline (monotonic ns; INT64_MAX:
// none) has passed.
void waitUntil(std::int64_t deadlineNs);

}  // namespace x11
