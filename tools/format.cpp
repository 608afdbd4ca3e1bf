/*
 * Builds the text and JSON forms of decoded SNMP bindings and writes them out in batches. For
 * text, AppendBindingLine looks up the object's definition, writes identifier and separator, and
 * lets AppendValueText add the value; that tries DefinedValueText first and falls back to a plain
 * form chosen by the value's kind. BindingJson takes its own path with a fixed default style and
 * no definition. BindingPrinter collects either form in one pending string, sends it to the stream
 * when it grows large or on Flush, and needs Finish to close a JSON array.
 */
#include "tools/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mib/mib.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "tools/names.h"
#include "tools/oid.h"

namespace kelvast::tools {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// A byte that a text line can show as it is: printable ASCII or white space.
bool IsTextByte(unsigned char c) {
  // The second range is tab, line feed, vertical tab, form feed and carriage return. Octets from
  // 0x80 up fail, so a string with UTF-8 accents counts as binary.
  return (c >= 0x20 && c <= 0x7E) || (c >= 0x09 && c <= 0x0D);
}

// One octet outside the text range makes the whole string binary, a trailing zero octet included.
// An empty string counts as text.
bool IsText(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (!IsTextByte(c)) return false;
  return true;
}

// Upper-case hex octets, each followed by a blank, with a line break after
// every sixteenth when broken is true (as net-snmp shows a Hex-STRING).
void AppendHexOctets(std::string& out, const std::string& bytes, bool broken) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The break is written before octet 17, 33 and so on, not after octet 16, so a string of
    // exactly 16 octets ends without an empty line.
    if (broken && i > 0 && i % 16 == 0) out += '\n';
    // Where char is signed, an octet such as 0x9F would be negative, and the shift below would
    // index before the digit table.
    const auto c = static_cast<unsigned char>(bytes[i]);
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
    out += ' ';
  }
}

// The octets joined by single blanks, without line breaks: "41 42".
std::string HexOctets(const std::string& bytes) {
  std::string out;
  AppendHexOctets(out, bytes, false);
  // Drops the blank after the last octet; with no octets there is nothing to drop, and pop_back on
  // an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// A string in double quotes with a backslash before each quote and backslash;
// with ascii, bytes a text line cannot show become dots; with escapeBreaks,
// line breaks and tabs become \n, \r, \t, \v, \f.
void AppendQuoted(std::string& out, const std::string& bytes, bool ascii, bool escapeBreaks) {
  // The two arrays run in parallel: the position of a character in kBreaks is the position of its
  // letter in kLetters, so both must be changed together.
  static constexpr char kBreaks[] = "\n\r\t\v\f";
  static constexpr char kLetters[] = "nrtvf";
  out.reserve(out.size() + bytes.size() + 2);
  out += '"';
  // Most strings need nothing escaped: found with two quick searches, copied whole.
  if (!ascii && !escapeBreaks && std::memchr(bytes.data(), '"', bytes.size()) == nullptr &&
      std::memchr(bytes.data(), '\\', bytes.size()) == nullptr) {
    out += bytes;
    out += '"';
    return;
  }
  // Octets shown as they are go in runs; only the others are written one by one.
  size_t run = 0;
  // The octets from run up to i are waiting to be copied. For a"b the quote at i = 1 first copies
  // the a, then writes \" and sets run to 2; the append after the loop copies the b.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool escaped = c == '"' || c == '\\';
    // The test for zero matters because strchr also finds the terminator: a zero octet would match
    // at position 5, past the last letter. Where char is signed, octets from 0x80 up reach strchr
    // too, but match nothing.
    const char* brk = escapeBreaks && c != 0 && c < ' ' ? std::strchr(kBreaks, c) : nullptr;
    // White space passes IsTextByte, so line breaks and tabs never become dots: they stay as they
    // are or, with escapeBreaks, become letters.
    const bool dot = ascii && !IsTextByte(static_cast<unsigned char>(c));
    if (!escaped && brk == nullptr && !dot) continue;
    out.append(bytes, run, i - run);
    run = i + 1;
    if (escaped) {
      out += '\\';
      out += c;
    } else if (brk != nullptr) {
      out += '\\';
      out += kLetters[brk - kBreaks];
    } else {
      out += '.';
    }
  }
  // When the last octet was itself replaced, run equals the size and this adds nothing.
  out.append(bytes, run, std::string::npos);
  out += '"';
}

