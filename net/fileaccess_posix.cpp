// File access on POSIX systems: the group and other bits of the file's mode.
#include "net/fileaccess.h"

#include <sys/stat.h>

namespace kelvast {

bool OthersMayAccess(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0;
}

}  // namespace kelvast
