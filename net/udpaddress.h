// The one address type of the library's sockets: an IPv4 or IPv6 address and
// port, held as the system's socket address so that this header needs no
// system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvast {

struct TUDPAddress {
  // Room for an IPv6 socket address, the larger of the two (28 octets on
  // every system): the requester keeps one per request in flight and copies
  // it with each, so it is no larger than that.
  alignas(8) unsigned char Storage[28] = {};
  uint32_t Length = 0;  // 0: no address

  // 4, 6, or 0 when empty.
  int Family() const;
  uint16_t Port() const;
  void SetPort(uint16_t port);
  // The address as numeric text without the port ("127.0.0.1", "fe80::1%eth0");
  // empty when there is none.
  std::string Text() const;
  // The address's octets in network order (4 for IPv4, 16 for IPv6), without
  // the port; empty when there is none.
  std::string Octets() const;
  // Same family, address and port; two empty addresses are equal.
  bool operator==(const TUDPAddress& other) const;
  // Copies a system socket address of length bytes (cut to the room there is).
  void Assign(const void* address, uint32_t length);
};

// An IPv4 address (host byte order) and port.
TUDPAddress MakeUDPAddress4(uint32_t address, uint16_t port);
// Resolves a host name or numeric address and a port to one datagram address,
// IPv4 preferred over IPv6; for binding when passive (an empty host is then
// every local address). False when it does not resolve. Every socket of the
// library resolves through this one function.
bool ResolveUDPAddress(const std::string& host, const std::string& port, bool passive,
                       TUDPAddress& out);
bool ResolveUDPAddress(const std::string& host, uint16_t port, TUDPAddress& out);
// Every datagram address a host name or numeric address resolves to, IPv4 and
// IPv6, each once, in the order the system gives them; empty when it does not
// resolve.
std::vector<TUDPAddress> ResolveAllUDPAddresses(const std::string& host, const std::string& port);

// A hash of the address and port, for hash tables.
struct TUDPAddressHash {
  size_t operator()(const TUDPAddress& address) const;
};

}  // namespace kelvast
