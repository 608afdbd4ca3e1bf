// The monotonic millisecond clock on POSIX systems: CLOCK_MONOTONIC; the
// uptime: CLOCK_BOOTTIME.
#include <time.h>

#include "net/ticks_system.h"

namespace kelvast {

uint64_t SystemMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t SystemUptimeMilliseconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace kelvast
