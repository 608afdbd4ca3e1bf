/*
 * Turns the text in which a record holds SNMP values and object identifiers into typed values, and
 * typed values back into BER content octets. DecodeBinding passes a binding's two texts through
 * ReadOidArcs and DecodeValue; the latter chooses a kind from the tag and fills the field that
 * belongs to it. SnmpValue::Content later chooses its encoder by that kind, so a value must be
 * decoded or filled in consistently first. Content that could not be parsed travels as hex text
 * and comes back octet for octet. The remaining functions are stateless helpers for hex text and
 * error-status names.
 */
#include "snmp/value.h"

#include <cstddef>
#include <iterator>
#include <string_view>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace kelvast {

namespace {

// A decimal number with an optional minus sign, as the record writes numbers;
// anything else reads as 0.
int64_t DecimalText(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  // Empty text, a lone minus sign and more than 19 digits all read as 0.
  if (i == text.size() || text.size() - i > 19) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The octets of dotted decimal numbers (an IpAddress as the record writes it).
std::string DottedOctets(const std::string& text) {
  std::string out;
  if (text.empty()) return out;
  unsigned value = 0;
  for (char c : text) {
    if (c == '.') {
      out += static_cast<char>(value & 0xFFu);
      value = 0;
    } else if (c >= '0' && c <= '9') {
      // The mask stops a long run of digits from overflowing and leaves the low 8 bits exact, so
      // 300 ends as octet 44. Characters other than digits and dots are skipped.
      value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFFu;
    }
  }
  out += static_cast<char>(value & 0xFFu);
  return out;
}

// Minimal two's-complement content of a signed number.
std::string SignedOctets(int64_t value) {
  std::string out;
  for (int shift = 56; shift > 0; shift -= 8) {
    // Leading octets that only repeat the sign of the next one are left out.
    const int64_t rest = value >> (shift - 1);
    // The shift by one bit less brings in the top bit of the next octet. For -128 the rest at
    // shift 8 is -1, so the result is just 80; for 128 it is 1, so a 00 is kept in front of 80.
    // Once an octet is written, all later ones must follow.
    if (out.empty() && (rest == 0 || rest == -1)) continue;
    out += static_cast<char>((value >> shift) & 0xFF);
  }
  out += static_cast<char>(value & 0xFF);
  return out;
}

// Minimal two's-complement content of a non-negative number: a leading 00
// octet when the top bit would be set.
std::string UnsignedOctets(uint64_t value) {
  std::string out;
  int shift = 56;
  while (shift > 0 && ((value >> shift) & 0xFFu) == 0) shift -= 8;
  // 127 becomes 7F, but 128 becomes 00 80, because a lone 80 would read as negative. Zero still
  // gives one 00 octet, since the shift stops at 0.
  if (((value >> shift) & 0x80u) != 0) out += '\0';
  for (; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFFu);
  return out;
}

// Base-128 digits are collected lowest first, then written highest first with the top bit set on
// all but the last. 300 splits into 2C and 02 and is written 82 2C. Ten octets hold any 64-bit
// value at 7 bits each.
void AppendSubIdentifier(std::string& out, uint64_t value) {
  char octets[10];
  int n = 0;
  do {
    octets[n++] = static_cast<char>(value & 0x7Fu);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out += static_cast<char>(octets[--n] | 0x80);
  out += octets[0];
}

// The content octets of a malformed value's text ("malformed: 01 02"), or
// false when the text is no such text.
bool MalformedContent(const std::string& text, std::string& bytes) {
  // Without the marker, bytes is left untouched, so the caller can go on to read the text
  // normally.
  if (text.compare(0, kMalformedText.size(), kMalformedText) != 0) return false;
  bytes.clear();
  // Each step takes three characters, a separator and two hex digits; an incomplete group at the
  // end is ignored.
  for (size_t i = kMalformedText.size(); i + 3 <= text.size(); i += 3) {
    const auto digit = [](char c) {
      return static_cast<unsigned>(c >= 'A' ? c - 'A' + 10 : c - '0') & 0x0Fu;
    };
    bytes += static_cast<char>(digit(text[i + 1]) << 4 | digit(text[i + 2]));
  }
  return true;
}

}  // namespace

bool IsException(int32_t tag) {
  return tag == ExceptionTag::NoSuchObject || tag == ExceptionTag::NoSuchInstance ||
         tag == ExceptionTag::EndOfMibView;
}

void ReadOidArcs(const std::string& text, OidArcs& arcs) {
  arcs.clear();
  if (text.empty()) return;
  size_t dots = 0;
  for (char c : text) dots += c == '.' ? 1 : 0;
  arcs.reserve(dots + 1);
  // The dots are found by a look at each character: the arcs are short, and
  // a library search for each dot cost more.
  const std::string_view view(text);
  size_t start = 0;
  // The loop runs one past the end so that the last arc, which has no dot after it, is stored too.
  // An empty piece between dots counts as arc 0.
  for (size_t i = 0; i <= view.size(); ++i) {
    if (i < view.size() && view[i] != '.') continue;
    // Ten digits at most: 4294967295 and -2147483648 both fit.
    arcs.push_back(static_cast<uint32_t>(DecimalText(view.substr(start, i - start))));
    start = i + 1;
  }
  if (arcs.size() >= 2) {
    // Put the first sub-identifier S together again from its two arcs (each
    // possibly written as a negative number) and split it the X.690 way.
    const uint32_t s = static_cast<uint32_t>(
        static_cast<int64_t>(static_cast<int32_t>(arcs[0])) * 40 + static_cast<int32_t>(arcs[1]));
    // This case must come first: for 2.4294967295 the 32-bit sum above wraps to 79, and the
    // branches below would turn it into 1.39.
    if (arcs[0] == 2 && arcs[1] >= 40) {
      // Already split the X.690 way, with a second arc of 40 or more.
    } else if (s < 40) {
      // A sum below 40 belongs to root 0, 40 to 79 to root 1 and the rest to root 2. So 1.3 gives
      // 43 and stays 1.3, while 3.7 gives 127 and becomes 2.47.
      arcs[0] = 0;
      arcs[1] = s;
    } else if (s < 80) {
      arcs[0] = 1;
      arcs[1] = s - 40;
    } else {
      arcs[0] = 2;
      arcs[1] = s - 80;
    }
  }
}

OidArcs OidArcsFromText(const std::string& text) {
  OidArcs arcs;
  ReadOidArcs(text, arcs);
  return arcs;
}

std::string OidRecordText(const OidArcs& arcs) {
  std::string out;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) out += '.';
    // Arcs from 2147483648 up come out negative, 4294967295 as -1; ReadOidArcs casts them back to
    // the same 32 bits.
    out += std::to_string(static_cast<int32_t>(arcs[i]));
  }
  return out;
}

