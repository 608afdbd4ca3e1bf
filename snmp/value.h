// A typed view of one variable binding: the name as arcs and the value as a
// number, octets or arcs, decoded once from the record's texts so that
// whatever shows a binding works from these and not from the codec's texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvast {

class TSNMPMib;

// An object identifier as its arcs, each 0 to 4294967295.
using OidArcs = std::vector<uint32_t>;

// Value types that only version-2c and version-3 answers carry: exceptions in
// place of a value (RFC 3416).
namespace ExceptionTag {
constexpr int NoSuchObject = 0x80;
constexpr int NoSuchInstance = 0x81;
constexpr int EndOfMibView = 0x82;
}  // namespace ExceptionTag

bool IsException(int32_t tag);

// What a value holds, by its tag.
enum class ValueKind : uint8_t {
  Integer,      // INTEGER (also BOOLEAN and ENUMERATED): Signed
  Unsigned32,   // Counter32, Gauge32, TimeTicks: Unsigned, 0 to 4294967295
  Counter64,    // Unsigned (Bytes holds the content when it exceeds 64 bits)
  OctetString,  // Bytes
  IpAddress,    // Bytes (four octets from a well-formed agent)
  ObjectId,     // Arcs
  Opaque,       // Bytes, the content of the Opaque wrapper
  Null,         // nothing
  Exception,    // noSuchObject, noSuchInstance, endOfMibView: nothing
  Other,        // any other tag: Bytes, the content octets
};

struct SnmpValue {
  int32_t Tag = 0x05;
  ValueKind Kind = ValueKind::Null;
  int64_t Signed = 0;
  uint64_t Unsigned = 0;
  std::string Bytes;
  OidArcs Arcs;
  bool Fits64 = true;  // Counter64: false when the content holds more than 64 bits
  // The content cannot be a value of its type (a nine-octet INTEGER, a
  // two-octet IpAddress, an empty OBJECT IDENTIFIER): Bytes holds the
  // content octets and no number, address or identifier was taken from them.
  bool Malformed = false;

  // The content octets of the value's BER item. Strings, addresses, opaque
  // data and unknown types give the octets that came; numbers and
  // identifiers give their minimal encoding, which is what a well-formed
  // agent sends.
  std::string Content() const;
};

struct SnmpBinding {
  OidArcs Oid;
  SnmpValue Value;
};

// Decodes a binding of a record into out (whose storage is reused).
void DecodeBinding(const TSNMPMib& mib, SnmpBinding& out);
// Decodes a value from its tag and the record's text of it.
void DecodeValue(int32_t tag, const std::string& text, SnmpValue& out);

// The arcs of an object identifier text as the record holds it. Arcs written
// as negative 32-bit numbers are read back as their unsigned bits, and the
// first two arcs are split again the X.690 way (2.100 stays 2.100), whichever
// way the text split them.
OidArcs OidArcsFromText(const std::string& text);
// The same into arcs, whose room is kept (a caller that reads many names).
void ReadOidArcs(const std::string& text, OidArcs& arcs);
// The dotted text the record encodes to exactly these arcs (arcs above
// 2147483647 as the negative number with the same 32 bits, which every
// version of the record reads back alike).
std::string OidRecordText(const OidArcs& arcs);
// Dotted decimal arcs, without a leading dot.
std::string OidDotted(const OidArcs& arcs);

// Octets as a row of hex bytes, each as "$XX " (upper case): how the window and
// the command line show a value's octets.
std::string HexRow(std::string_view octets);
// Octets as lower-case hex digits without blanks: "80001f88".
std::string HexDigits(std::string_view octets);
// The value of a hex digit (either case), -1 for any other character.
int HexDigitValue(char c);
// Hex digits, two per octet, into octets; with separators, blanks, tabs and
// colons may stand between the octets (never inside one). False for anything
// else, or an odd digit at the end.
bool HexToOctets(std::string_view text, std::string& octets, bool separators);
// The RFC 3416 name of an error status ("noSuchName"), or "error N" when it has none.
std::string ErrorStatusName(int32_t status);

}  // namespace kelvast
