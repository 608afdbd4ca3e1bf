/*
 * Turns the raw bytes of an SNMP engine ID into a description for a person. ReadEngineId takes the
 * enterprise number from the first four bytes, looks up its name and lets the top bit choose
 * between the older form and RFC 3411's, where the fifth byte says how to read the rest. Malformed
 * input gets a description too, with its bytes in hex where there are some to show. The functions
 * share no changing state.
 */
#include "tools/engineid.h"

#include <cstdio>

namespace kelvast {

namespace {

// Two hex digits a byte, so 0x80 0x1f with ':' gives "80:1f"; a zero separator runs them together.
// The unsigned loop variable keeps bytes from 0x80 up from being sign-extended.
std::string Octets(const std::string& bytes, char separator) {
  std::string out;
  char piece[4];
  for (unsigned char c : bytes) {
    if (!out.empty() && separator) out += separator;
    std::snprintf(piece, sizeof piece, "%02x", c);
    out += piece;
  }
  return out;
}

// Writes 16-bit groups without leading zeros and without the "::" short form: 0x20 0x01 gives
// "2001", 0x00 0x01 gives "1". An odd last byte would be dropped; the caller passes 16 bytes.
std::string Ipv6Text(const std::string& bytes) {
  std::string out;
  char piece[8];
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (!out.empty()) out += ':';
    std::snprintf(piece, sizeof piece, "%x",
                  static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 8 |
                      static_cast<unsigned char>(bytes[i + 1]));
    out += piece;
  }
  return out;
}

// Empty input counts as not printable, and so does text with bytes outside ASCII; both are then
// shown as hex.
bool PrintableText(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c < 0x20 || c > 0x7E) return false;
  return !bytes.empty();
}

}  // namespace

std::string EnterpriseName(uint32_t number) {
  struct Known {
    uint32_t Number;
    const char* Name;
  };
  static const Known kKnown[] = {
      {2, "IBM"},
      {9, "Cisco"},
      {11, "Hewlett-Packard"},
      {42, "Sun Microsystems"},
      {43, "3Com"},
      {171, "D-Link"},
      {193, "Ericsson"},
      {311, "Microsoft"},
      {674, "Dell"},
      {1916, "Extreme Networks"},
      {1991, "Brocade (Foundry)"},
      {2011, "Huawei"},
      {2021, "UC Davis (ucd-snmp)"},
      {2636, "Juniper Networks"},
      {3375, "F5 Networks"},
      {4526, "Netgear"},
      {6527, "Nokia (Alcatel-Lucent)"},
      {8072, "net-snmp"},
      {11863, "TP-Link"},
      {12356, "Fortinet"},
      {14179, "Cisco (Airespace)"},
      {14823, "Aruba Networks"},
      {14988, "MikroTik"},
      {20408, "pysnmp (SNMP Laboratories)"},
      {25461, "Palo Alto Networks"},
      {25506, "H3C"},
      {30065, "Arista Networks"},
      {41112, "Ubiquiti Networks"},
  };
  for (const Known& k : kKnown)
    if (k.Number == number) return k.Name;
  return {};
}

EngineIdReading ReadEngineId(const std::string& id) {
  EngineIdReading r;
  // Recorded apart from the reading: an ID of 40 bytes is marked invalid but still described.
  r.ValidLength = id.size() >= 5 && id.size() <= 32;
  if (id.size() < 4) {
    r.Description = id.empty() ? "empty" : "too short to read (" + Octets(id, ' ') + ")";
    return r;
  }
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(id[i]); };
  r.Rfc3411 = (byte(0) & 0x80) != 0;
  // The top bit marks the format and is masked out of the number: 80 00 1f 88 gives 0x1f88, which
  // is 8072.
  r.Enterprise = static_cast<uint32_t>(byte(0) & 0x7F) << 24 |
                 static_cast<uint32_t>(byte(1)) << 16 | static_cast<uint32_t>(byte(2)) << 8 |
                 byte(3);
  r.EnterpriseName = EnterpriseName(r.Enterprise);
  if (!r.Rfc3411) {
    // ASCII text has the top bit clear and so lands here. Its first four letters are no enterprise
    // number, so the one computed above is cleared again.
    if (PrintableText(id)) {
      r.Enterprise = 0;
      r.EnterpriseName.clear();
      r.Description = "plain text \"" + id + "\" (not in RFC 3411's format)";
      return r;
    }
    r.Description = "the older form of RFC 1910 (enterprise, then " +
                    std::to_string(id.size() - 4) +
                    " octets of its own: " + Octets(id.substr(4), ' ') + ")";
    return r;
  }
  // Four bytes hold the enterprise but no format; this must come before byte(4) and substr(5).
  // With exactly five bytes the rest is simply empty.
  if (id.size() < 5) {
    r.Description = "cut short after the enterprise";
    return r;
  }
  r.Format = byte(4);
  const std::string rest = id.substr(5);
  switch (r.Format) {
    // The length is checked before bytes 5 to 8 are read.
    case 1:
      r.Description = rest.size() == 4
                          ? "IPv4 address " + std::to_string(byte(5)) + "." +
                                std::to_string(byte(6)) + "." + std::to_string(byte(7)) + "." +
                                std::to_string(byte(8))
                          : "IPv4 address of a wrong length (" + Octets(rest, ' ') + ")";
      break;
    case 2:
      r.Description = rest.size() == 16
                          ? "IPv6 address " + Ipv6Text(rest)
                          : "IPv6 address of a wrong length (" + Octets(rest, ' ') + ")";
      break;
    case 3:
      r.Description = rest.size() == 6
                          ? "MAC address " + Octets(rest, ':')
                          : "MAC address of a wrong length (" + Octets(rest, ' ') + ")";
      break;
    case 4:
      r.Description = PrintableText(rest)
                          ? "text \"" + rest + "\""
                          : "text that is not printable (" + Octets(rest, ' ') + ")";
      break;
    case 5:
      r.Description = "octets " + Octets(rest, ' ');
      break;
    default:
      // Formats 0 and 6 to 127 end here; from 128 up the meaning belongs to the enterprise, so 128
      // is read as net-snmp's form only under 8072.
      if (r.Format < 128) {
        r.Description =
            "a reserved format " + std::to_string(r.Format) + " (" + Octets(rest, ' ') + ")";
      } else if (r.Enterprise == 8072 && r.Format == 128) {
        r.Description =
            "net-snmp's random form (chosen at the agent's first start and kept in its "
            "persistent state): " +
            Octets(rest, ' ');
      } else {
        r.Description =
            "the enterprise's own format " + std::to_string(r.Format) + ": " + Octets(rest, ' ');
      }
      break;
  }
  return r;
}

}  // namespace kelvast
