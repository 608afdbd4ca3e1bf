#include "cli/targets.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kelvast::cli {

namespace {

bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > max) return false;
  value = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

bool ParseDottedQuad(const std::string& text, uint32_t& address) {
  uint32_t result = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t dot = part < 3 ? text.find('.', start) : text.size();
    if (dot == std::string::npos) return false;
    uint32_t octet = 0;
    if (!ParseNumber(text.substr(start, dot - start), 255, octet)) return false;
    result = (result << 8) | octet;
    start = dot + 1;
  }
  address = result;
  return true;
}

bool TargetList::Add(const std::string& text, std::string& error) {
  uint32_t first = 0, last = 0;
  const size_t slash = text.find('/');
  const size_t dash = text.find('-');
  if (slash != std::string::npos) {
    uint32_t length = 0;
    if (!ParseDottedQuad(text.substr(0, slash), first) ||
        !ParseNumber(text.substr(slash + 1), 32, length)) {
      error = "not a CIDR block (A.B.C.D/LENGTH, LENGTH 0 to 32): " + text;
      return false;
    }
    const uint32_t mask = length == 0 ? 0 : 0xFFFFFFFFu << (32 - length);
    first &= mask;
    last = first | ~mask;
  } else if (dash != std::string::npos && ParseDottedQuad(text.substr(0, dash), first)) {
    const std::string end = text.substr(dash + 1);
    uint32_t octet = 0;
    if (ParseNumber(end, 255, octet)) {
      last = (first & 0xFFFFFF00u) | octet;
    } else if (!ParseDottedQuad(end, last)) {
      error = "not an address range (A.B.C.D-E or A.B.C.D-A.B.C.E): " + text;
      return false;
    }
    if (last < first) {
      error = "the range ends before it starts: " + text;
      return false;
    }
  } else if (ParseDottedQuad(text, first)) {
    last = first;
  } else {
    // A host name or an IPv6 address.
    Range r{FSize, 0, 0, {}};
    if (text.empty() || !ResolveUDPAddress(text, 0, r.Address)) {
      error = "unknown host or bad target: " + text;
      return false;
    }
    FRanges.push_back(r);
    FSize += 1;
    return true;
  }
  // A /0 holds 2^32 addresses, one more than a 32-bit count: it is two ranges.
  const uint64_t count = static_cast<uint64_t>(last) - first + 1;
  uint64_t done = 0;
  while (done < count) {
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count - done, 0x80000000u));
    FRanges.push_back(Range{FSize, first + static_cast<uint32_t>(done), piece, {}});
    FSize += piece;
    done += piece;
  }
  return true;
}

bool TargetList::AddFile(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read the target file " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      if (!Add(word, error)) {
        error = path + " line " + std::to_string(number) + ": " + error;
        return false;
      }
    }
  }
  return true;
}

TUDPAddress TargetList::At(uint64_t i, uint16_t port) const {
  // The range that holds index i: the last one starting at or before it.
  auto it = std::upper_bound(FRanges.begin(), FRanges.end(), i,
                             [](uint64_t index, const Range& r) { return index < r.Start; });
  const Range& r = *(it - 1);
  if (r.Count == 0) {
    TUDPAddress a = r.Address;
    a.SetPort(port);
    return a;
  }
  return MakeUDPAddress4(r.First + static_cast<uint32_t>(i - r.Start), port);
}

}  // namespace kelvast::cli
