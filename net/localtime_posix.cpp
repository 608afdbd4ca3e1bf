// Local time on POSIX systems: localtime_r, whose result carries its offset.
#include "net/localtime.h"

#include <time.h>

namespace kelvast {

bool LocalTime(std::time_t seconds, std::tm& local, int& offsetMinutes) {
  if (localtime_r(&seconds, &local) == nullptr) return false;
  offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return true;
}

}  // namespace kelvast
