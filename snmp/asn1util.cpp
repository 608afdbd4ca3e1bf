#include "snmp/asn1util.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvast {

// The encoders append to one buffer and the decoder reads items in place, so
// that building or decoding a message makes no intermediate strings; the
// functions that return strings are thin wrappers around the same code.

namespace {

// The octet at a 1-based position, or 0 when the position lies outside the buffer.
uint8_t OctetAt(const std::string& buffer, size_t pos) {
  return (pos >= 1 && pos <= buffer.size()) ? static_cast<uint8_t>(buffer[pos - 1]) : 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

template <typename Number>
void AppendDecimal(std::string& out, Number value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// A content as a big-endian two's complement number reduced to 32 bits:
// shorter contents are sign-extended, of longer ones the last four octets count.
int32_t SignedContent(const char* content, size_t n) {
  if (n == 0) return 0;
  uint32_t v = (static_cast<uint8_t>(content[0]) & 0x80) ? 0xFFFFFFFFu : 0u;
  for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<uint8_t>(content[k]);
  return static_cast<int32_t>(v);
}

// A content as an unsigned big-endian number reduced to 32 bits: of longer
// contents (such as a 00 in front of four octets) the last four octets count.
uint32_t UnsignedContent(const char* content, size_t n) {
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<uint8_t>(content[k]);
  return v;
}

// Writes the decimal text of a value to dst (at least 11 bytes); returns its length.
size_t PutDecimal(char* dst, int32_t value) {
  if (value >= 0 && value < 10) {
    dst[0] = static_cast<char>('0' + value);
    return 1;
  }
  return static_cast<size_t>(std::to_chars(dst, dst + 11, value).ptr - dst);
}

// Reads the sub-identifier that starts at content[i] (0-based) and moves i past
// it. An octet beyond the end counts as 0x00 and so ends the sub-identifier; a
// value wider than 32 bits keeps its low 32 bits.
int32_t NextSubIdentifier(const char* content, size_t n, size_t& i) {
  uint32_t value = 0;
  for (;;) {
    const uint8_t octet = i < n ? static_cast<uint8_t>(content[i]) : 0;
    ++i;
    value = (value << 7) + (octet & 0x7F);
    if (!(octet & 0x80)) return static_cast<int32_t>(value);
  }
}

// Writes the text of one sub-identifier to dst: "." and its decimal text, and
// for the first one of a content the two arcs it holds (plain division by 40).
// Gives the number of characters written (at most 24).
size_t PutArcs(char* dst, int32_t s, bool first) {
  size_t t = 0;
  if (first) {
    t += PutDecimal(dst, s / 40);
    s %= 40;
  }
  dst[t++] = '.';
  return t + PutDecimal(dst + t, s);
}

// Writes the dotted text of an OBJECT IDENTIFIER content to dst, which holds at
// least OidTextBound(n) bytes; returns its length. A sub-identifier cut off by
// the end of the content ends with a missing octet counted as 0x00.
size_t PutOidText(char* dst, const char* content, size_t n) {
  char* out = dst;
  size_t i = 0;
  bool first = true;
  while (i < n) {
    out += PutArcs(out, NextSubIdentifier(content, n, i), first);
    first = false;
  }
  return static_cast<size_t>(out - dst);
}

void AppendOidText(std::string& out, const char* content, size_t n) {
  constexpr size_t kStack = 64;
  if (n <= kStack) {
    char text[OidTextBound(kStack)];
    out.append(text, PutOidText(text, content, n));
    return;
  }
  const size_t at = out.size();
  out.resize(at + OidTextBound(n));
  out.resize(at + PutOidText(&out[at], content, n));
}

// Writes the base-128 octets of one sub-identifier (at most five) to dst.
size_t PutSubIdentifier(char* dst, uint32_t u) {
  if (u < 0x80) {
    dst[0] = static_cast<char>(u);
    return 1;
  }
  char octets[5];
  size_t n = 0;
  octets[4] = static_cast<char>(u & 0x7F);
  ++n;
  for (u >>= 7; u != 0; u >>= 7) {
    octets[4 - n] = static_cast<char>(0x80 | (u & 0x7F));
    ++n;
  }
  std::memcpy(dst, octets + 5 - n, n);
  return n;
}

}  // namespace

int32_t ReadNumberView(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;

  // Hexadecimal forms: $, x, X, 0x, 0X, then hex digits up to FFFFFFFF.
  size_t hexStart = std::string_view::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != std::string_view::npos) {
    if (hexStart >= text.size()) return 0;
    uint64_t value = 0;
    for (size_t k = hexStart; k < text.size(); ++k) {
      int d = HexDigit(text[k]);
      if (d < 0) return 0;
      value = value * 16 + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }

  // Signed decimal within the 32-bit range.
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return 0;
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t value = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(text[k] - '0');
    if (value > limit) return 0;
  }
  uint32_t bits = static_cast<uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

int32_t ReadNumber(const std::string& text) {
  return ReadNumberView(text);
}

uint32_t ReadUnsignedView(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Plain decimal digits: the whole unsigned range.
    uint64_t value = 0;
    size_t k = i;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
      value = value * 10 + static_cast<uint64_t>(text[k] - '0');
      if (value > 0xFFFFFFFFull) break;
    }
    if (k == text.size()) return static_cast<uint32_t>(value);
  }
  // Every other form as ReadNumber reads it, taken as a 32-bit pattern.
  return static_cast<uint32_t>(ReadNumberView(text));
}

