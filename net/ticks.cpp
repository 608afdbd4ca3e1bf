// The tick counter, on the system's monotonic millisecond clock or a source
// that the tests set.
#include "net/ticks.h"

#include <utility>

#include "net/ticks_system.h"

namespace kelvast {

namespace {

std::function<uint32_t()>& TickSource() {
  static std::function<uint32_t()> source;
  return source;
}

}  // namespace

uint32_t GetTick() {
  const auto& source = TickSource();
  // Unsigned arithmetic: the counter keeps the low 32 bits of the milliseconds
  // and so wraps from 4294967295 to 0.
  return source ? source() : static_cast<uint32_t>(SystemMilliseconds());
}

uint32_t TickDelta(uint32_t older, uint32_t newer) {
  return newer - older;
}

void SetTickSource(std::function<uint32_t()> source) {
  TickSource() = std::move(source);
}

uint32_t UptimeHundredths() {
  return static_cast<uint32_t>(SystemUptimeMilliseconds() / 10);
}

}  // namespace kelvast
