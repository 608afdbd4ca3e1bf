// What the host functions do alike on every platform: numeric IPv6 addresses
// and the local address towards a host.
#include "net/host.h"

#include <string>

#include "net/socketops.h"
#include "net/systemsockets.h"
#include "net/udpaddress.h"

namespace kelvast {

std::string LocalIPv4Towards(const std::string& host, const std::string& port) {
  TUDPAddress target;
  if (!ResolveUDPAddress(host, port, false, target) || target.Family() != 4) return "0.0.0.0";
  std::string result = "0.0.0.0";
  int error = 0;
  const os::Socket s = os::OpenDatagram(4, false, error);
  if (s == os::kNoSocket) return result;
  // Connecting a datagram socket sends nothing; it only picks the route and so
  // the local address.
  if (os::ConnectSocket(s, target) == 0) {
    const TUDPAddress local = os::LocalAddress(s);
    if (local.Family() == 4) result = local.Text();
  }
  os::CloseSocket(s);
  return result;
}

bool IsIPv6Literal(const std::string& host) {
  const std::string address = host.substr(0, host.find('%'));  // without a zone
  in6_addr a{};
  return inet_pton(AF_INET6, address.c_str(), &a) == 1;
}

std::string ResolveIPv6(const std::string& host) {
  if (IsIPv6Literal(host)) return host;
  if (!os::SocketsReady()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  const auto* a = reinterpret_cast<const sockaddr_in6*>(list->ai_addr);
  std::string result;
  if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) != nullptr) result = text;
  freeaddrinfo(list);
  return result;
}

}  // namespace kelvast