uint32_t ReadUnsigned(const std::string& text) {
  return ReadUnsignedView(text);
}

std::string IntToText(int32_t value) {
  std::string text;
  AppendDecimal(text, value);
  return text;
}

std::string BerEncodeLength(uint64_t length) {
  char octets[9];
  return std::string(octets, PutBerLength(octets, length));
}

uint32_t BerDecodeLength(size_t& pos, const std::string& buffer) {
  uint8_t first = OctetAt(buffer, pos);
  ++pos;
  if (first < 0x80) return first;
  uint32_t length = 0;
  for (unsigned k = first - 0x80u; k > 0; --k) {
    // Unsigned and wrapping: of more than four octets only the last four count.
    length = (length << 8) + OctetAt(buffer, pos);
    ++pos;
  }
  return length;
}

size_t PutBerInteger(char* dst, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  if (value < 0) {
    // Negative numbers are always written as all four octets.
    dst[0] = static_cast<char>(bits >> 24);
    dst[1] = static_cast<char>(bits >> 16);
    dst[2] = static_cast<char>(bits >> 8);
    dst[3] = static_cast<char>(bits);
    return 4;
  }
  // As few octets as hold the value, with a 00 in front where the first one
  // would be 80 or above (it would read as negative): 00..7F take one octet,
  // up to 7FFF two, and so on.
  // A value below 2^31 always fits in four.
  size_t n = 1;
  while (n < 4 && (bits >> (8 * n - 1)) != 0) ++n;
  for (size_t k = 0; k < n; ++k) dst[k] = static_cast<char>(bits >> (8 * (n - 1 - k)));
  return n;
}

std::string BerEncodeInteger(int32_t value) {
  char octets[4];
  return std::string(octets, PutBerInteger(octets, value));
}

size_t PutBerUnsigned(char* dst, uint32_t value) {
  // The shortest two's complement form of the non-negative number, as for an
  // INTEGER: a 00 goes in front where the first octet would be 80 or above
  // (it would read as negative), so 80000000..FFFFFFFF take five octets.
  const uint64_t v = value;
  size_t n = 1;
  while ((v >> (8 * n - 1)) != 0) ++n;
  for (size_t k = 0; k < n; ++k) dst[k] = static_cast<char>(v >> (8 * (n - 1 - k)));
  return n;
}

std::string BerEncodeUnsigned(uint32_t value) {
  char octets[5];
  return std::string(octets, PutBerUnsigned(octets, value));
}

std::string BerObject(const std::string& content, int tag) {
  std::string out;
  out.reserve(content.size() + 6);
  out += static_cast<char>(static_cast<unsigned>(tag) & 0xFF);
  char length[9];
  out.append(length, PutBerLength(length, content.size()));
  out += content;
  return out;
}