std::string OidDotted(const OidArcs& arcs) {
  std::string out;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(arcs[i]);
  }
  return out;
}

// Every field is reset first, so one SnmpValue can be reused for many values. For the same reason
// text must not refer to out.Bytes, which is emptied before text is read.
void DecodeValue(int32_t tag, const std::string& text, SnmpValue& out) {
  out.Tag = tag;
  out.Signed = 0;
  out.Unsigned = 0;
  out.Fits64 = true;
  out.Malformed = false;
  out.Bytes.clear();
  out.Arcs.clear();
  // Malformed text is looked for before normal parsing, which would otherwise turn it into a
  // plausible number or address. The kind is still set from the tag, while the numbers stay 0 and
  // the arcs empty. OctetString and Opaque are left out, as their octets may be anything.
  switch (tag) {
    case 0x01:
    case BerTag::Integer:
    case 0x0A:
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
    case BerTag::Counter64:
    case BerTag::IpAddress:
    case BerTag::ObjectId:
      if (MalformedContent(text, out.Bytes)) {
        out.Malformed = true;
        out.Fits64 = false;
        out.Kind = tag == BerTag::ObjectId    ? ValueKind::ObjectId
                   : tag == BerTag::IpAddress ? ValueKind::IpAddress
                   : tag == BerTag::Counter64 ? ValueKind::Counter64
                   : tag == BerTag::Counter32 || tag == BerTag::Gauge32 || tag == BerTag::TimeTicks
                       ? ValueKind::Unsigned32
                       : ValueKind::Integer;
        return;
      }
      break;
    default:
      break;
  }
  switch (tag) {
    case 0x01:  // BOOLEAN
    case BerTag::Integer:
    case 0x0A:  // ENUMERATED
      out.Kind = ValueKind::Integer;
      out.Signed = DecimalText(text);
      return;
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
      // Signed or unsigned decimal text: the same 32 bits either way.
      out.Kind = ValueKind::Unsigned32;
      // "-1" and "4294967295" both give 4294967295 after the cast.
      out.Unsigned = static_cast<uint32_t>(DecimalText(text));
      return;
    case BerTag::Counter64: {
      out.Kind = ValueKind::Counter64;
      out.Bytes = text;  // the content octets: big-endian, unsigned
      // Leading zero octets are passed over only while more than eight octets remain. Nine octets
      // starting with 00 therefore fit; nine starting with 01 do not, and then Unsigned stays 0
      // and only Bytes holds the value.
      size_t first = 0;
      while (first + 8 < text.size() && text[first] == '\0') ++first;
      out.Fits64 = text.size() - first <= 8;
      for (size_t i = first; i < text.size() && out.Fits64; ++i)
        out.Unsigned = (out.Unsigned << 8) | static_cast<unsigned char>(text[i]);
      return;
    }
    case BerTag::OctetString:
      out.Kind = ValueKind::OctetString;
      out.Bytes = text;
      return;
    case BerTag::IpAddress:
      out.Kind = ValueKind::IpAddress;
      out.Bytes = DottedOctets(text);
      return;
    case BerTag::ObjectId:
      out.Kind = ValueKind::ObjectId;
      ReadOidArcs(text, out.Arcs);
      return;
    case BerTag::Opaque:
      out.Kind = ValueKind::Opaque;
      out.Bytes = text;
      return;
    case BerTag::Null:
      out.Kind = ValueKind::Null;
      return;
    default:
      out.Kind = IsException(tag) ? ValueKind::Exception : ValueKind::Other;
      out.Bytes = text;
      return;
  }
}

