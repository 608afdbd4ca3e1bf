// What the host functions do alike on every platform: numeric IPv6 addresses.
#include "net/host.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/winsock_win.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <string>

namespace kelvast {

bool IsIPv6Literal(const std::string& host) {
  const std::string address = host.substr(0, host.find('%'));  // without a zone
  in6_addr a{};
  return inet_pton(AF_INET6, address.c_str(), &a) == 1;
}

std::string ResolveIPv6(const std::string& host) {
  if (IsIPv6Literal(host)) return host;
#if defined(_WIN32)
  if (!WinsockStarted()) return {};
#endif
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