BerItem BerReadHeader(size_t& pos, const std::string& buffer) {
  BerItem item;
  if (pos < 1 || pos + 1 > buffer.size()) return item;

  item.tag = OctetAt(buffer, pos);
  ++pos;
  item.length = BerDecodeLength(pos, buffer);
  item.contentPos = pos;
  // The content must lie within the buffer; the sum cannot wrap in 64 bits.
  if (static_cast<uint64_t>(pos) + item.length > static_cast<uint64_t>(buffer.size()) + 1) {
    return item;
  }
  item.hasContent = true;
  // Constructed items: the position stays on the first inner item so that the
  // caller can descend into it with the next call.
  if (!(item.tag & 0x20)) pos += item.length;
  return item;
}

bool BerContentMalformed(int tag, std::string_view content) {
  const size_t n = content.size();
  const auto octet = [&](size_t k) { return static_cast<uint8_t>(content[k]); };
  switch (tag) {
    case 0x01:
    case BerTag::Integer:
    case 0x0A: {
      if (n == 0) return true;
      // Octets that only repeat the sign of the next one carry no value.
      size_t first = 0;
      while (first + 1 < n && ((octet(first) == 0x00 && octet(first + 1) < 0x80) ||
                               (octet(first) == 0xFF && octet(first + 1) >= 0x80)))
        ++first;
      return n - first > 4;
    }
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks: {
      if (n == 0) return true;
      size_t first = 0;
      while (first + 1 < n && octet(first) == 0x00) ++first;
      return n - first > 4;
    }
    case BerTag::Counter64: {
      if (n == 0) return true;
      size_t first = 0;
      while (first + 1 < n && octet(first) == 0x00) ++first;
      return n - first > 8;
    }
    case BerTag::IpAddress:
      return n != 4;
    case BerTag::ObjectId: {
      if (n == 0 || (octet(n - 1) & 0x80) != 0) return true;
      // Each sub-identifier: at most 32 bits, so at most five octets of
      // seven bits of which the first holds at most four.
      size_t start = 0;
      for (size_t k = 0; k < n; ++k) {
        if (octet(k) & 0x80) continue;
        size_t lead = start;
        while (lead < k && octet(lead) == 0x80) ++lead;  // leading zero groups
        if (k - lead >= 5 || (k - lead == 4 && (octet(lead) & 0x7F) > 0x0F)) return true;
        start = k + 1;
      }
      return false;
    }
    default:
      return false;
  }
}

void BerItemText(const std::string& buffer, const BerItem& item, std::string& out) {
  out.clear();
  if (!item.hasContent) return;
  const char* content = buffer.data() + (item.contentPos - 1);
  const size_t n = item.length;
  if (item.tag & 0x20) {
    out.assign(content, n);
    return;
  }
  switch (item.tag) {
    case 0x01:
    case 0x02:
    case 0x0A:
      AppendDecimal(out, SignedContent(content, n));
      return;
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks:
      AppendDecimal(out, UnsignedContent(content, n));
      return;
    case BerTag::Null:
      return;
    case BerTag::ObjectId:
      AppendOidText(out, content, n);
      return;
    case BerTag::IpAddress:
      for (size_t k = 0; k < n; ++k) {
        if (k > 0) out += '.';
        AppendDecimal(out, static_cast<uint8_t>(content[k]));
      }
      return;
    default:
      out.assign(content, n);
      return;
  }
}

void BerValueText(const std::string& buffer, const BerItem& item, std::string& out) {
  if (item.hasContent && !(item.tag & 0x20)) {
    const std::string_view content(buffer.data() + (item.contentPos - 1), item.length);
    if (BerContentMalformed(item.tag, content)) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out.assign(kMalformedText);
      for (const char octet : content) {
        const auto c = static_cast<uint8_t>(octet);
        out += ' ';
        out += kDigits[c >> 4];
        out += kDigits[c & 0x0F];
      }
      return;
    }
  }
  BerItemText(buffer, item, out);
}

