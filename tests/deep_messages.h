// Test and benchmark helpers: messages whose items nest deeply, built in time
// linear in their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

// levels SEQUENCEs, each holding the next; the innermost one holds inner.
inline std::string NestedSequences(size_t levels, const std::string& inner = std::string()) {
  // Headers from the inside out: each wraps the length of all that is inside it.
  std::vector<std::string> headers;
  headers.reserve(levels);
  uint64_t length = inner.size();
  for (size_t k = 0; k < levels; ++k) {
    std::string header(1, static_cast<char>(kelvast::BerTag::Sequence));
    header += kelvast::BerEncodeLength(length);
    length += header.size();
    headers.push_back(std::move(header));
  }
  std::string out;
  out.reserve(length);
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) out += *it;
  out += inner;
  return out;
}

// A version-2c GetResponse with request-id id and one binding whose value is
// levels nested SEQUENCEs.
inline std::string NestedValueReply(size_t levels, int32_t id = 1) {
  kelvast::TSNMPRec r;
  r.Version = kelvast::SnmpVersion::V2c;
  r.PDUType = kelvast::PduType::GetResponse;
  r.ID = id;
  // The record writes a value of any other tag as a header and the text's
  // bytes: the outermost SEQUENCE's content is the rest of the nest.
  r.AddVariable("1.3.6.1.2.1.1.1.0", levels > 0 ? NestedSequences(levels - 1) : std::string(),
                kelvast::BerTag::Sequence);
  return r.BuildPacket();
}