void DecodeBinding(const TSNMPMib& mib, SnmpBinding& out) {
  ReadOidArcs(mib.OidText, out.Oid);
  DecodeValue(mib.ValueTag, mib.ValueText, out.Value);
}

std::string SnmpValue::Content() const {
  // Must precede the switch: a malformed value has an ordinary kind but no parsed number or arcs,
  // so encoding by kind would lose its octets.
  if (Malformed) return Bytes;
  switch (Kind) {
    case ValueKind::Integer:
      return SignedOctets(Signed);
    case ValueKind::Unsigned32:
      return UnsignedOctets(Unsigned);
    case ValueKind::ObjectId: {
      std::string out;
      if (Arcs.size() < 2) {
        // A single arc is encoded as if its second arc were 0; no arcs at all give empty content.
        if (!Arcs.empty()) AppendSubIdentifier(out, uint64_t{Arcs[0]} * 40);
        return out;
      }
      // The first two arcs share one sub-identifier: 1.3 becomes 43, octet 2B. The sum is made in
      // 64 bits because 80 + 4294967295 does not fit in 32.
      AppendSubIdentifier(out, uint64_t{Arcs[0]} * 40 + Arcs[1]);
      for (size_t i = 2; i < Arcs.size(); ++i) AppendSubIdentifier(out, Arcs[i]);
      return out;
    }
    case ValueKind::Null:
      return {};
    default:
      // Other kinds go out as stored, so a Counter64 keeps the leading zeros it came with.
      return Bytes;
  }
}

std::string HexRow(std::string_view octets) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(octets.size() * 4);
  // The unsigned type matters: an octet of 80 or above held in a signed char would give a negative
  // index. Each octet takes four characters, such as "$0A ", including the last one's trailing
  // space.
  for (unsigned char c : octets) {
    out += '$';
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
    out += ' ';
  }
  return out;
}

std::string HexDigits(std::string_view octets) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * octets.size());
  for (unsigned char c : octets) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HexToOctets(std::string_view text, std::string& octets, bool separators) {
  octets.clear();
  // -1 means no first digit is waiting for its partner.
  int high = -1;
  for (char c : text) {
    if (separators && (c == ' ' || c == ':' || c == '\t')) {
      // A separator may stand between pairs but not inside one: "0A:1B" is accepted, "0:A1" is
      // not.
      if (high >= 0) return false;
      continue;
    }
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      octets += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  // An odd number of digits fails here, while empty text succeeds with no octets. After a failure
  // octets may hold the pairs read so far.
  return high < 0;
}

std::string ErrorStatusName(int32_t status) {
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
  // The status is the index into the table, so the order of the names must not change. The sign is
  // tested before the cast to size_t; -1 gives "error -1" and 19, one past the last name, "error
  // 19".
  if (status >= 0 && static_cast<size_t>(status) < std::size(kNames)) return kNames[status];
  return "error " + std::to_string(status);
}

}  // namespace kelvast
