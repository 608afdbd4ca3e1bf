// How bindings, values and error codes are shown: one line per binding
// ("OID = TYPE: value"), an optional hex row, or one JSON array.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace kelvast {
class TSNMPMib;
}  // namespace kelvast

namespace kelvast::cli {

// Value types that only version-2c and version-3 answers carry: exceptions in
// place of a value.
namespace ExceptionTag {
constexpr int NoSuchObject = 0x80;
constexpr int NoSuchInstance = 0x81;
constexpr int EndOfMibView = 0x82;
}  // namespace ExceptionTag

// The name shown for a value type: INTEGER, STRING, OID, IpAddress, Counter32,
// Gauge32, Timeticks, Opaque, Counter64, NULL, noSuchObject, noSuchInstance,
// endOfMibView, ...; "Tag-0xNN" for a type without a name.
std::string TypeName(int32_t tag);
bool IsException(int32_t tag);

// The RFC 3416 name of an error status ("noSuchName"), or "error N" when it has none.
std::string ErrorStatusName(int32_t status);

// The hex row as the window shows it: "$41 $42 " ("$", two upper-case digits and
// a space for each byte).
std::string HexRow(const std::string& bytes);

// Upper-case hex octets separated by single spaces: "41 42".
std::string HexOctets(const std::string& bytes);

// True when every byte is printable ASCII (0x20 to 0x7E).
bool IsPrintable(const std::string& bytes);

// One binding ready to show.
struct ShownValue {
  std::string Oid;   // dotted, arcs unsigned
  std::string Type;  // TypeName
  // The value as text: decimal for numbers (counters unsigned), dotted for OIDs
  // and addresses, the characters of a printable string, the hex octets of any
  // other string and of opaque data; empty for NULL and the exceptions.
  std::string Value;
  bool Quoted = false;  // a printable string: shown in double quotes on a line
  std::string Hex;      // HexRow of the value's bytes as the codec gave them
};

ShownValue ShowBinding(const TSNMPMib& mib);

// "OID = TYPE: value", with the value of a printable string in double quotes
// (a quote or backslash inside gets a backslash before it); "OID = TYPE" when
// there is no value (NULL and the exceptions).
std::string BindingLine(const ShownValue& v);

// A JSON string literal of an ASCII text.
std::string JsonString(const std::string& text);

// {"oid": ..., "type": ..., "value": ..., "hex": ...}
std::string BindingJson(const ShownValue& v);

// Writes bindings as they come, in the chosen form: text lines (with the hex
// row after each one when hex is on) or one JSON array. Finish closes the
// array; it must be called once, also after an error, so the output stays
// well-formed.
class BindingPrinter {
 public:
  BindingPrinter(std::ostream& out, bool json, bool hex) : FOut(out), FJson(json), FHex(hex) {}
  void Print(const TSNMPMib& mib);
  void Finish();
  int Count() const { return FCount; }

 private:
  std::ostream& FOut;
  bool FJson;
  bool FHex;
  int FCount = 0;
  bool FFinished = false;
};

}  // namespace kelvast::cli