// An Opaque that wraps a float or a double (the opaque special types:
// 9F 78 04 and four octets, 9F 79 08 and eight); false for other data.
bool OpaqueNumber(const std::string& b, double& value) {
  // Both the total length and the three header octets must match, so trailing octets make the data
  // plain opaque. As an example, 9F 78 04 3F 80 00 00 gives the bits 0x3F800000, which is 1.0.
  if (b.size() == 7 && b.compare(0, 3, "\x9F\x78\x04", 3) == 0) {
    uint32_t bits = 0;
    // Shifting the octets in, highest first, gives the same number on hosts of either byte order;
    // the memcpy then reads those bits as floating point without breaking aliasing rules.
    for (size_t i = 3; i < 7; ++i) bits = (bits << 8) | static_cast<unsigned char>(b[i]);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    value = f;
    return true;
  }
  if (b.size() == 11 && b.compare(0, 3, "\x9F\x79\x08", 3) == 0) {
    uint64_t bits = 0;
    for (size_t i = 3; i < 11; ++i) bits = (bits << 8) | static_cast<unsigned char>(b[i]);
    std::memcpy(&value, &bits, sizeof value);
    return true;
  }
  return false;
}

// A value whose content cannot be of its type: "malformed, 9 octets: 01 00 ...".
std::string MalformedText(const std::string& bytes) {
  if (bytes.empty()) return "malformed, no octets";
  return "malformed, " + std::to_string(bytes.size()) +
         (bytes.size() == 1 ? " octet: " : " octets: ") + HexOctets(bytes);
}

