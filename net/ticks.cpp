// The 32-bit millisecond tick counter, taken from CLOCK_MONOTONIC.
#include "net/ticks.h"

#include <time.h>

#include <utility>

namespace kelvast {

namespace {

std::function<uint32_t()>& TickSource() {
  static std::function<uint32_t()> source;
  return source;
}

uint32_t MonotonicTick() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Unsigned arithmetic: the counter keeps the low 32 bits of the milliseconds
  // and so wraps from 4294967295 to 0.
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t GetTick() {
  const auto& source = TickSource();
  return source ? source() : MonotonicTick();
}

uint32_t TickDelta(uint32_t older, uint32_t newer) {
  return newer - older;
}

void SetTickSource(std::function<uint32_t()> source) {
  TickSource() = std::move(source);
}

}  // namespace kelvast
