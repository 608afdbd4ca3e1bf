// The agent as net-snmp's tools name it: [udp:|udp6:]HOST[:PORT], with IPv6
// addresses in brackets when a port follows ("udp6:[::1]:1161", "[fe80::1]").
#pragma once

#include <string>

namespace kelvast::tools {

struct Target {
  std::string Host;  // a name, an IPv4 address, or an IPv6 address without brackets
  std::string Port;  // decimal text; empty when the text gives none
  bool Ipv6Only = false;
};

// Reads a target; false with the reason in error.
bool ParseTarget(const std::string& text, Target& target, std::string& error);

// The numeric IPv6 address of a host name (or the address itself); empty when
// it has none.
std::string ResolveIpv6(const std::string& host);

}  // namespace kelvast::tools
