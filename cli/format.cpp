/*
 * Turns decoded bindings into text for people or for JSON readers. ShowBinding picks a form by the
 * value's tag and fills a ShownValue with the identifier, type, value and raw hex; BindingLine or
 * BindingJson lays that out, and BindingPrinter writes the results to its stream. The printer's
 * running count decides how the JSON array opens and separates its items, so Finish has to follow
 * the last Print to close it.
 */
#include "cli/format.h"

#include <cstdio>

#include "cli/oid.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace kelvast::cli {

namespace {

// Decimal text of the 32 bits of a counter, gauge or time value (the codec
// gives unsigned decimal; a signed text of the same bits reads the same).
std::string UnsignedText(const std::string& codecText) {
  return std::to_string(ReadUnsigned(codecText));
}

// A Counter64 content (big-endian, unsigned, with an optional leading zero
// octet) in decimal; false when it holds more than 64 bits.
bool Counter64Text(const std::string& content, std::string& text) {
  // A ninth octet is accepted only as a leading zero, which BER adds to keep a large unsigned
  // value from reading as negative: 00 and eight FF octets give 18446744073709551615. Empty
  // content gives 0. On failure text is left as it was.
  size_t first = 0;
  if (content.size() == 9 && static_cast<unsigned char>(content[0]) == 0) first = 1;
  if (content.size() - first > 8) return false;
  uint64_t value = 0;
  for (size_t i = first; i < content.size(); ++i)
    value = (value << 8) | static_cast<unsigned char>(content[i]);
  text = std::to_string(value);
  return true;
}

}  // namespace

std::string TypeName(int32_t tag) {
  switch (tag) {
    case 0x01:
      return "BOOLEAN";
    case BerTag::Integer:
      return "INTEGER";
    case 0x03:
      return "BITS";
    case BerTag::OctetString:
      return "STRING";
    case BerTag::Null:
      return "NULL";
    case BerTag::ObjectId:
      return "OID";
    case 0x0A:
      return "ENUMERATED";
    case BerTag::IpAddress:
      return "IpAddress";
    case BerTag::Counter32:
      return "Counter32";
    case BerTag::Gauge32:
      return "Gauge32";
    case BerTag::TimeTicks:
      return "Timeticks";
    case BerTag::Opaque:
      return "Opaque";
    case BerTag::Counter64:
      return "Counter64";
    case ExceptionTag::NoSuchObject:
      return "noSuchObject";
    case ExceptionTag::NoSuchInstance:
      return "noSuchInstance";
    case ExceptionTag::EndOfMibView:
      return "endOfMibView";
    default: {
      // A tag without a name shows its low eight bits in hex, so 0x47 gives "Tag-0x47".
      char text[16];
      std::snprintf(text, sizeof text, "Tag-0x%02X", static_cast<unsigned>(tag) & 0xFFu);
      return text;
    }
  }
}

bool IsException(int32_t tag) {
  return tag == ExceptionTag::NoSuchObject || tag == ExceptionTag::NoSuchInstance ||
         tag == ExceptionTag::EndOfMibView;
}

std::string ErrorStatusName(int32_t status) {
  // The position in the list is the status number, so the order must not change: 5 is genErr and
  // 18, the last, is inconsistentName. Anything outside keeps its number, as in "error 19" or
  // "error -1".
  static const char* const kNames[] = {"noError",
                                       "tooBig",
                                       "noSuchName",
                                       "badValue",
                                       "readOnly",
                                       "genErr",
                                       "noAccess",
                                       "wrongType",
                                       "wrongLength",
                                       "wrongEncoding",
                                       "wrongValue",
                                       "noCreation",
                                       "inconsistentValue",
                                       "resourceUnavailable",
                                       "commitFailed",
                                       "undoFailed",
                                       "authorizationError",
                                       "notWritable",
                                       "inconsistentName"};
  if (status >= 0 && static_cast<size_t>(status) < std::size(kNames)) return kNames[status];
  return "error " + std::to_string(status);
}

