#include "cli/oid.h"

#include <cstddef>

namespace kelvast::cli {

namespace {

constexpr size_t kMaxArcs = 128;

// One arc of decimal digits, at most 4294967295; false for anything else.
bool ParseArc(const std::string& text, uint32_t& arc) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  arc = static_cast<uint32_t>(value);
  return true;
}

// One arc as the codec prints it: an optional minus sign and decimal digits of a
// signed 32-bit number. Anything else gives 0.
int64_t CodecArc(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size() || text.size() - i > 10) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

bool ParseUserOid(const std::string& text, OidArcs& arcs) {
  arcs.clear();
  std::string rest = text;
  if (!rest.empty() && rest[0] == '.') rest.erase(0, 1);
  if (rest.empty()) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = rest.find('.', start);
    const std::string piece = rest.substr(start, dot == std::string::npos ? dot : dot - start);
    uint32_t arc = 0;
    if (!ParseArc(piece, arc) || arcs.size() == kMaxArcs) {
      arcs.clear();
      return false;
    }
    arcs.push_back(arc);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // The first two arcs share one sub-identifier, 40 * first + second.
  const bool ok = arcs.size() >= 2 && arcs[0] <= 2 && (arcs[0] == 2 || arcs[1] < 40) &&
                  uint64_t{arcs[0]} * 40 + arcs[1] <= UINT32_MAX;
  if (!ok) arcs.clear();
  return ok;
}

std::string CodecOidText(const OidArcs& arcs) {
  std::string out;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(static_cast<int32_t>(arcs[i]));
  }
  return out;
}

OidArcs ArcsFromCodec(const std::string& text) {
  OidArcs arcs;
  if (text.empty()) return arcs;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string piece = text.substr(start, dot == std::string::npos ? dot : dot - start);
    arcs.push_back(static_cast<uint32_t>(CodecArc(piece)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (arcs.size() >= 2) {
    // The codec wrote S div 40 and S mod 40 of the first sub-identifier S, both
    // from S read as signed; put S together again and split it the X.690 way.
    const uint32_t s = static_cast<uint32_t>(
        static_cast<int64_t>(static_cast<int32_t>(arcs[0])) * 40 + static_cast<int32_t>(arcs[1]));
    if (s < 40) {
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
  return arcs;
}

std::string OidText(const OidArcs& arcs) {
  std::string out;
  for (size_t i = 0; i < arcs.size(); ++i) {
    if (i > 0) out += '.';
    out += std::to_string(arcs[i]);
  }
  return out;
}

bool IsUnder(const OidArcs& oid, const OidArcs& root) {
  if (oid.size() <= root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (oid[i] != root[i]) return false;
  return true;
}

}  // namespace kelvast::cli
