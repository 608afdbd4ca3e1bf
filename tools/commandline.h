// The command lines that repeat an operation on an agent: ours (kelvast-snmp)
// and net-snmp's, for a person to copy. Passphrases never appear in them: ours
// reads them from KELVAST_SNMP_PASSWORD and KELVAST_SNMP_PRIV_PASSWORD, and
// net-snmp's line takes them from the same variables through the shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/agent.h"

namespace kelvast::tools {

struct TCommandLines {
  std::string Kelvast;
  std::string NetSnmp;  // empty when net-snmp has no such command
};

// The command lines of our command ("get", "next", "bulk", "set", "walk",
// "bulkwalk", "table", "diagnose", ...) on the agent; args are what follows
// the agent (options both programs read, objects, a set's OID TYPE VALUE),
// each quoted for a POSIX shell where it needs it.
TCommandLines RepeatCommandLines(const TAgentTarget& agent, std::string_view command,
                                 const std::vector<std::string>& args);

// The security level as both programs take it after -l ("authPriv").
const char* LevelName(TV3Flags level);
// The protocols as both programs take them after -a and -x ("SHA-256",
// "AES-256-C").
const char* AuthProtocolName(TV3Auth mode);
const char* PrivProtocolName(TV3Priv mode);

// text quoted for a POSIX shell: as it is when it holds only characters the
// shell leaves alone, else in single quotes.
std::string ShellQuote(std::string_view text);

}  // namespace kelvast::tools
