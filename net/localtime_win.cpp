// Local time on Windows, whose %z gives the zone's name: the offset is the
// local time less UTC.
#include "net/localtime.h"

#include <time.h>

namespace kelvast {

bool LocalTime(std::time_t seconds, std::tm& local, int& offsetMinutes) {
  std::tm utc{};
  if (localtime_s(&local, &seconds) != 0 || gmtime_s(&utc, &seconds) != 0) return false;
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  offsetMinutes = days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
  return true;
}

}  // namespace kelvast
