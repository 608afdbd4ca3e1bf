// How bindings are shown: the one place that turns a typed binding into text
// ("OID = TYPE: value" and net-snmp's -O variations), a hex row, or JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "snmp/value.h"

namespace kelvast {
class TSNMPMib;
}  // namespace kelvast

namespace kelvast::mib {
struct MibObject;
}  // namespace kelvast::mib

namespace kelvast::tools {

// The output choices: net-snmp's -O letters and our own --json and --hex.
struct OutputStyle {
  bool Quick = false;         // q: no type labels, a blank between name and value
  bool QuickEquals = false;   // Q: no type labels, " = " between name and value
  bool ValueOnly = false;     // v: the value alone
  bool HexStrings = false;    // x: every OCTET STRING as Hex-STRING
  bool AsciiStrings = false;  // a: every OCTET STRING as text
  bool RawTicks = false;      // t: TimeTicks as a bare number
  // How identifiers are named: 'n' numeric, 'f' full names, 's' last name,
  // 'S' module and last name; 0 when not chosen. Without names, every form
  // is numeric.
  char OidForm = 0;
  bool NoUnits = false;       // U: no units after values
  bool NumericEnums = false;  // e: enumerations as numbers
  bool NumericIndex = false;  // b: index suffixes as numbers
  bool Json = false;          // --json: one JSON array of bindings
  bool HexRow = false;        // --hex: the value's octets as a row after each line
  // Line breaks and tabs inside a quoted string as \n, \r, \t, \v, \f, so
  // that no value can start a line of its own (listen, whose lines a sender
  // chooses; net-snmp's tools print them as they are).
  bool EscapeBreaks = false;
};

// Applies the letters of -O (as in "-Oqv"); false with the reason in error
// for a letter it does not know.
bool ApplyOutputLetters(const std::string& letters, OutputStyle& style, std::string& error);

// The label of a value's type as a line shows it: STRING, Hex-STRING,
// INTEGER, Counter32, Gauge32, Timeticks, IpAddress, OID, Counter64, Opaque,
// OPAQUE (opaque data that is no number), NULL, noSuchObject, noSuchInstance,
// endOfMibView, or Tag-0xNN for a type without a name.
std::string TypeLabel(const SnmpValue& value, const OutputStyle& style);

// What follows the name in a line: "STRING: \"abc\"", "Timeticks: (5) 0:00:00.05",
// "No Such Object available on this agent at this OID", ... as the style asks.
// A malformed value shows its type and "malformed, N octets: 01 02 ..." (its
// content octets), never a number.
// With a definition (ValueDefinition), enumeration labels, display hints
// and units as it says.
std::string ValueText(const SnmpValue& value, const OutputStyle& style,
                      const mib::MibObject* definition = nullptr);
// The same text added to the end of out: a line is built in one string.
void AppendValueText(std::string& out, const SnmpValue& value, const OutputStyle& style,
                     const mib::MibObject* definition = nullptr);

// One binding as its text line(s), without the final line break: "OID = VALUE",
// "OID VALUE" (q) or "VALUE" (v). A long Hex-STRING spans several lines.
std::string BindingLine(const SnmpBinding& binding, const OutputStyle& style);
void AppendBindingLine(std::string& out, const SnmpBinding& binding, const OutputStyle& style);

// {"oid": "1.3.6.1.2.1.1.1.0", "type": "STRING", "value": "abc", "hex": "$61 $62 $63 "}:
// numbers as JSON numbers (Counter64 as a string; an Opaque float that is NaN
// or infinite, which JSON has no number for, as the string "nan", "inf" or
// "-inf"), the value's content octets in hex. A malformed value (see
// SnmpValue::Malformed) has "value": null and "malformed": true.
std::string BindingJson(const SnmpBinding& binding);

// The name of a PDU type ("GetRequest", "Response"), or "PDU type 0xNN".
std::string PduTypeName(int32_t type);

// The RFC 3416 name of an error status ("noSuchName"), or "error N" when it has none.
using kelvast::ErrorStatusName;

// The hex row as the window shows it: "$41 $42 " ("$", two upper-case digits and
// a space for each byte).
// A JSON string literal of a byte string (bytes outside printable ASCII as \u00XX).
std::string JsonString(const std::string& text);

// Writes bindings as they come, in the chosen form: text lines (with the hex
// row after each one when asked) or one JSON array. Finish closes the array;
// it must be called once, also after an error, so that the output stays
// well-formed. Output is collected and written in large pieces.
class BindingPrinter {
 public:
  BindingPrinter(std::ostream& out, const OutputStyle& style) : FOut(out), FStyle(style) {}
  ~BindingPrinter();
  BindingPrinter(const BindingPrinter&) = delete;
  BindingPrinter& operator=(const BindingPrinter&) = delete;

  // Decodes the binding once and prints it.
  void Print(const TSNMPMib& mib);
  void Print(const SnmpBinding& binding);
  // Writes what is collected to the stream.
  void Flush();
  void Finish();
  int Count() const { return FCount; }

 private:
  std::ostream& FOut;
  const OutputStyle& FStyle;
  std::string FPending;
  SnmpBinding FWork;
  int FCount = 0;
  bool FFinished = false;
};

}  // namespace kelvast::tools
