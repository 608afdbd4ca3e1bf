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

}  // namespace kelvast
