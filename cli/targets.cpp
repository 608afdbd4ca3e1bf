/*
 * Turns target texts into a compact list of index ranges and hands out one socket address per
 * index. Texts arrive through Add, directly or word by word from AddFile, and become either IPv4
 * ranges or single resolved addresses, which are marked by a Count of 0. Finish then settles
 * ports, clips, sorts and merges the list and numbers it anew, so an index obtained before it may
 * mean another target afterwards. At finds the range holding an index by binary search, which
 * relies on every addition starting at the current FSize.
 */
#include "cli/targets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "tools/target.h"

namespace kelvast::cli {

namespace {

// Decimal digits only, so signs and blanks fail, and value is left untouched on failure. The limit
// of ten characters keeps the sum far inside 64 bits, so the check against max cannot be fooled by
// overflow.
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
    // The fourth part runs to the end of the text, so a fifth number leaves a dot in it and fails
    // as a number.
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

void TargetList::AddRange(uint64_t first, uint64_t last, uint16_t port) {
  // A /0 holds 2^32 addresses, one more than a 32-bit count: it is two ranges.
  const uint64_t count = last - first + 1;
  uint64_t done = 0;
  while (done < count) {
    // Count is 32 bits wide and 0 marks a resolved address, so a full 2^32 must never be cast into
    // it. Pieces of at most 2^31 prevent that.
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count - done, 0x80000000u));
    FRanges.push_back(Range{FSize, static_cast<uint32_t>(first + done), piece, {}, port});
    FSize += piece;
    done += piece;
  }
}

bool TargetList::Add(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = "an empty target";
    return false;
  }
  Target target;
  if (!ParseTarget(text, target, error)) return false;
  uint32_t portNumber = 0;
  if (!target.Port.empty()) ParseNumber(target.Port, 65535, portNumber);
  const uint16_t port = static_cast<uint16_t>(portNumber);
  const std::string& host = target.Host;
  uint32_t first = 0, last = 0;
  const size_t slash = host.find('/');
  // A dash alone makes no range: in "my-host" the part before it is no dotted quad, so the text
  // goes on to be resolved as a name.
  const size_t dash = host.find('-');
  const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
  if (slash != std::string::npos) {
    uint32_t length = 0;
    if (!ParseDottedQuad(host.substr(0, slash), first) ||
        !ParseNumber(host.substr(slash + 1), 32, length)) {
      error = "not a CIDR block (A.B.C.D/LENGTH, LENGTH 0 to 32): " + text;
      return false;
    }
    const uint32_t mask = length == 0 ? 0 : 0xFFFFFFFFu << (32 - length);
    first &= mask;
    last = first | ~mask;
  } else if (dash != std::string::npos && ParseDottedQuad(host.substr(0, dash), first)) {
    const std::string end = host.substr(dash + 1);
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
  } else if (ParseDottedQuad(host, first)) {
    last = first;
  } else if (numeric) {
    error = "not an IPv4 address (four numbers 0 to 255 joined by dots): " + text;
    return false;
  } else {
    // A host name or an IPv6 address.
    Range r{FSize, 0, 0, {}, port};
    const std::string address = target.Ipv6Only ? ResolveIpv6(host) : host;
    if (address.empty() || !ResolveUDPAddress(address, 0, r.Address)) {
      error = "unknown host: " + text;
      return false;
    }
    FRanges.push_back(r);
    // A resolved host takes one index although its Count is 0.
    FSize += 1;
    return true;
  }
  if (target.Ipv6Only) {
    error = "udp6: is for IPv6; use udp: or no prefix for the IPv4 addresses " + text;
    return false;
  }
  AddRange(first, last, port);
  return true;
}

bool TargetList::AddFile(const std::string& path, std::string& error) {
  // Only a regular file: a directory reads as empty, and a FIFO or a device
  // would block or never end.
  std::error_code code;
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (code || !std::filesystem::exists(status)) {
    error = "cannot read the target file " + path + ": no such file";
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = "the target file " + path + " is a directory";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "the target file " + path + " is not a regular file";
    return false;
  }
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
      // Targets added before a bad word stay in the list when this fails.
      if (!Add(word, error)) {
        error = path + " line " + std::to_string(number) + ": " + error;
        return false;
      }
    }
  }
  return true;
}

void TargetList::Finish(uint16_t defaultPort) {
  struct Block {
    uint16_t Port;
    uint64_t First, Last;
  };
  // Where agents may answer from: above 0/8, below 224/4 and 240/4.
  constexpr uint64_t kLowest = 0x01000000u, kHighest = 0xDFFFFFFFu;
  std::vector<Block> blocks;
  std::vector<Range> others;
  std::set<std::pair<std::string, uint16_t>> seen;
  for (const Range& r : FRanges) {
    const uint16_t port = r.Port != 0 ? r.Port : defaultPort;
    uint32_t address = 0;
    // For a resolved address these values mean nothing yet; the branch below replaces them or
    // leaves the loop round.
    uint64_t first = r.First, last = static_cast<uint64_t>(r.First) + r.Count - 1;
    if (r.Count == 0) {
      // A host that resolved to IPv4 becomes a block of one address, so it also merges with ranges
      // that contain it. Others can only be compared by address text and port.
      if (r.Address.Family() != 4 || !ParseDottedQuad(r.Address.Text(), address)) {
        if (seen.insert({r.Address.Text(), port}).second) {
          others.push_back(r);
          others.back().Port = port;
        } else {
          ++FDuplicates;
        }
        continue;
      }
      first = last = address;
    }
    const uint64_t low = std::max(first, kLowest), high = std::min(last, kHighest);
    if (low > high) {
      FSkipped += last - first + 1;
      continue;
    }
    FSkipped += (last - first) - (high - low);
    blocks.push_back(Block{port, low, high});
  }
  // The single merging pass below needs blocks of one port side by side, in order of their first
  // address.
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) {
    return a.Port != b.Port ? a.Port < b.Port : a.First < b.First;
  });
  FRanges.clear();
  FSize = 0;
  for (size_t k = 0; k < blocks.size();) {
    Block merged = blocks[k];
    for (++k;
         k < blocks.size() && blocks[k].Port == merged.Port && blocks[k].First <= merged.Last + 1;
         ++k) {
      // What the two have in common was given twice.
      const uint64_t overlapEnd = std::min(blocks[k].Last, merged.Last);
      if (overlapEnd >= blocks[k].First) FDuplicates += overlapEnd - blocks[k].First + 1;
      merged.Last = std::max(merged.Last, blocks[k].Last);
    }
    AddRange(merged.First, merged.Last, merged.Port);
  }
  // Resolved addresses follow all IPv4 blocks, in the order given, and need new start indexes
  // because the list was rebuilt.
  for (Range& r : others) {
    r.Start = FSize;
    FRanges.push_back(r);
    FSize += 1;
  }
}

TUDPAddress TargetList::At(uint64_t i, uint16_t port) const {
  // The range that holds index i: the last one starting at or before it.
  auto it = std::upper_bound(FRanges.begin(), FRanges.end(), i,
                             [](uint64_t index, const Range& r) { return index < r.Start; });
  // The first range starts at 0, so a valid index always has a range before the one found. With
  // starts 0 and 3, index 2 falls in the first range at offset 2.
  const Range& r = *(it - 1);
  if (r.Port != 0) port = r.Port;
  if (r.Count == 0) {
    TUDPAddress a = r.Address;
    a.SetPort(port);
    return a;
  }
  return MakeUDPAddress4(r.First + static_cast<uint32_t>(i - r.Start), port);
}

}  // namespace kelvast::cli
