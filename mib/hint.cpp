// DISPLAY-HINT clauses (RFC 2579, section 3.1) applied to values.
#include <cstdio>

#include "mib/mib.h"

namespace kelvast::mib {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One octet format of an octet string hint (RFC 2579).
struct OctetSpec {
  bool Repeat = false;  // '*': the first octet of the data says how often it applies
  size_t Length = 0;    // octets it takes (at most, for 'a' and 't')
  char Format = 0;      // d x o a t
  char Separator = 0;   // 0: none
  char Terminator = 0;  // 0: none (only with Repeat)
};

bool ParseOctetHint(std::string_view hint, std::vector<OctetSpec>& specs) {
  size_t i = 0;
  while (i < hint.size()) {
    OctetSpec spec;
    if (hint[i] == '*') {
      spec.Repeat = true;
      ++i;
    }
    if (i >= hint.size() || !IsDigit(hint[i])) return false;
    while (i < hint.size() && IsDigit(hint[i])) {
      spec.Length = spec.Length * 10 + static_cast<size_t>(hint[i] - '0');
      if (spec.Length > 65535) return false;
      ++i;
    }
    // An octet format that takes no octets would never get past the data: RFC 2579
    // asks for a length of one or more octets, and a hint that breaks that rule
    // is not applied (the value shows as if it had none).
    if (spec.Length == 0) return false;
    if (i >= hint.size()) return false;
    spec.Format = hint[i++];
    if (spec.Format != 'd' && spec.Format != 'x' && spec.Format != 'o' && spec.Format != 'a' &&
        spec.Format != 't')
      return false;
    if (i < hint.size() && !IsDigit(hint[i]) && hint[i] != '*') spec.Separator = hint[i++];
    if (spec.Repeat && i < hint.size() && !IsDigit(hint[i]) && hint[i] != '*')
      spec.Terminator = hint[i++];
    specs.push_back(spec);
  }
  return !specs.empty();
}

// Appends n octets from data[pos] in one format; false when the octets do not suit it.
bool AppendOctets(const OctetSpec& spec, std::string_view data, size_t& pos, std::string& text) {
  size_t n = spec.Length;
  if (n > data.size() - pos) n = data.size() - pos;
  if (spec.Format == 'a' || spec.Format == 't') {
    for (size_t k = 0; k < n; ++k) {
      const auto c = static_cast<unsigned char>(data[pos + k]);
      const bool control = c < 0x20 && c != '\r' && c != '\n' && c != '\t';
      if (control || c == 0x7F || (spec.Format == 'a' && c > 0x7F)) return false;
    }
    text.append(data.substr(pos, n));
    pos += n;
    return true;
  }
  if (n == 0 || n > 8) return false;
  uint64_t value = 0;
  for (size_t k = 0; k < n; ++k) value = (value << 8) | static_cast<unsigned char>(data[pos + k]);
  pos += n;
  char piece[32];
  const char* form = spec.Format == 'd' ? "%llu" : spec.Format == 'x' ? "%llx" : "%llo";
  std::snprintf(piece, sizeof piece, form, static_cast<unsigned long long>(value));
  text += piece;
  return true;
}

}  // namespace

bool ApplyOctetHint(std::string_view hint, std::string_view bytes, std::string& text) {
  std::vector<OctetSpec> specs;
  if (!ParseOctetHint(hint, specs)) return false;
  text.clear();
  size_t pos = 0;
  size_t which = 0;
  while (pos < bytes.size()) {
    const OctetSpec& spec = specs[which];
    if (which + 1 < specs.size()) ++which;  // the last one applies to what remains
    size_t times = 1;
    if (spec.Repeat) times = static_cast<unsigned char>(bytes[pos++]);
    for (size_t t = 0; t < times && pos < bytes.size(); ++t) {
      if (!AppendOctets(spec, bytes, pos, text)) return false;
      const bool lastTime = t + 1 == times;
      if (spec.Separator != 0 && pos < bytes.size() && !(lastTime && spec.Terminator != 0))
        text += spec.Separator;
    }
    if (spec.Terminator != 0 && pos < bytes.size()) text += spec.Terminator;
  }
  return true;
}

bool ApplyIntegerHint(std::string_view hint, int64_t value, std::string& text) {
  if (hint.empty()) return false;
  const char kind = hint[0];
  char piece[80];
  if (kind == 'x' || kind == 'o' || kind == 'b') {
    if (hint.size() != 1 || value < 0) return false;
    const auto u = static_cast<uint64_t>(value);
    if (kind == 'b') {
      text.clear();
      for (int bit = 63; bit >= 0; --bit)
        if (!text.empty() || ((u >> bit) & 1u) != 0) text += ((u >> bit) & 1u) ? '1' : '0';
      if (text.empty()) text.push_back('0');
      return true;
    }
    std::snprintf(piece, sizeof piece, kind == 'x' ? "%llx" : "%llo",
                  static_cast<unsigned long long>(u));
    text = piece;
    return true;
  }
  if (kind != 'd') return false;
  size_t places = 0;
  if (hint.size() > 1) {
    if (hint[1] != '-' || hint.size() < 3 || hint.size() > 4) return false;
    for (size_t i = 2; i < hint.size(); ++i) {
      if (!IsDigit(hint[i])) return false;
      places = places * 10 + static_cast<size_t>(hint[i] - '0');
    }
  }
  const bool negative = value < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::snprintf(piece, sizeof piece, "%llu", static_cast<unsigned long long>(magnitude));
  std::string digits = piece;
  if (places > 0) {
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  text = negative ? "-" + digits : digits;
  return true;
}

}  // namespace kelvast::mib
