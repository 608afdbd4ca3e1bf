// File access on Windows: the file's access list decides, which mode bits do
// not show, so nothing is told.
#include "net/fileaccess.h"

namespace kelvast {

bool OthersMayAccess(const std::string&) {
  return false;
}

}  // namespace kelvast