// Each octet becomes a dollar sign, two digits and a space, the last one included: octets 0A FF
// give "$0A $FF ".
std::string HexRow(const std::string& bytes) {
  std::string out;
  char piece[8];
  for (unsigned char c : bytes) {
    std::snprintf(piece, sizeof piece, "$%02X ", c);
    out += piece;
  }
  return out;
}

std::string HexOctets(const std::string& bytes) {
  std::string out;
  char piece[4];
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    std::snprintf(piece, sizeof piece, "%02X", c);
    out += piece;
  }
  return out;
}

// Empty input counts as printable, so an empty octet string appears as a pair of quotes. One tab,
// line break or octet above 7E is enough to turn the whole value into hex.
bool IsPrintable(const std::string& bytes) {
  for (unsigned char c : bytes)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

ShownValue ShowBinding(const TSNMPMib& mib) {
  ShownValue v;
  v.Oid = OidText(ArcsFromCodec(mib.OidText));
  v.Type = TypeName(mib.ValueTag);
  v.Hex = HexRow(mib.ValueText);
  switch (mib.ValueTag) {
    case BerTag::OctetString:
      if (IsPrintable(mib.ValueText)) {
        v.Value = mib.ValueText;
        v.Quoted = true;
      } else {
        v.Value = HexOctets(mib.ValueText);
      }
      break;
    case BerTag::ObjectId:
      v.Value = OidText(ArcsFromCodec(mib.ValueText));
      break;
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
      v.Value = UnsignedText(mib.ValueText);
      break;
    case BerTag::Counter64:
      if (!Counter64Text(mib.ValueText, v.Value)) v.Value = HexOctets(mib.ValueText);
      break;
    case 0x01:  // BOOLEAN, INTEGER, ENUMERATED: the codec's signed decimal
    case BerTag::Integer:
    case 0x0A:
    case BerTag::IpAddress:  // dotted decimal octets
      v.Value = mib.ValueText;
      break;
    // Value stays empty here, and since Quoted is false too, BindingLine prints the type alone
    // without a colon.
    case BerTag::Null:
    case ExceptionTag::NoSuchObject:
    case ExceptionTag::NoSuchInstance:
    case ExceptionTag::EndOfMibView:
      break;
    default:  // Opaque and every other type: the raw content octets
      v.Value = HexOctets(mib.ValueText);
      break;
  }
  return v;
}

std::string BindingLine(const ShownValue& v) {
  std::string line = v.Oid + " = " + v.Type;
  if (v.Quoted) {
    line += ": \"";
    for (char c : v.Value) {
      // Quotes and backslashes inside the value are escaped, so the closing quote can be told from
      // one in the data.
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  } else if (!v.Value.empty()) {
    line += ": " + v.Value;
  }
  return line;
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

std::string BindingJson(const ShownValue& v) {
  return "{\"oid\": " + JsonString(v.Oid) + ", \"type\": " + JsonString(v.Type) +
         ", \"value\": " + JsonString(v.Value) + ", \"hex\": " + JsonString(v.Hex) + "}";
}

void BindingPrinter::Print(const TSNMPMib& mib) {
  const ShownValue v = ShowBinding(mib);
  if (FJson) {
    // The first binding opens the array and later ones start with the comma. The hex is part of
    // each JSON object whatever FHex says; that flag adds a line to the plain form only.
    FOut << (FCount == 0 ? "[\n  " : ",\n  ") << BindingJson(v);
  } else {
    FOut << BindingLine(v) << '\n';
    if (FHex) FOut << "  " << v.Hex << '\n';
  }
  ++FCount;
}

void BindingPrinter::Finish() {
  // A second call does nothing, so the array is closed once. With no binding printed the bracket
  // was never opened, hence the complete "[]".
  if (FFinished) return;
  FFinished = true;
  if (FJson) FOut << (FCount == 0 ? "[]\n" : "\n]\n");
  FOut.flush();
}

}  // namespace kelvast::cli
