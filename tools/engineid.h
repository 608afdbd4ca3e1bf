// What an SNMP engine ID says about the engine that made it (RFC 3411's
// SnmpEngineID): the enterprise, and the form of the rest (an address, a MAC,
// text, octets, or an enterprise's own form such as net-snmp's random one).
#pragma once

#include <cstdint>
#include <string>

namespace kelvast {

struct EngineIdReading {
  // False when the ID is not of RFC 3411's length (5 to 32 octets).
  bool ValidLength = false;
  // True for the format of RFC 3411 (first bit set): enterprise and format
  // octet; false for the older form (12 octets, enterprise then anything).
  bool Rfc3411 = false;
  uint32_t Enterprise = 0;
  std::string EnterpriseName;  // empty when not known here
  int Format = -1;             // the format octet (RFC 3411 form only)
  // The format in words and what the rest holds ("IPv4 address 192.0.2.1",
  // "MAC address 00:50:56:8a:0b:0c", "text \"router1\"", "net-snmp's random
  // form", "octets 01 02 03").
  std::string Description;
};

// Reads an engine ID (octets).
EngineIdReading ReadEngineId(const std::string& id);

// The name of an IANA enterprise number among the makers of SNMP agents that
// are met most, or an empty text.
std::string EnterpriseName(uint32_t number);

}  // namespace kelvast
