// Local time as the system's time zone has it.
#pragma once

#include <ctime>

namespace kelvast {

// The local calendar time of a moment and its offset from UTC in minutes
// (east positive); false when the system cannot tell.
bool LocalTime(std::time_t seconds, std::tm& local, int& offsetMinutes);

}  // namespace kelvast
