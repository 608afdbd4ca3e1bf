// The address type, on either platform's socket addresses.
#include "net/udpaddress.h"

#include <cstring>
#include <functional>
#include <string_view>

#include "net/socketops.h"
#include "net/systemsockets.h"

namespace kelvast {

// Wraps the system's IPv4 and IPv6 socket addresses in one fixed-size value and turns host names
// into such values. Assign fills the raw bytes and their length; the accessors, the comparison and
// the hash go through Family to decide which sockaddr layout to read those bytes as. The resolvers
// copy results out of the system's list with Assign before freeing it. The assertion guards all of
// this: with less room, Assign would cut an address short and the casts would read past Storage.
static_assert(sizeof(sockaddr_in6) <= sizeof(TUDPAddress::Storage) &&
              sizeof(sockaddr_in) <= sizeof(TUDPAddress::Storage));

// Clears Storage before copying, so no bytes of a longer earlier address stay behind a shorter new
// one.
void TUDPAddress::Assign(const void* address, uint32_t length) {
  if (length > sizeof Storage) length = sizeof Storage;
  std::memset(Storage, 0, sizeof Storage);
  std::memcpy(Storage, address, length);
  Length = length;
}

// Maps the system's family constants to 4 and 6, since AF_INET6 has different values on different
// systems. A family that is neither gives 0, so the accessors treat it like an empty address.
int TUDPAddress::Family() const {
  if (Length == 0) return 0;
  const int family = reinterpret_cast<const sockaddr*>(Storage)->sa_family;
  return family == AF_INET ? 4 : family == AF_INET6 ? 6 : 0;
}

uint16_t TUDPAddress::Port() const {
  switch (Family()) {
    case 4:
      return ntohs(reinterpret_cast<const sockaddr_in*>(Storage)->sin_port);
    case 6:
      return ntohs(reinterpret_cast<const sockaddr_in6*>(Storage)->sin6_port);
    default:
      return 0;
  }
}

// Has no effect until an address of a known family is held, because the family decides where the
// port lies.
void TUDPAddress::SetPort(uint16_t port) {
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

std::string TUDPAddress::Text() const {
  // Version 4 by hand: a scan writes one address a line, and the system's
  // general conversion costs as much as the rest of the line.
  if (Family() == 4) {
    const auto* octets = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in*>(Storage)->sin_addr);
    char text[16];
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
      if (i > 0) text[n++] = '.';
      const unsigned v = octets[i];
      if (v >= 100) text[n++] = static_cast<char>('0' + v / 100);
      // The test is on the whole value, so an inner zero is kept: 105 gives '1', then 105 / 10 %
      // 10 = '0', then '5', while 7 gives only its last digit.
      if (v >= 10) text[n++] = static_cast<char>('0' + v / 10 % 10);
      text[n++] = static_cast<char>('0' + v % 10);
    }
    return std::string(text, n);
  }
  char text[NI_MAXHOST] = {};
  // NI_NUMERICHOST keeps this from asking a name server.
  if (Family() == 0 ||
      getnameinfo(reinterpret_cast<const sockaddr*>(Storage), static_cast<socklen_t>(Length), text,
                  sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return {};
  return text;
}

std::string TUDPAddress::Octets() const {
  switch (Family()) {
    case 4: {
      const auto& a = reinterpret_cast<const sockaddr_in*>(Storage)->sin_addr;
      return std::string(reinterpret_cast<const char*>(&a), sizeof a);
    }
    case 6: {
      const auto& a = reinterpret_cast<const sockaddr_in6*>(Storage)->sin6_addr;
      return std::string(reinterpret_cast<const char*>(&a), sizeof a);
    }
    default:
      return {};
  }
}

// Compares field by field, so other parts of the socket address, such as the IPv6 scope, do not
// count.
bool TUDPAddress::operator==(const TUDPAddress& other) const {
  const int family = Family();
  if (family != other.Family()) return false;
  if (family == 4) {
    const auto* x = reinterpret_cast<const sockaddr_in*>(Storage);
    const auto* y = reinterpret_cast<const sockaddr_in*>(other.Storage);
    return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
  }
  if (family == 6) {
    const auto* x = reinterpret_cast<const sockaddr_in6*>(Storage);
    const auto* y = reinterpret_cast<const sockaddr_in6*>(other.Storage);
    return x->sin6_port == y->sin6_port &&
           std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0;
  }
  return Length == other.Length;
}

// Must use no field that operator== ignores, or equal addresses could land in different buckets.
size_t TUDPAddressHash::operator()(const TUDPAddress& address) const {
  switch (address.Family()) {
    case 4: {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(address.Storage);
      // The shift leaves the low 16 bits to the port, so distinct IPv4 address and port pairs give
      // distinct 64-bit values before hashing.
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

TUDPAddress MakeUDPAddress4(uint32_t address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  TUDPAddress out;
  out.Assign(&sa, sizeof sa);
  return out;
}

bool ResolveUDPAddress(const std::string& host, uint16_t port, TUDPAddress& out) {
  return ResolveUDPAddress(host, std::to_string(port), false, out);
}

bool ResolveUDPAddress(const std::string& host, const std::string& port, bool passive,
                       TUDPAddress& out) {
  if (!os::SocketsReady()) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  if (passive) hints.ai_flags |= AI_PASSIVE;
  // A null node together with AI_PASSIVE makes getaddrinfo return the wildcard address.
  const char* node = passive && host.empty() ? nullptr : host.c_str();
  addrinfo* list = nullptr;
  if (getaddrinfo(node, port.c_str(), &hints, &list) != 0 || list == nullptr) return false;
  const addrinfo* chosen = nullptr;
  // The first IPv4 entry ends the search; the first IPv6 entry is only held in reserve. A list of
  // IPv6, IPv6, IPv4 gives the third entry, and without the IPv4 one, the first.
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      chosen = ai;
      break;
    }
    if (chosen == nullptr && ai->ai_family == AF_INET6) chosen = ai;
  }
  // Copied before the list is freed, since chosen points into it; out stays as it was when nothing
  // was chosen.
  if (chosen != nullptr) out.Assign(chosen->ai_addr, static_cast<uint32_t>(chosen->ai_addrlen));
  freeaddrinfo(list);
  return chosen != nullptr;
}

std::vector<TUDPAddress> ResolveAllUDPAddresses(const std::string& host, const std::string& port) {
  std::vector<TUDPAddress> all;
  if (!os::SocketsReady() || host.empty()) return all;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) return all;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    TUDPAddress address;
    address.Assign(ai->ai_addr, static_cast<uint32_t>(ai->ai_addrlen));
    bool seen = false;
    // Compares with each address kept so far, which preserves the system's order.
    for (const TUDPAddress& a : all) seen = seen || a == address;
    if (!seen) all.push_back(address);
  }
  freeaddrinfo(list);
  return all;
}

}  // namespace kelvast