int32_t BerItemNumber(const std::string& buffer, const BerItem& item) {
  if (!item.hasContent) return 0;
  const char* content = buffer.data() + (item.contentPos - 1);
  const size_t n = item.length;
  // The decimal text of a number reads back as that number.
  if (!(item.tag & 0x20)) {
    switch (item.tag) {
      case 0x01:
      case 0x02:
      case 0x0A:
        return SignedContent(content, n);
      case BerTag::Counter32:
      case BerTag::Gauge32:
      case BerTag::TimeTicks:
        return static_cast<int32_t>(UnsignedContent(content, n));
      case BerTag::Null:
        return 0;
      case BerTag::ObjectId:
      case BerTag::IpAddress: {
        std::string text;
        BerItemText(buffer, item, text);
        return ReadNumberView(text);
      }
      default:
        break;
    }
  }
  // Every other tag: the text is the content octets themselves.
  return ReadNumberView(std::string_view(content, n));
}

std::string BerReadItem(size_t& pos, const std::string& buffer, int& valueType) {
  const BerItem item = BerReadHeader(pos, buffer);
  valueType = item.tag;
  std::string text;
  BerItemText(buffer, item, text);
  return text;
}

std::string BerEncodeSubIdentifier(int32_t value) {
  // A negative arc is written as its 32 bits taken as unsigned, which is what
  // the reader turns back into the same negative text.
  char octets[5];
  return std::string(octets, PutSubIdentifier(octets, static_cast<uint32_t>(value)));
}

int32_t BerDecodeSubIdentifier(size_t& pos, const std::string& content) {
  // 0-based inside (unsigned: position 0 wraps to an index past the end, whose
  // octet reads as 0x00, and back to position 1 after it).
  size_t i = pos - 1;
  const int32_t value = NextSubIdentifier(content.data(), content.size(), i);
  pos = i + 1;
  return value;
}

int32_t TakeFirstArc(std::string& text) {
  const size_t dot = text.find('.');
  std::string arc;
  if (dot == std::string::npos) {
    arc.swap(text);
  } else {
    arc = text.substr(0, dot);
    text.erase(0, dot + 1);
  }
  return ReadNumber(arc);
}

namespace {

// Reads the arc that starts at oid[rest], the text up to the next dot or the
// end, by the number rule; sets end to where that text stops (the dot or the
// end) and rest to just after it. `rest` is where the text that TakeFirstArc
// would leave begins, and an exhausted text gives the empty arc, worth 0.
inline int32_t TakeArcAt(std::string_view oid, size_t& rest, size_t& end) {
  const size_t n = oid.size();
  if (rest >= n) {
    end = n;
    return 0;
  }
  // Fast path: up to nine decimal digits (no overflow) ending at a dot or at
  // the end.
  const size_t start = rest;
  size_t k = start;
  int32_t value = 0;
  while (k < n && k - start < 9 && oid[k] >= '0' && oid[k] <= '9') {
    value = value * 10 + (oid[k] - '0');
    ++k;
  }
  if (k > start && (k == n || oid[k] == '.')) {
    end = k;
    rest = k == n ? n : k + 1;
    return value;
  }
  // Anything else: the arc up to the next dot, read by the general rule.
  const size_t dot = oid.find('.', k);
  end = dot == std::string_view::npos ? n : dot;
  rest = dot == std::string_view::npos ? n : dot + 1;
  return ReadNumberView(oid.substr(start, end - start));
}

// The length of the common beginning of two byte strings.
size_t CommonPrefix(std::string_view a, std::string_view b) {
  const size_t limit = a.size() < b.size() ? a.size() : b.size();
  size_t c = 0;
  // Eight octets at a time while they agree, then one by one.
  for (; c + 8 <= limit; c += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a.data() + c, 8);
    std::memcpy(&y, b.data() + c, 8);
    if (x != y) break;
  }
  while (c < limit && a[c] == b[c]) ++c;
  return c;
}

}  // namespace

