#include "tools/oid.h"

#include <cctype>
#include <charconv>
#include <cstddef>

#include "tools/format.h"
#include "tools/names.h"

namespace kelvast::tools {

namespace {

constexpr size_t kMaxArcs = 128;

// One arc of decimal digits, at most 4294967295; false for anything else.
bool ParseArc(const std::string& text, size_t start, size_t end, uint32_t& arc) {
  if (end == start || end - start > 10) return false;
  uint64_t value = 0;
  for (size_t i = start; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return false;
  arc = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

static bool ParseNumericOid(const std::string& text, OidArcs& arcs) {
  arcs.clear();
  size_t start = !text.empty() && text[0] == '.' ? 1 : 0;
  if (start == text.size()) return false;
  for (;;) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    uint32_t arc = 0;
    if (!ParseArc(text, start, dot, arc) || arcs.size() == kMaxArcs) {
      arcs.clear();
      return false;
    }
    arcs.push_back(arc);
    if (dot == text.size()) break;
    start = dot + 1;
  }
  // The first two arcs share one sub-identifier, 40 * first + second. A lone
  // first arc (".1", the root of everything) goes out as that arc and 0.
  const bool ok =
      arcs[0] <= 2 && (arcs.size() == 1 || ((arcs[0] == 2 || arcs[1] < 40) &&
                                            uint64_t{arcs[0]} * 40 + arcs[1] <= UINT32_MAX));
  if (!ok) arcs.clear();
  return ok;
}

// The first two arcs as X.690 allows them: the first 0, 1 or 2, the second
// below 40 unless the first is 2.
static bool UsableStart(const OidArcs& arcs) {
  return !arcs.empty() && arcs.size() <= kMaxArcs && arcs[0] <= 2 &&
         (arcs.size() == 1 || arcs[0] == 2 || arcs[1] < 40);
}

bool ParseUserOid(const std::string& text, OidArcs& arcs) {
  std::string error;
  return ParseUserOid(text, arcs, error);
}

bool ParseUserOid(const std::string& text, OidArcs& arcs, std::string& error) {
  if (ParseNumericOid(text, arcs)) return true;
  const bool named = text.find_first_not_of("0123456789.") != std::string::npos;
  if (!named) {
    error = "not an object identifier: " + text;
    return false;
  }
  if (!ParseNamedOid(text, arcs, error)) {
    // Digits first: a mistyped number rather than an unknown name.
    const size_t first = text.find_first_not_of('.');
    if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(text[first])))
      error = "not an object identifier: " + text;
    arcs.clear();
    return false;
  }
  if (!UsableStart(arcs)) {
    arcs.clear();
    error = "not an object identifier: " + text;
    return false;
  }
  return true;
}

std::string ShowOid(const OidArcs& arcs, const OutputStyle& style) {
  std::string out;
  AppendOid(out, arcs, style);
  return out;
}

void AppendOid(std::string& out, const OidArcs& arcs, const OutputStyle& style) {
  if (style.OidForm != 'n' && NamesShown()) {
    out += NamedOid(arcs, style.OidForm, style.NumericIndex);
    return;
  }
  out.reserve(out.size() + arcs.size() * 4 + 16);
  size_t first = 0;
  if (style.OidForm != 'n' && !arcs.empty() && arcs[0] <= 2) {
    // The names of the three top arcs are known without any MIB: ".iso.3.6.1"
    // in the full form, "iso.3.6.1" otherwise, as net-snmp shows them.
    static const char* const kTop[] = {"ccitt", "iso", "joint-iso-ccitt"};
    if (style.OidForm == 'f') out += '.';
    out += kTop[arcs[0]];
    first = 1;
  }
  char digits[16];
  for (size_t i = first; i < arcs.size(); ++i) {
    if (i > 0 || style.OidForm == 'n') out += '.';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, arcs[i]).ptr);
  }
}

bool IsUnder(const OidArcs& oid, const OidArcs& root) {
  if (oid.size() <= root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (oid[i] != root[i]) return false;
  return true;
}

}  // namespace kelvast::tools
