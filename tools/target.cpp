/*
 * Splits a target text into host, port and address family. ParseTarget first takes off a transport
 * prefix, then reads the rest as a bracketed address, a bare IPv6 address, or a host with an
 * optional port. On false the error text is set and the target may be partly filled, so callers
 * must not use it.
 */
#include "tools/target.h"

#include <algorithm>
#include <cstdint>

#include "net/host.h"

namespace kelvast::tools {

namespace {

// The limit of five digits keeps the value at 99999 or less, so it cannot overflow before the
// range check.
bool IsPort(const std::string& text) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

bool IsIpv6Literal(const std::string& host) {
  return IsIPv6Literal(host);
}

}  // namespace

bool ParseTarget(const std::string& text, Target& target, std::string& error) {
  target = Target();
  std::string rest = text;
  bool ipv4Only = false;
  const size_t colon = rest.find(':');
  if (colon != std::string::npos && colon > 0 && rest[0] != '[') {
    std::string prefix = rest.substr(0, colon);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A prefix that matches none of these names stays in place: in router:1161 it is the host, and
    // in a bare IPv6 address it is the first group.
    if (prefix == "udp6" || prefix == "udpv6" || prefix == "udpipv6") {
      target.Ipv6Only = true;
      rest.erase(0, colon + 1);
    } else if (prefix == "udp") {
      ipv4Only = true;
      rest.erase(0, colon + 1);
    } else if (prefix == "tcp" || prefix == "tcp6" || prefix == "unix" || prefix == "dtlsudp" ||
               prefix == "tls" || prefix == "tlstcp" || prefix == "ssh") {
      error = "transport " + prefix + ": is not supported (use udp: or udp6:): " + text;
      return false;
    }
  }
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) {
      error = "missing ']' in the target " + text;
      return false;
    }
    // From [ADDRESS]:1161 this takes ADDRESS, and the port is what follows the colon. Without a
    // port, Target's default stays.
    target.Host = rest.substr(1, close - 1);
    const std::string after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':' || !IsPort(after.substr(1))) {
        error = "not a port number (1 to 65535) after the address in " + text;
        return false;
      }
      target.Port = after.substr(1);
    }
    if (!IsIpv6Literal(target.Host)) {
      error = "not an IPv6 address in brackets: " + text;
      return false;
    }
    target.Ipv6Only = true;
  } else if (std::count(rest.begin(), rest.end(), ':') > 1) {
    // An IPv6 address without brackets: no port can follow it.
    target.Host = rest;
    if (!IsIpv6Literal(target.Host)) {
      error = "not an IPv6 address: " + text + " (write [ADDRESS]:PORT for a port)";
      return false;
    }
    target.Ipv6Only = true;
  } else {
    const size_t portColon = rest.find(':');
    // With no colon, substr takes the whole text as the host.
    target.Host = rest.substr(0, portColon);
    if (portColon != std::string::npos) {
      target.Port = rest.substr(portColon + 1);
      if (!IsPort(target.Port)) {
        error = "not a port number (1 to 65535) in the target " + text;
        return false;
      }
    }
  }
  // Reached by an empty text, by a prefix alone such as udp:, and by :161.
  if (target.Host.empty()) {
    error = "no host in the target '" + text + "'";
    return false;
  }
  // Checked last because Ipv6Only is also set by the address forms above, after the prefix was
  // read.
  if (ipv4Only && target.Ipv6Only) {
    error = "udp: is for IPv4; use udp6: for the IPv6 address in " + text;
    return false;
  }
  return true;
}

std::string ResolveIpv6(const std::string& host) {
  return ResolveIPv6(host);
}

}  // namespace kelvast::tools
