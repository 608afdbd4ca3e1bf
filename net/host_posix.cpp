// The host's identity on POSIX systems: the host name and /etc/machine-id.
#include "net/host.h"

#include <unistd.h>

#include <fstream>
#include <string>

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
