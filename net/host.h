// What identifies this machine, for names that must stay the same from one run
// to the next on one host and differ between hosts.
#pragma once

#include <string>

namespace kelvast {

// The host name and, where the system has one, its machine identity, as one
// text; empty when neither is known.
std::string HostIdentity();

// This machine's IPv4 address on the route towards host and port, as numeric
// text; "0.0.0.0" when the host does not resolve or has no route. Nothing is sent.
std::string LocalIPv4Towards(const std::string& host, const std::string& port);

// True when host is an IPv6 address in numeric form (a zone after "%" allowed).
bool IsIPv6Literal(const std::string& host);
// The host's first IPv6 address as numeric text (a numeric address as it is);
// empty when it has none.
std::string ResolveIPv6(const std::string& host);

}  // namespace kelvast
