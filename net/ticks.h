// A 32-bit millisecond tick counter from a monotonic clock.
#pragma once

#include <cstdint>
#include <functional>

namespace kelvast {

uint32_t GetTick();
// Milliseconds from older to newer, across a wrap of the 32-bit counter.
uint32_t TickDelta(uint32_t older, uint32_t newer);
// Replaces the tick source (tests); an empty function restores the clock.
void SetTickSource(std::function<uint32_t()> source);
// This machine's uptime in hundredths of a second, as sysUpTime counts it
// (wrapping at 32 bits); 0 when the system does not tell.
uint32_t UptimeHundredths();

}  // namespace kelvast
