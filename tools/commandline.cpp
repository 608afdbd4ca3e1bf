/*
 * Builds the text of shell commands that repeat an operation on an agent. RepeatCommandLines calls
 * Line once for our program and, where NetSnmpName finds a counterpart, once more for net-snmp's.
 * Line puts the program first, then the options, the agent and the arguments, passing free text
 * through ShellQuote on the way. The name functions turn enum values into the words used after the
 * options.
 */
#include "tools/commandline.h"

#include <cstdio>

namespace kelvast::tools {

namespace {

struct NetSnmpCommand {
  std::string_view Ours;
  std::string_view Theirs;
};

constexpr NetSnmpCommand kNetSnmpCommands[] = {
    {"get", "snmpget"},     {"next", "snmpgetnext"},       {"bulk", "snmpbulkget"},
    {"set", "snmpset"},     {"walk", "snmpwalk"},          {"bulkwalk", "snmpbulkwalk"},
    {"table", "snmptable"}, {"translate", "snmptranslate"}};

// An empty result means net-snmp has no counterpart, as for "diagnose", and RepeatCommandLines
// then leaves that line empty. The views point at string literals, so they stay valid after the
// call.
std::string_view NetSnmpName(std::string_view command) {
  for (const NetSnmpCommand& c : kNetSnmpCommands)
    if (c.Ours == command) return c.Theirs;
  return {};
}

// A colon is enough to tell, since the host is kept apart from its port and neither a host name
// nor an IPv4 address contains one.
bool IsIpv6Literal(const std::string& host) {
  return host.find(':') != std::string::npos;
}

// [udp6:]HOST[:PORT], brackets around an IPv6 address when a port follows or
// the prefix would make it ambiguous.
std::string AgentText(const TAgentTarget& agent) {
  std::string text;
  // Port 161 is left out, as is an empty one. Host ::1 gives "udp6:::1" with port 161 and
  // "udp6:[::1]:1161" with port 1161, where the brackets keep the port apart from the address.
  const bool port = !agent.Port.empty() && agent.Port != "161";
  if (agent.Ipv6Only || IsIpv6Literal(agent.Host)) text += "udp6:";
  if (IsIpv6Literal(agent.Host) && port) {
    text += '[';
    text += agent.Host;
    text += ']';
  } else {
    text += agent.Host;
  }
  if (port) {
    text += ':';
    text += agent.Port;
  }
  return text;
}

std::string Hex(const std::string& octets) {
  std::string text = "0x";
  // Two hex digits and the terminating null.
  char two[3];
  // The octet is read as unsigned: a negative char would widen to something like ffffff80, and the
  // two digits kept would be "ff" instead of "80".
  for (unsigned char c : octets) {
    std::snprintf(two, sizeof two, "%02x", c);
    text += two;
  }
  return text;
}

void Add(std::string& line, std::string_view word) {
  line += ' ';
  line += word;
}

void Add(std::string& line, std::string_view option, std::string_view value) {
  Add(line, option);
  Add(line, value);
}

// The options that say how to speak to the agent, the same for both programs
// but for the passphrases.
std::string Options(const TAgentTarget& agent, bool netSnmp) {
  std::string line;
  if (agent.Version == SnmpVersion::V1) Add(line, "-v", "1");
  if (agent.Version == SnmpVersion::V2c) Add(line, "-v", "2c");
  if (agent.Version == SnmpVersion::V3) {
    Add(line, "-v", "3");
    Add(line, "-u", ShellQuote(agent.User.Name));
    Add(line, "-l", LevelName(agent.User.Level));
    // Each level adds to the one below: authentication options from authNoPriv up, privacy options
    // only at authPriv.
    if (agent.User.Level != TV3Flags::NoAuthNoPriv) {
      Add(line, "-a", AuthProtocolName(agent.User.AuthMode));
      // Double quotes let the shell expand the variable when the line is run. ShellQuote would put
      // it in single quotes, and the program would get the literal text.
      if (netSnmp) Add(line, "-A", "\"$KELVAST_SNMP_PASSWORD\"");
    }
    if (agent.User.Level == TV3Flags::AuthPriv) {
      Add(line, "-x", PrivProtocolName(agent.User.PrivMode));
      if (netSnmp) Add(line, "-X", "\"$KELVAST_SNMP_PRIV_PASSWORD\"");
    }
    if (!agent.Context.empty()) Add(line, "-n", ShellQuote(agent.Context));
    if (!agent.ContextEngineId.empty()) Add(line, "-E", Hex(agent.ContextEngineId));
    if (!agent.SecurityEngineId.empty()) Add(line, "-e", Hex(agent.SecurityEngineId));
  } else {
    Add(line, "-c", ShellQuote(agent.Community));
  }
  if (agent.TimeoutMs != kDefaultTimeoutMs) {
    char seconds[32];
    // The target holds milliseconds while -t takes seconds. Dividing by 1000.0 keeps the fraction
    // and %g drops trailing zeros: 1500 gives "1.5" and 2000 gives "2".
    std::snprintf(seconds, sizeof seconds, "%g", agent.TimeoutMs / 1000.0);
    Add(line, "-t", seconds);
  }
  if (agent.Retries != kDefaultRetries) Add(line, "-r", std::to_string(agent.Retries));
  return line;
}

std::string Line(std::string program, const TAgentTarget& agent, bool netSnmp,
                 const std::vector<std::string>& args) {
  program += Options(agent, netSnmp);
  // The agent is quoted as one word, which matters for the bracketed form, because brackets are
  // pattern characters to a shell.
  Add(program, ShellQuote(AgentText(agent)));
  for (const std::string& arg : args) Add(program, ShellQuote(arg));
  return program;
}

}  // namespace

TCommandLines RepeatCommandLines(const TAgentTarget& agent, std::string_view command,
                                 const std::vector<std::string>& args) {
  TCommandLines lines;
  std::string ours = "kelvast-snmp ";
  ours += command;
  lines.Kelvast = Line(std::move(ours), agent, false, args);
  const std::string_view theirs = NetSnmpName(command);
  if (!theirs.empty()) lines.NetSnmp = Line(std::string(theirs), agent, true, args);
  return lines;
}

const char* LevelName(TV3Flags level) {
  switch (level) {
    case TV3Flags::NoAuthNoPriv:
      return "noAuthNoPriv";
    case TV3Flags::AuthNoPriv:
      return "authNoPriv";
    case TV3Flags::AuthPriv:
      // The last level breaks out to the return after the switch, so every path gives a string;
      // the two protocol functions below do the same.
      break;
  }
  return "authPriv";
}

const char* AuthProtocolName(TV3Auth mode) {
  switch (mode) {
    case TV3Auth::AuthMD5:
      return "MD5";
    case TV3Auth::AuthSHA1:
      return "SHA";
    case TV3Auth::AuthSHA224:
      return "SHA-224";
    case TV3Auth::AuthSHA256:
      return "SHA-256";
    case TV3Auth::AuthSHA384:
      return "SHA-384";
    case TV3Auth::AuthSHA512:
      break;
  }
  return "SHA-512";
}

const char* PrivProtocolName(TV3Priv mode) {
  switch (mode) {
    case TV3Priv::PrivDES:
      return "DES";
    case TV3Priv::PrivAES:
      return "AES";
    case TV3Priv::PrivAES192:
      return "AES-192";
    case TV3Priv::PrivAES256:
      return "AES-256";
    case TV3Priv::PrivAES192Reeder:
      return "AES-192-C";
    case TV3Priv::PrivAES256Reeder:
      return "AES-256-C";
    case TV3Priv::Priv3DES:
      break;
  }
  return "3DES";
}

std::string ShellQuote(std::string_view text) {
  // An empty text starts out as not plain and so comes back as '', which keeps its place as an
  // argument. Unquoted, it would vanish and the next word would be taken for the option's value.
  bool plain = !text.empty();
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("._:/@%+=,-").find(c) != std::string_view::npos;
    if (!safe) plain = false;
  }
  if (plain) return std::string(text);
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped quote
    // added and a new part opened: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace kelvast::tools
