// The monotonic millisecond clock on Windows: GetTickCount64 (milliseconds
// since boot, 64 bits, so it does not wrap; its steps follow the system timer,
// 10 to 16 ms by default).
#include <windows.h>

#include "net/ticks_system.h"

namespace kelvast {

uint64_t SystemMilliseconds() {
  return GetTickCount64();
}

uint64_t SystemUptimeMilliseconds() {
  // Counts on while the machine sleeps, like the uptime.
  return GetTickCount64();
}

}  // namespace kelvast
