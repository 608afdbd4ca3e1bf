// The address of TUdpBatchSocket, on either platform's socket addresses (the
// two share the layout of sockaddr_in and sockaddr_in6).
#include "net/udpbatch.h"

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

#include <cstring>
#include <functional>
#include <string_view>

namespace kelvast {

void TUdpAddress::Assign(const void* address, uint32_t length) {
  if (length > sizeof Storage) length = sizeof Storage;
  std::memset(Storage, 0, sizeof Storage);
  std::memcpy(Storage, address, length);
  Length = length;
}

int TUdpAddress::Family() const {
  if (Length == 0) return 0;
  const int family = reinterpret_cast<const sockaddr*>(Storage)->sa_family;
  return family == AF_INET ? 4 : family == AF_INET6 ? 6 : 0;
}

uint16_t TUdpAddress::Port() const {
  return static_cast<uint16_t>(SocketAddressPort(Storage, Length));
}

void TUdpAddress::SetPort(uint16_t port) {
  switch (Family()) {
    case 4:
      reinterpret_cast<sockaddr_in*>(Storage)->sin_port = htons(port);
      break;
    case 6:
      reinterpret_cast<sockaddr_in6*>(Storage)->sin6_port = htons(port);
      break;
    default:
      break;
  }
}

std::string TUdpAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = {};
  switch (Family()) {
    case 4:
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(Storage)->sin_addr, text,
                sizeof text);
      break;
    case 6:
      inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(Storage)->sin6_addr, text,
                sizeof text);
      break;
    default:
      break;
  }
  return text;
}

bool TUdpAddress::operator==(const TUdpAddress& other) const {
  if (Length == 0 || other.Length == 0) return Length == other.Length;
  return SameSocketAddress(Storage, other.Storage);
}

TUdpAddress MakeUdpAddress4(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  TUdpAddress out;
  out.Assign(&sa, sizeof sa);
  return out;
}

bool ResolveUdpAddress(const std::string& host, uint16_t port, TUdpAddress& out) {
  return ResolveDatagramAddress(host, std::to_string(port), false, out);
}

bool ResolveDatagramAddress(const std::string& host, const std::string& port, bool passive,
                            TUdpAddress& out) {
#if defined(_WIN32)
  if (!WinsockStarted()) return false;
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  if (passive) hints.ai_flags |= AI_PASSIVE;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) return false;
  const addrinfo* chosen = nullptr;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
    if (chosen == nullptr && ai->ai_family == AF_INET6) chosen = ai;
  }
  if (chosen != nullptr) out.Assign(chosen->ai_addr, static_cast<uint32_t>(chosen->ai_addrlen));
  freeaddrinfo(list);
  return chosen != nullptr;
}

size_t HashUdpAddress(const TUdpAddress& address) {
  switch (address.Family()) {
    case 4: {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(address.Storage);
      return std::hash<uint64_t>()((static_cast<uint64_t>(sa->sin_addr.s_addr) << 16) ^
                                   sa->sin_port);
    }
    case 6: {
      const auto* sa = reinterpret_cast<const sockaddr_in6*>(address.Storage);
      return std::hash<std::string_view>()(std::string_view(
                 reinterpret_cast<const char*>(&sa->sin6_addr), sizeof sa->sin6_addr)) ^
             sa->sin6_port;
    }
    default:
      return 0;
  }
}

std::string SocketAddressText(const void* address, uint32_t length) {
  char text[NI_MAXHOST] = {};
  if (length == 0 ||
      getnameinfo(static_cast<const sockaddr*>(address), static_cast<socklen_t>(length), text,
                  sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return "0.0.0.0";
  return text;
}

int SocketAddressPort(const void* address, uint32_t length) {
  if (length == 0) return 0;
  const auto* sa = static_cast<const sockaddr*>(address);
  if (sa->sa_family == AF_INET) return ntohs(static_cast<const sockaddr_in*>(address)->sin_port);
  if (sa->sa_family == AF_INET6) return ntohs(static_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

bool SameSocketAddress(const void* a, const void* b) {
  const int family = static_cast<const sockaddr*>(a)->sa_family;
  if (family != static_cast<const sockaddr*>(b)->sa_family) return false;
  if (family == AF_INET) {
    const auto* x = static_cast<const sockaddr_in*>(a);
    const auto* y = static_cast<const sockaddr_in*>(b);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (family == AF_INET6) {
    const auto* x = static_cast<const sockaddr_in6*>(a);
    const auto* y = static_cast<const sockaddr_in6*>(b);
    return x->sin6_port == y->sin6_port &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return false;
}

int SocketLocalPort(intptr_t socket) {
  if (socket < 0) return 0;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
#if defined(_WIN32)
  const SOCKET handle = WinSocket(socket);
#else
  const int handle = static_cast<int>(socket);
#endif
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return SocketAddressPort(&local, static_cast<uint32_t>(length));
}

}  // namespace kelvast
