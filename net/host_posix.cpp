// The host's identity and addresses on POSIX systems: the host name and
// /etc/machine-id; the route's local address from a connected datagram socket.
#include "net/host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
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

std::string LocalIPv4Towards(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr)
    return "0.0.0.0";
  std::string result = "0.0.0.0";
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    // Connecting a datagram socket sends nothing; it only picks the route and so
    // the local address.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (connect(fd, list->ai_addr, list->ai_addrlen) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
      result = text;
    close(fd);
  }
  freeaddrinfo(list);
  return result;
}

}  // namespace kelvast
