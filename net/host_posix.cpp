// HostIdentity on POSIX systems: the host name and /etc/machine-id.
#include <unistd.h>

#include <fstream>
#include <string>

#include "net/host.h"

namespace kelvast {

std::string HostIdentity() {
  std::string identity;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) identity = name;
  std::ifstream machine("/etc/machine-id");
  std::string id;
  if (machine && std::getline(machine, id)) identity += "/" + id;
  return identity;
}

}  // namespace kelvast
