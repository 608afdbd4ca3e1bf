// One agent as a tool talks to it: where it is and how to speak to it. The
// command line fills it from its options, the workbench from a saved agent;
// what works on an agent below both front ends (the check-up, walks, tables)
// takes it.
#pragma once

#include <cstdint>
#include <string>

#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast::tools {

// How an agent is spoken to unless the user says otherwise (net-snmp's tools'
// defaults, where they have one).
constexpr int32_t kDefaultVersion = SnmpVersion::V1;
constexpr int32_t kDefaultTimeoutMs = 1000;  // per try
constexpr int32_t kDefaultRetries = 5;       // tries after the first

struct TAgentTarget {
  std::string Host;       // a name, an IPv4 address, or an IPv6 address without brackets
  std::string Port;       // decimal text ("161")
  bool Ipv6Only = false;  // udp6: only an IPv6 address will do
  int32_t Version = kDefaultVersion;
  std::string Community;         // versions 1 and 2c
  TV3User User;                  // version 3
  std::string Context;           // contextName
  std::string ContextEngineId;   // octets; empty: the agent's own
  std::string SecurityEngineId;  // octets; empty: discovered
  int32_t TimeoutMs = kDefaultTimeoutMs;
  int32_t Retries = kDefaultRetries;
};

}  // namespace kelvast::tools
