// The command line of kelvast-snmp: what it may say and what it asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "snmp/snmpsend.h"

namespace kelvast::cli {

enum class Command { Get, Next, Bulk, Walk, Set, Trap };

// Exit status of the program.
namespace ExitCode {
constexpr int Ok = 0;          // an answer came with error status 0 (or the trap was sent)
constexpr int NoAnswer = 1;    // timeout, unreachable, unresolvable host, unusable reply
constexpr int Usage = 2;       // the command line is wrong
constexpr int AgentError = 3;  // the agent answered with an error
}  // namespace ExitCode

// One binding to send, in the texts the record encodes.
struct SendBinding {
  std::string Oid;  // codec text (see CodecOidText)
  std::string Value;
  int32_t Tag = 5;
};

struct Options {
  Command Cmd = Command::Get;
  int32_t Version = SnmpVersion::V1;
  std::string Community = "meadow";
  std::string Port;  // decimal text; "161" (requests) or "162" (trap) when not given
  int32_t TimeoutMs = 5000;
  // Version 3
  std::string User;
  TV3Flags Level = TV3Flags::NoAuthNoPriv;
  TV3Auth Auth = TV3Auth::AuthMD5;
  std::string Password;
  // bulk and walk
  int32_t NonRepeaters = 0;
  int32_t MaxRepetitions = 10;
  // trap
  std::string Enterprise;  // codec text
  int32_t Generic = 0;
  int32_t Specific = 0;
  std::string AgentAddr;           // empty: this machine's address towards the host
  std::optional<uint32_t> Uptime;  // empty: this machine's uptime
  // output
  bool Hex = false;
  bool Json = false;

  std::string Host;
  std::vector<std::string> Oids;      // get, next, bulk, walk: codec texts
  std::vector<SendBinding> Bindings;  // set, trap
};

struct ParsedCommandLine {
  enum class Kind { Run, Help, Version, Error } What = Kind::Error;
  Options Opts;
  std::string Error;  // for Kind::Error: the problem, in plain words
};

// Reads the arguments after the program name. envPassword is the value of
// KELVAST_SNMP_PASSWORD (nullptr when unset); -A takes precedence over it.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const char* envPassword);

// The usage text, ending in a line break.
std::string UsageText();

// "kelvast-snmp VERSION" and a line break.
std::string VersionText();

// The binding for a set or trap triple OID TYPE VALUE, TYPE one of
// i u c g t a o s x; false with the reason in error when it is not one.
bool MakeBinding(const std::string& oid, const std::string& type, const std::string& value,
                 SendBinding& binding, std::string& error);

}  // namespace kelvast::cli
