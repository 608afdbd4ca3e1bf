#include "snmp/asn1util.h"

#include <cstdint>
#include <string>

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

// Big-endian octets of a value, as few as hold it and at least one.
std::string MinimalOctets(uint64_t value) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>(value & 0xFF));
    value >>= 8;
  } while (value != 0);
  return out;
}

}  // namespace

int32_t ReadNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;

  // Hexadecimal forms: $, x, X, 0x, 0X, then hex digits up to FFFFFFFF.
  size_t hexStart = std::string::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != std::string::npos) {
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

std::string IntToText(int32_t value) {
  return std::to_string(value);
}

std::string BerEncodeLength(uint64_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string octets = MinimalOctets(length);
  return static_cast<char>(0x80 + octets.size()) + octets;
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

std::string BerEncodeInteger(int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  if (value < 0) {
    // Negative numbers are always written as all four octets.
    return MinimalOctets(0x100000000ull | bits).substr(1);
  }
  std::string out = MinimalOctets(bits);
  if (static_cast<uint8_t>(out[0]) >= 0x80) out.insert(out.begin(), '\0');
  return out;
}

std::string BerEncodeUnsigned(uint32_t value) {
  return MinimalOctets(value);
}

std::string BerObject(const std::string& content, int tag) {
  std::string out(1, static_cast<char>(static_cast<unsigned>(tag) & 0xFF));
  out += BerEncodeLength(content.size());
  out += content;
  return out;
}

std::string BerReadItem(size_t& pos, const std::string& buffer, int& valueType) {
  valueType = BerTag::Null;
  if (pos < 1 || pos + 1 > buffer.size()) return std::string();

  const uint8_t tag = OctetAt(buffer, pos);
  valueType = tag;
  ++pos;
  const uint32_t length = BerDecodeLength(pos, buffer);
  // The content must lie within the buffer; the sum cannot wrap in 64 bits.
  if (static_cast<uint64_t>(pos) + length > static_cast<uint64_t>(buffer.size()) + 1) {
    return std::string();
  }
  const std::string content = buffer.substr(pos - 1, length);

  // Constructed items: the position stays on the first inner item so that the
  // caller can descend into it with the next call.
  if (tag & 0x20) return content;
  pos += length;

  switch (tag) {
    case 0x01:
    case 0x02:
    case 0x0A: {
      if (content.empty()) return "0";
      uint32_t v = (static_cast<uint8_t>(content[0]) & 0x80) ? 0xFFFFFFFFu : 0u;
      for (char c : content) v = (v << 8) | static_cast<uint8_t>(c);
      return IntToText(static_cast<int32_t>(v));
    }
    case BerTag::Counter32:
    case BerTag::Gauge32:
    case BerTag::TimeTicks: {
      uint32_t v = 0;
      for (char c : content) v = (v << 8) | static_cast<uint8_t>(c);
      return IntToText(static_cast<int32_t>(v));
    }
    case BerTag::Null:
      return std::string();
    case BerTag::ObjectId:
      return BerToOid(content);
    case BerTag::IpAddress: {
      std::string text;
      for (size_t k = 0; k < content.size(); ++k) {
        if (k > 0) text += '.';
        text += std::to_string(static_cast<uint8_t>(content[k]));
      }
      return text;
    }
    default:
      return content;
  }
}

std::string BerEncodeSubIdentifier(int32_t value) {
  // A negative arc is written as its 32 bits taken as unsigned, which is what
  // the reader turns back into the same negative text.
  uint32_t u = static_cast<uint32_t>(value);
  std::string out(1, static_cast<char>(u & 0x7F));
  u >>= 7;
  while (u != 0) {
    out.insert(out.begin(), static_cast<char>(0x80 | (u & 0x7F)));
    u >>= 7;
  }
  return out;
}

int32_t BerDecodeSubIdentifier(size_t& pos, const std::string& content) {
  uint32_t value = 0;
  for (;;) {
    const uint8_t octet = OctetAt(content, pos);
    ++pos;
    value = (value << 7) + (octet & 0x7F);
    if (!(octet & 0x80)) break;
  }
  return static_cast<int32_t>(value);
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

std::string OidToBer(const std::string& oid) {
  std::string rest = oid;
  const uint32_t x = static_cast<uint32_t>(TakeFirstArc(rest));
  const uint32_t y = static_cast<uint32_t>(TakeFirstArc(rest));
  std::string out = BerEncodeSubIdentifier(static_cast<int32_t>(40u * x + y));
  while (!rest.empty()) out += BerEncodeSubIdentifier(TakeFirstArc(rest));
  return out;
}

std::string BerToOid(const std::string& content) {
  std::string text;
  size_t pos = 1;
  bool first = true;
  while (pos <= content.size()) {
    int32_t s = BerDecodeSubIdentifier(pos, content);
    if (first) {
      text = IntToText(s / 40);
      s %= 40;
      first = false;
    }
    text += '.';
    text += IntToText(s);
  }
  return text;
}
