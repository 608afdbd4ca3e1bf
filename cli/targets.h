// The agents a scan or poll talks to: addresses, ranges, CIDR blocks and host
// names, typed on the command line or read from a file, kept as ranges so that a
// /8 costs no more memory than one address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/udpbatch.h"
#include "tools/target.h"

namespace kelvast::cli {

using namespace tools;  // the command line is written over the tools

class TargetList {
 public:
  // Adds one target text, with udp: or udp6: before it and :PORT after it
  // as a HOST takes them (IPv6 addresses in brackets before a port):
  //   192.0.2.7            one address (or a host name, resolved now, or an IPv6 address)
  //   10.0.0.1-200         the last octet from 1 to 200
  //   10.0.0.1-10.0.3.255  every address from the first to the second
  //   192.0.2.0/24         every address of the block (also /31 and /32)
  // False with the reason in error when it is none of these.
  bool Add(const std::string& text, std::string& error);
  // Adds the targets of a file: one or more per line, separated by blanks;
  // "#" starts a comment. False with the reason (and the line) in error.
  bool AddFile(const std::string& path, std::string& error);

  // Gives every target without a port of its own this one, merges the
  // targets given more than once, and leaves out the IPv4 addresses no agent
  // answers from: multicast (224/4), reserved (240/4, with the broadcast
  // address) and "this network" (0/8). The order becomes that of the
  // addresses.
  void Finish(uint16_t defaultPort);
  uint64_t Duplicates() const { return FDuplicates; }  // merged by Finish
  uint64_t Skipped() const { return FSkipped; }        // left out by Finish

  uint64_t Size() const { return FSize; }
  // The address of target i (0 <= i < Size()) with its port, or this one when
  // it has none of its own.
  TUDPAddress At(uint64_t i, uint16_t port) const;

 private:
  struct Range {
    uint64_t Start;  // index of its first target
    uint32_t First;  // IPv4, host byte order
    uint32_t Count;  // 0 for a resolved address
    TUDPAddress Address;
    uint16_t Port = 0;  // 0: none of its own
  };
  void AddRange(uint64_t first, uint64_t last, uint16_t port);
  std::vector<Range> FRanges;
  uint64_t FSize = 0;
  uint64_t FDuplicates = 0;
  uint64_t FSkipped = 0;
};

// A dotted quad, four numbers 0 to 255; false when the text is not one.
bool ParseDottedQuad(const std::string& text, uint32_t& address);

}  // namespace kelvast::cli
