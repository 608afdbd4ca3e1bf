// The system's monotonic clock under the tick counter: one source per platform.
#pragma once

#include <cstdint>

namespace kelvast {

// Milliseconds since an arbitrary start (boot), never going back.
uint64_t SystemMilliseconds();
// Milliseconds since boot, time asleep included; 0 when unknown.
uint64_t SystemUptimeMilliseconds();

}  // namespace kelvast