size_t PutOidToBer(char* dst, std::string_view oid) {
  const size_t n = oid.size();
  size_t rest = 0;
  size_t end = 0;
  const uint32_t x = static_cast<uint32_t>(TakeArcAt(oid, rest, end));
  const uint32_t y = static_cast<uint32_t>(TakeArcAt(oid, rest, end));
  size_t length = PutSubIdentifier(dst, 40u * x + y);
  while (rest < n) {
    length += PutSubIdentifier(dst + length, static_cast<uint32_t>(TakeArcAt(oid, rest, end)));
  }
  return length;
}

std::string_view BerOidEncoder::Encode(std::string_view text) {
  const size_t n = text.size();
  if (n > kStack) {
    // Long texts are encoded on their own and not remembered.
    FLong.resize(OidToBerBound(n));
    FLong.resize(PutOidToBer(FLong.data(), text));
    FArcs = 0;
    return FLong;
  }
  // FOctets still holds the previous text's octets: where the texts agree up
  // to a dot after an arc (or are the same), those octets stay as they are.
  size_t rest = 0;
  size_t end = 0;
  size_t length = 0;
  size_t arcs = 0;
  if (FArcs > 0) {
    const size_t common = CommonPrefix(text, FText);
    for (size_t i = FArcs; i-- > 0;) {
      const size_t e = FTextEnd[i];
      // Both texts have the same dot at e, or both end there.
      if (common > e || (common == n && e == n && FText.size() == n)) {
        rest = e < n ? e + 1 : n;
        length = FOctetEnd[i];
        arcs = i + 1;
        break;
      }
    }
  }
  if (arcs == 0) {
    // The first two arcs share one sub-identifier: one entry after both.
    const uint32_t x = static_cast<uint32_t>(TakeArcAt(text, rest, end));
    const uint32_t y = static_cast<uint32_t>(TakeArcAt(text, rest, end));
    length = PutSubIdentifier(FOctets, 40u * x + y);
    FTextEnd[0] = static_cast<uint32_t>(end);
    FOctetEnd[0] = static_cast<uint32_t>(length);
    arcs = 1;
  }
  while (rest < n) {
    length += PutSubIdentifier(FOctets + length, static_cast<uint32_t>(TakeArcAt(text, rest, end)));
    if (arcs < kArcs) {
      FTextEnd[arcs] = static_cast<uint32_t>(end);
      FOctetEnd[arcs] = static_cast<uint32_t>(length);
      ++arcs;
    }
  }
  FText = text;
  FArcs = arcs;
  return std::string_view(FOctets, length);
}

void BerOidDecoder::Decode(std::string_view content, std::string& out) {
  const size_t n = content.size();
  if (n > kStack) {
    // Long contents are decoded on their own and not remembered.
    out.clear();
    AppendOidText(out, content.data(), n);
    FArcs = 0;
    return;
  }
  // FText still holds the previous content's text: the sub-identifiers that
  // both contents have whole and alike at their start keep their text.
  size_t i = 0;
  size_t t = 0;
  size_t arcs = 0;
  bool first = true;
  if (FArcs > 0) {
    const size_t common = CommonPrefix(content, FContent);
    for (size_t k = FArcs; k-- > 0;) {
      if (FOctetEnd[k] <= common) {
        i = FOctetEnd[k];
        t = FTextEnd[k];
        arcs = k + 1;
        first = false;
        break;
      }
    }
  }
  // As PutOidText, from the first sub-identifier not kept.
  while (i < n) {
    t += PutArcs(FText + t, NextSubIdentifier(content.data(), n, i), first);
    first = false;
    // A sub-identifier cut off by the end ends at n + 1, past any common
    // beginning, and so is never reused.
    if (arcs < kArcs) {
      FOctetEnd[arcs] = static_cast<uint32_t>(i);
      FTextEnd[arcs] = static_cast<uint32_t>(t);
      ++arcs;
    }
  }
  FContent = content;
  FArcs = arcs;
  out.assign(FText, t);
}

std::string OidToBer(const std::string& oid) {
  std::string out(OidToBerBound(oid.size()), '\0');
  out.resize(PutOidToBer(out.data(), oid));
  return out;
}