std::string FixedText(double value) {
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, so the text is not cut.
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// TimeTicks as net-snmp writes them: "2 days, 3:04:05.06" (no days part under
// one day), or "2:3:04:05.06" in the quick form.
std::string TicksText(uint64_t ticks, bool quick) {
  // Ticks are hundredths of a second, 8640000 to a day. For 18384506: 2 days leave 1104506, 3
  // hours leave 24506, 4 minutes leave 506, which is 5.06 seconds, shown as "2 days, 3:04:05.06".
  const uint64_t days = ticks / 8640000;
  const unsigned hours = static_cast<unsigned>(ticks / 360000 % 24);
  const unsigned minutes = static_cast<unsigned>(ticks / 6000 % 60);
  const unsigned seconds = static_cast<unsigned>(ticks / 100 % 60);
  const unsigned hundredths = static_cast<unsigned>(ticks % 100);
  char text[64];
  if (quick)
    std::snprintf(text, sizeof text, "%llu:%u:%02u:%02u.%02u",
                  static_cast<unsigned long long>(days), hours, minutes, seconds, hundredths);
  else if (days == 0)
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", hours, minutes, seconds, hundredths);
  else
    std::snprintf(text, sizeof text, "%llu %s, %u:%02u:%02u.%02u",
                  static_cast<unsigned long long>(days), days == 1 ? "day" : "days", hours, minutes,
                  seconds, hundredths);
  return text;
}

// Takes any number of octets; it does not check for four, so AppendValueText turns malformed
// values away before it gets here.
std::string DottedOctets(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

std::string UnnamedTag(int32_t tag) {
  char text[16];
  // Masking to the low octet keeps the text at two hex digits, also for a negative tag.
  std::snprintf(text, sizeof text, "Tag-0x%02X", static_cast<unsigned>(tag) & 0xFFu);
  return text;
}

// Whether an OCTET STRING shows as hex under this style.
bool ShowsAsHex(const SnmpValue& v, const OutputStyle& style) {
  // The text choice is tested first, so it wins should a caller set both flags; ApplyOutputLetters
  // leaves only one of them set.
  if (style.AsciiStrings) return false;
  return style.HexStrings || !IsText(v.Bytes);
}

// The type label of the values a definition reformats.
const char* TypeLabelOf(const SnmpValue& v) {
  // The kind Unsigned32 also covers TimeTicks, which would get Gauge32 here; DefinedValueText
  // returns before it uses the label for those.
  switch (v.Kind) {
    case ValueKind::Integer:
      return "INTEGER";
    case ValueKind::Unsigned32:
      return v.Tag == BerTag::Counter32 ? "Counter32" : "Gauge32";
    case ValueKind::Counter64:
      return "Counter64";
    default:
      return "STRING";
  }
}

// What a definition adds to a value: an enumeration label, a display hint,
// units. False when it adds nothing and the plain form stands.
bool DefinedValueText(const SnmpValue& v, const OutputStyle& style, const mib::MibObject& d,
                      std::string& out) {
  // Leaves the value to AppendValueText, which shows the octets; the number fields of a malformed
  // value must not be formatted. Whenever this method returns false, out is untouched.
  if (v.Malformed) return false;
  const std::string label = style.Quick ? std::string() : std::string(TypeLabelOf(v)) + ": ";
  std::string units;
  if (!style.NoUnits && !d.Units.empty()) {
    units = " ";
    units.append(d.Units);
  }
  std::string text;
  switch (v.Kind) {
    case ValueKind::Integer: {
      // BOOLEAN and ENUMERATED values share this kind but keep their plain form, since the label
      // prepared above would call them INTEGER.
      if (v.Tag != BerTag::Integer) return false;
      // A label takes precedence over hint and units: 1 named up shows as "INTEGER: up(1)", or
      // just "up" in the quick forms. A number without a label goes on to the hint below.
      if (!d.Enums.empty() && !style.NumericEnums) {
        const std::string_view name = mib::EnumLabel(d.Enums, v.Signed);
        if (!name.empty()) {
          out = label;
          out.append(name);
          if (!style.Quick) {
            out += '(';
            out += std::to_string(v.Signed);
            out += ')';
          }
          return true;
        }
      }
      // Without a usable hint the number is written here only to carry its units; with no units
      // either, the plain form says the same.
      if (d.Hint.empty() || !mib::ApplyIntegerHint(d.Hint, v.Signed, text)) {
        if (units.empty()) return false;
        text = std::to_string(v.Signed);
      }
      break;
    }
    case ValueKind::Unsigned32:
      // TimeTicks have a form of their own in AppendValueText, which hints and units do not
      // change.
      if (v.Tag == BerTag::TimeTicks) return false;
      // The cast widens to 64 bits, so a value above 2147483647 reaches the hint as a positive
      // number.
      if (d.Hint.empty() ||
          !mib::ApplyIntegerHint(d.Hint, static_cast<int64_t>(v.Unsigned), text)) {
        if (units.empty()) return false;
        text = std::to_string(v.Unsigned);
      }
      break;
    case ValueKind::Counter64:
      // Only units matter for this kind; a hint is not consulted. A counter too large for 64 bits
      // has no number to print, so the plain form shows its octets.
      if (units.empty() || !v.Fits64) return false;
      text = std::to_string(v.Unsigned);
      break;
    case ValueKind::OctetString:
      // An explicit choice of hex or text overrides the definition's hint. Without a hint the
      // plain form stands, units or not.
      if (style.HexStrings || style.AsciiStrings || d.Hint.empty()) return false;
      if (!mib::ApplyOctetHint(d.Hint, v.Bytes, text)) return false;
      if (style.EscapeBreaks) {
        // Where a sender chooses the lines, its text is quoted as a plain string is.
        std::string quoted;
        AppendQuoted(quoted, text, false, true);
        text = std::move(quoted);
      }
      break;
    default:
      return false;
  }
  out = label;
  out += text;
  out += units;
  return true;
}

}  // namespace

bool ApplyOutputLetters(const std::string& letters, OutputStyle& style, std::string& error) {
  if (letters.empty()) {
    error = "option -O needs output letters (such as -On or -Oqv)";
    return false;
  }
  // Letters apply from left to right, so of rival ones the last wins: "xa" ends as text, "nS" with
  // module names. An unknown letter stops the loop, but the letters before it have already changed
  // style.
  for (char c : letters) {
    switch (c) {
      case 'q':
        style.Quick = true;
        break;
      case 'Q':
        // Sets Quick as well, because the value code tests Quick alone to leave labels out;
        // QuickEquals changes only the separator in AppendBindingLine.
        style.Quick = true;
        style.QuickEquals = true;
        break;
      case 'v':
        style.ValueOnly = true;
        break;
      case 'x':
        style.HexStrings = true;
        style.AsciiStrings = false;
        break;
      case 'a':
        style.AsciiStrings = true;
        style.HexStrings = false;
        break;
      case 't':
        style.RawTicks = true;
        break;
      case 'n':
      case 'f':
      case 's':
      case 'S':
        style.OidForm = c;
        break;
      case 'U':
        style.NoUnits = true;
        break;
      case 'e':
        style.NumericEnums = true;
        break;
      case 'b':
        style.NumericIndex = true;
        break;
      default:
        error =
            std::string("unknown output letter '") + c + "' in -O (use n f s S q Q v x a t U e b)";
        return false;
    }
  }
  return true;
}

// Goes by the tag, not the kind, so a malformed value still gets the label of the type it claimed.
// For strings and opaque data the octets decide as well.
std::string TypeLabel(const SnmpValue& v, const OutputStyle& style) {
  switch (v.Tag) {
    case 0x01:
      return "BOOLEAN";
    case BerTag::Integer:
      return "INTEGER";
    case 0x0A:
      return "ENUMERATED";
    case BerTag::OctetString:
      return ShowsAsHex(v, style) ? "Hex-STRING" : "STRING";
    case BerTag::Null:
      return "NULL";
    case BerTag::ObjectId:
      return "OID";
    case BerTag::IpAddress:
      return "IpAddress";
    case BerTag::Counter32:
      return "Counter32";
    case BerTag::Gauge32:
      return "Gauge32";
    case BerTag::TimeTicks:
      return "Timeticks";
    case BerTag::Opaque: {
      double number;
      // The spelling tells the two apart: "Opaque" when the octets wrap a float or double,
      // "OPAQUE" for other data. The number itself is not used.
      return OpaqueNumber(v.Bytes, number) ? "Opaque" : "OPAQUE";
    }
    case BerTag::Counter64:
      return "Counter64";
    case ExceptionTag::NoSuchObject:
      return "noSuchObject";
    case ExceptionTag::NoSuchInstance:
      return "noSuchInstance";
    case ExceptionTag::EndOfMibView:
      return "endOfMibView";
    default:
      return UnnamedTag(v.Tag);
  }
}

std::string ValueText(const SnmpValue& v, const OutputStyle& style,
                      const mib::MibObject* definition) {
  std::string out;
  AppendValueText(out, v, style, definition);
  return out;
}

void AppendValueText(std::string& out, const SnmpValue& v, const OutputStyle& style,
                     const mib::MibObject* definition) {
  // The definition gets the first say; when it adds nothing, the plain form below is written as if
  // there were none.
  if (definition != nullptr) {
    std::string shown;
    if (DefinedValueText(v, style, *definition, shown)) {
      out += shown;
      return;
    }
  }
  const bool quick = style.Quick;
  // "LABEL: " unless the quick forms leave the labels out.
  auto label = [&](const char* name) {
    if (!quick) {
      out += name;
      out += ": ";
    }
  };
  // Twenty digits, or a sign and nineteen, are the longest 64-bit numbers, so to_chars always has
  // room. It writes no terminator, hence the append by end pointer.
  char digits[24];
  auto number = [&](auto n) {
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  };
  // Must come before the switch, whose cases read the number, arcs and octets as those of a valid
  // value.
  if (v.Malformed) {
    // No number, address or identifier: what came, said to be wrong.
    label(TypeLabel(v, style).c_str());
    out += MalformedText(v.Bytes);
    return;
  }
  switch (v.Kind) {
    case ValueKind::Integer:
      label(v.Tag == BerTag::Integer ? "INTEGER" : v.Tag == 0x01 ? "BOOLEAN" : "ENUMERATED");
      number(v.Signed);
      return;
    case ValueKind::Unsigned32:
      if (v.Tag == BerTag::TimeTicks) {
        // Raw ticks carry no label, even outside the quick forms. For 5 ticks the three forms are
        // "5", "0:0:00:00.05" and "Timeticks: (5) 0:00:00.05".
        if (style.RawTicks) {
          number(v.Unsigned);
        } else if (quick) {
          out += TicksText(v.Unsigned, true);
        } else {
          out += "Timeticks: (";
          number(v.Unsigned);
          out += ") ";
          out += TicksText(v.Unsigned, false);
        }
        return;
      }
      label(v.Tag == BerTag::Counter32 ? "Counter32" : "Gauge32");
      number(v.Unsigned);
      return;
    case ValueKind::Counter64:
      label("Counter64");
      if (v.Fits64)
        number(v.Unsigned);
      else
        out += HexOctets(v.Bytes);
      return;
    case ValueKind::OctetString:
      // An empty string has neither label nor content, in every form.
      if (v.Bytes.empty()) {
        out += "\"\"";
        return;
      }
      // Quotes take the place of the label in the quick form, since the octets may run over
      // several lines. Each octet keeps its trailing blank, so the closing quote follows a blank.
      if (ShowsAsHex(v, style)) {
        if (quick) {
          out += '"';
          AppendHexOctets(out, v.Bytes, true);
          out += '"';
        } else {
          out += "Hex-STRING: ";
          AppendHexOctets(out, v.Bytes, true);
        }
        return;
      }
      label("STRING");
      AppendQuoted(out, v.Bytes, style.AsciiStrings, style.EscapeBreaks);
      return;
    case ValueKind::IpAddress:
      label("IpAddress");
      out += DottedOctets(v.Bytes);
      return;
    case ValueKind::ObjectId:
      label("OID");
      AppendOid(out, v.Arcs, style);
      return;
    case ValueKind::Opaque: {
      double opaque;
      // A wrapped double gets the label "Float" too, and both are shown with six decimals.
      if (OpaqueNumber(v.Bytes, opaque)) {
        if (!quick) out += "Opaque: Float: ";
        out += FixedText(opaque);
        return;
      }
      label("OPAQUE");
      AppendHexOctets(out, v.Bytes, true);
      return;
    }
    case ValueKind::Null:
      out += "NULL";
      return;
    case ValueKind::Exception:
      // Exceptions are sentences without a label in every style. Any tag other than the first two
      // gets the end-of-view text.
      if (v.Tag == ExceptionTag::NoSuchObject)
        out += "No Such Object available on this agent at this OID";
      else if (v.Tag == ExceptionTag::NoSuchInstance)
        out += "No Such Instance currently exists at this OID";
      else
        out += "No more variables left in this MIB View (It is past the end of the MIB tree)";
      return;
    case ValueKind::Other:
      label(UnnamedTag(v.Tag).c_str());
      out += HexOctets(v.Bytes);
      return;
  }
}

std::string BindingLine(const SnmpBinding& b, const OutputStyle& style) {
  std::string line;
  AppendBindingLine(line, b, style);
  return line;
}

void AppendBindingLine(std::string& out, const SnmpBinding& b, const OutputStyle& style) {
  // Looked up by the binding's own identifier; null when names are off or no scalar or column
  // fits, which leaves the plain value form.
  const mib::MibObject* definition = ValueDefinition(b.Oid);
  if (!style.ValueOnly) {
    AppendOid(out, b.Oid, style);
    out += style.Quick && !style.QuickEquals ? " " : " = ";
  }
  AppendValueText(out, b.Value, style, definition);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  char piece[8];
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      std::snprintf(piece, sizeof piece, "\\u%04X", c);
      out += piece;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string BindingJson(const SnmpBinding& b) {
  // JSON keeps its shape whatever -O letters were given, because types and values are judged by
  // this default style.
  static const OutputStyle kPlain;
  const SnmpValue& v = b.Value;
  std::string value;
  // A malformed value takes the Null branch, so its number fields are not read; the type label and
  // the hex row below still come from the value itself.
  switch (v.Malformed ? ValueKind::Null : v.Kind) {
    case ValueKind::Integer:
      value = std::to_string(v.Signed);
      break;
    case ValueKind::Unsigned32:
      value = std::to_string(v.Unsigned);
      break;
    case ValueKind::Counter64:
      // As a string: 64-bit numbers lose digits in many JSON readers.
      value = JsonString(v.Fits64 ? std::to_string(v.Unsigned) : HexOctets(v.Bytes));
      break;
    case ValueKind::OctetString:
      // Type and value agree because both ask ShowsAsHex with the same style: "Hex-STRING" goes
      // with hex digits, "STRING" with the text.
      value = JsonString(ShowsAsHex(v, kPlain) ? HexOctets(v.Bytes) : v.Bytes);
      break;
    case ValueKind::IpAddress:
      value = JsonString(DottedOctets(v.Bytes));
      break;
    case ValueKind::ObjectId:
      value = JsonString(OidDotted(v.Arcs));
      break;
    case ValueKind::Opaque: {
      double number;
      if (!OpaqueNumber(v.Bytes, number))
        value = JsonString(HexOctets(v.Bytes));
      else if (std::isfinite(number))
        value = FixedText(number);
      else  // JSON has no NaN or infinity: the text form, as a string
        value = JsonString(FixedText(number));
      break;
    }
    case ValueKind::Null:
    case ValueKind::Exception:
      value = "null";
      break;
    case ValueKind::Other:
      value = JsonString(HexOctets(v.Bytes));
      break;
  }
  std::string name;
  // The name member is present only when names are shown, and has the module form whatever OidForm
  // says.
  if (NamesShown()) {
    name = ", \"name\": ";
    name += JsonString(NamedOid(b.Oid, 'S', false));
  }
  return "{\"oid\": " + JsonString(OidDotted(b.Oid)) + name +
         ", \"type\": " + JsonString(TypeLabel(v, kPlain)) + ", \"value\": " + value +
         (v.Malformed ? ", \"malformed\": true" : "") +
         ", \"hex\": " + JsonString(HexRow(v.Content())) + "}";
}

std::string PduTypeName(int32_t type) {
  switch (type) {
    case PduType::GetRequest:
      return "GetRequest";
    case PduType::GetNextRequest:
      return "GetNextRequest";
    case PduType::GetResponse:
      return "Response";
    case PduType::SetRequest:
      return "SetRequest";
    case PduType::GetBulkRequest:
      return "GetBulkRequest";
    case PduType::Report:
      return "Report";
    default: {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(type) & 0xFFu);
      return std::string("PDU type ") + text;
    }
  }
}

// Writes out what is pending but does not close a JSON array; only Finish adds the closing
// bracket. The stream must outlive the printer.
BindingPrinter::~BindingPrinter() {
  Flush();
}

// FWork is a member so that its buffers can be used again for the next binding.
void BindingPrinter::Print(const TSNMPMib& mib) {
  DecodeBinding(mib, FWork);
  Print(FWork);
}

void BindingPrinter::Print(const SnmpBinding& binding) {
  if (FStyle.Json) {
    // The separator goes before each element, since no one knows yet which is the last. Two
    // bindings A and B give "[", A, a comma, B, and the bracket from Finish.
    FPending += FCount == 0 ? "[\n  " : ",\n  ";
    FPending += BindingJson(binding);
  } else {
    AppendBindingLine(FPending, binding, FStyle);
    FPending += '\n';
    if (FStyle.HexRow) {
      FPending += "  ";
      FPending += HexRow(binding.Value.Content());
      FPending += '\n';
    }
  }
  ++FCount;
  // Lines wait here until 64 KiB have gathered, so a caller that must show them at once has to
  // call Flush itself.
  if (FPending.size() >= 65536) Flush();
}

void BindingPrinter::Flush() {
  // With nothing pending the stream is not flushed either.
  if (FPending.empty()) return;
  FOut.write(FPending.data(), static_cast<std::streamsize>(FPending.size()));
  FPending.clear();
  FOut.flush();
}

void BindingPrinter::Finish() {
  // Makes a second call harmless; without it the closing bracket would be written twice.
  if (FFinished) return;
  FFinished = true;
  // With no binding printed, the opening bracket was never written, so the whole empty array is
  // written here.
  if (FStyle.Json) FPending += FCount == 0 ? "[]\n" : "\n]\n";
  Flush();
}

}  // namespace kelvast::tools