std::string BerToOid(const std::string& content) {
  std::string text;
  AppendOidText(text, content.data(), content.size());
  return text;
}

namespace {

// One item as the strict reader finds it: tag and 0-based place of its content.
struct Tlv {
  uint8_t tag = 0;
  size_t pos = 0;
  size_t len = 0;
};

// Nesting of constructed items inside a PDU (binding list, binding), with room
// to spare.
constexpr int kMaxPduDepth = 4;
// The longest engine ID and user name of the security parameters.
constexpr size_t kMaxSecurityName = 32;

// Reads the item at off, which must end by end: one tag octet (SNMP uses no
// longer tags) and a definite length of at most four octets. Moves off past it.
bool ReadTlv(std::string_view buf, size_t& off, size_t end, Tlv& t) {
  if (off >= end || end - off < 2) return false;
  t.tag = static_cast<uint8_t>(buf[off]);
  if ((t.tag & 0x1F) == 0x1F) return false;
  size_t p = off + 1;
  const uint8_t first = static_cast<uint8_t>(buf[p++]);
  size_t len = first;
  if (first >= 0x80) {
    const size_t n = first & 0x7F;
    if (n == 0 || n > 4 || end - p < n) return false;
    len = 0;
    for (size_t k = 0; k < n; ++k) len = (len << 8) | static_cast<uint8_t>(buf[p++]);
  }
  if (len > end - p) return false;
  t.pos = p;
  t.len = len;
  off = p + len;
  return true;
}

// Reads the item at off and checks its tag.
bool Expect(std::string_view buf, size_t& off, size_t end, uint8_t tag, Tlv& t) {
  return ReadTlv(buf, off, end, t) && t.tag == tag;
}

// The content of [pos, end) is a series of whole items, constructed ones made of
// whole items too.
bool WellFormed(std::string_view buf, size_t pos, size_t end, int depth) {
  while (pos < end) {
    Tlv t;
    if (!ReadTlv(buf, pos, end, t)) return false;
    if ((t.tag & 0x20) != 0 && (depth == 0 || !WellFormed(buf, t.pos, t.pos + t.len, depth - 1)))
      return false;
  }
  return true;
}

// An INTEGER item's value, when it has one to four content octets.
bool SmallInteger(std::string_view buf, const Tlv& t, int64_t& value) {
  if (t.tag != BerTag::Integer || t.len == 0 || t.len > 4) return false;
  value = static_cast<int8_t>(buf[t.pos]);
  for (size_t k = 1; k < t.len; ++k) value = value * 256 + static_cast<uint8_t>(buf[t.pos + k]);
  return true;
}

// A PDU: the version-1 trap layout or the request layout, then a list of
// bindings, each an OBJECT IDENTIFIER and one primitive value.
bool PduShape(std::string_view buf, const Tlv& pdu) {
  if ((pdu.tag & 0xE0) != 0xA0) return false;
  size_t p = pdu.pos;
  const size_t end = pdu.pos + pdu.len;
  Tlv t;
  if (pdu.tag == 0xA4) {
    if (!Expect(buf, p, end, BerTag::ObjectId, t) || !Expect(buf, p, end, BerTag::IpAddress, t) ||
        t.len != 4 || !Expect(buf, p, end, BerTag::Integer, t) ||
        !Expect(buf, p, end, BerTag::Integer, t) || !Expect(buf, p, end, BerTag::TimeTicks, t))
      return false;
  } else {
    for (int k = 0; k < 3; ++k)
      if (!Expect(buf, p, end, BerTag::Integer, t)) return false;
  }
  Tlv list;
  if (!Expect(buf, p, end, BerTag::Sequence, list) || p != end) return false;
  p = list.pos;
  const size_t listEnd = list.pos + list.len;
  while (p < listEnd) {
    Tlv binding, name, value;
    if (!Expect(buf, p, listEnd, BerTag::Sequence, binding)) return false;
    size_t q = binding.pos;
    const size_t bindingEnd = binding.pos + binding.len;
    if (!Expect(buf, q, bindingEnd, BerTag::ObjectId, name) ||
        !ReadTlv(buf, q, bindingEnd, value) || (value.tag & 0x20) != 0 || q != bindingEnd)
      return false;
  }
  return WellFormed(buf, pdu.pos, end, kMaxPduDepth);
}

// The scoped PDU's content [p, end): context engine ID, context name, PDU.
bool ScopedShape(std::string_view buf, size_t p, size_t end) {
  Tlv t, pdu;
  return Expect(buf, p, end, BerTag::OctetString, t) &&
         Expect(buf, p, end, BerTag::OctetString, t) && ReadTlv(buf, p, end, pdu) && p == end &&
         PduShape(buf, pdu);
}

// The version-3 frame of RFC 3412 from the header data on, with the security
// parameters of RFC 3414.
bool V3Shape(std::string_view buf, size_t p, size_t end, BerMessageForm& f) {
  Tlv global, t;
  if (!Expect(buf, p, end, BerTag::Sequence, global)) return false;
  size_t g = global.pos;
  const size_t globalEnd = global.pos + global.len;
  int64_t number = 0;
  if (!Expect(buf, g, globalEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
      !Expect(buf, g, globalEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
      !Expect(buf, g, globalEnd, BerTag::OctetString, t) || t.len != 1)
    return false;
  f.Flags = static_cast<uint8_t>(buf[t.pos]);
  if (!Expect(buf, g, globalEnd, BerTag::Integer, t) || !SmallInteger(buf, t, f.SecurityModel) ||
      g != globalEnd)
    return false;

  Tlv sec;
  if (!Expect(buf, p, end, BerTag::OctetString, sec)) return false;
  if (f.SecurityModel == 3) {
    size_t s = sec.pos;
    const size_t secEnd = sec.pos + sec.len;
    Tlv usm;
    if (!Expect(buf, s, secEnd, BerTag::Sequence, usm) || s != secEnd) return false;
    s = usm.pos;
    const size_t usmEnd = usm.pos + usm.len;
    if (!Expect(buf, s, usmEnd, BerTag::OctetString, t) || t.len > kMaxSecurityName ||
        !Expect(buf, s, usmEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
        !Expect(buf, s, usmEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
        !Expect(buf, s, usmEnd, BerTag::OctetString, t) || t.len > kMaxSecurityName ||
        !Expect(buf, s, usmEnd, BerTag::OctetString, t) ||
        !Expect(buf, s, usmEnd, BerTag::OctetString, t) || s != usmEnd)
      return false;
  }

  Tlv scoped;
  if (!ReadTlv(buf, p, end, scoped) || p != end) return false;
  if (scoped.tag == BerTag::OctetString) {
    f.Encrypted = true;
    return true;
  }
  return scoped.tag == BerTag::Sequence && ScopedShape(buf, scoped.pos, scoped.pos + scoped.len);
}

}  // namespace

bool BerMessageWellFormed(std::string_view buf, BerMessageForm& form) {
  form = BerMessageForm{};
  size_t p = 0;
  Tlv outer, version;
  if (!Expect(buf, p, buf.size(), BerTag::Sequence, outer) || p != buf.size()) return false;
  p = outer.pos;
  const size_t end = outer.pos + outer.len;
  int64_t v = -1;
  if (!Expect(buf, p, end, BerTag::Integer, version) || !SmallInteger(buf, version, v))
    return false;
  form.Version = v;
  if (v == 0 || v == 1) {
    Tlv community, pdu;
    return Expect(buf, p, end, BerTag::OctetString, community) && ReadTlv(buf, p, end, pdu) &&
           p == end && PduShape(buf, pdu);
  }
  return v == 3 && V3Shape(buf, p, end, form);
}

bool BerScopedPduWellFormed(std::string_view buf) {
  size_t p = 0;
  Tlv scoped;
  return Expect(buf, p, buf.size(), BerTag::Sequence, scoped) && p == buf.size() &&
         ScopedShape(buf, scoped.pos, scoped.pos + scoped.len);
}

}  // namespace kelvast
