// The command line of kelvast-snmp: what it may say and what it asks for,
// read the same way by the program and by the workbench (a pasted line).
// Option letters mean what they mean in net-snmp's tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snmp/snmpsend.h"
#include "snmp/value.h"
#include "tools/agent.h"
#include "tools/format.h"
#include "tools/names.h"

namespace kelvast::tools {

enum class Command {
  Get,
  Next,
  Bulk,
  Set,
  Walk,
  BulkWalk,
  Trap,
  Inform,
  Listen,
  Table,
  Translate,
  Scan,
  Poll,
  Record,
  Simulate,
  Diagnose
};

// A set of commands, one bit each, for the rows of the option table.
using CommandSet = uint32_t;
constexpr CommandSet Only(Command c) {
  return CommandSet{1} << static_cast<unsigned>(c);
}

// Exit status of the program.
namespace ExitCode {
constexpr int Ok = 0;          // an answer came with error status 0 (or the trap was sent)
constexpr int NoAnswer = 1;    // timeout, unreachable, unresolvable host, unusable reply
constexpr int Usage = 2;       // the command line is wrong
constexpr int AgentError = 3;  // the agent answered with an error
}  // namespace ExitCode

// The objects table reads at most unless --max-objects says otherwise: it
// holds every row in memory until the end, and an endless table would grow
// without bound.
constexpr uint64_t kTableMaxObjects = 500000;

// Version-3 digests and ciphers as -a and -x name them. AES192C and AES256C
// extend a short key as Cisco's devices do (net-snmp's AES-192-C, AES-256-C).
enum class AuthProtocol : uint8_t { MD5, SHA1, SHA224, SHA256, SHA384, SHA512 };
enum class PrivProtocol : uint8_t { DES, AES, AES192, AES256, AES192C, AES256C, DES3 };

// One binding to send, in the texts the record encodes.
using SendBinding = TAsyncBinding;

// scan's and poll's requests per second unless --rate says otherwise: polite
// on a real network (the rate of common network scanners' defaults).
constexpr double kDefaultRate = 100;

struct Options {
  Command Cmd = Command::Get;
  std::string CommandName;  // as typed: "get", "walk", ...
  int32_t Version = tools::kDefaultVersion;
  std::string Community = "meadow";
  // The agent: a host name or address, the UDP port as decimal text ("161",
  // "162" for trap when not given), and whether only IPv6 will do (udp6:).
  std::string Host;
  std::string Port;
  bool Ipv6Only = false;
  int32_t TimeoutMs = tools::kDefaultTimeoutMs;  // -t, per try
  int32_t Retries = tools::kDefaultRetries;      // -r: tries after the first
  // Version 3
  std::string User;
  TV3Flags Level = TV3Flags::NoAuthNoPriv;
  AuthProtocol Auth = AuthProtocol::MD5;
  std::string Password;  // authentication passphrase (-A or KELVAST_SNMP_PASSWORD)
  PrivProtocol Priv = PrivProtocol::DES;
  std::string PrivPassword;      // -X or KELVAST_SNMP_PRIV_PASSWORD
  std::string SecurityEngineId;  // -e, octets
  std::string ContextEngineId;   // -E, octets
  std::string Context;           // -n
  // GetBulk (-Cn, -Cr)
  int32_t NonRepeaters = 0;
  int32_t MaxRepetitions = 10;
  bool MaxRepetitionsGiven = false;  // -Cr was given
  // walks (-Cc, -Ci, -Cp, -CI)
  bool AllowNonIncreasing = false;
  bool IncludeStart = false;
  bool PrintCount = false;
  bool NoLeafGet = false;
  // walks and table: stop after this many objects (--max-objects; 0: no limit)
  uint64_t MaxObjects = 0;
  bool MaxObjectsGiven = false;
  // trap (version 1)
  std::string Enterprise;  // record text
  std::string AgentAddr;   // empty: this machine's address towards the host
  int32_t Generic = 0;
  int32_t Specific = 0;
  bool HaveUptime = false;  // false: this machine's uptime
  uint32_t Uptime = 0;
  // listen: every community given with -c (Community holds the last), where
  // to stop (0: never), and a file of version-3 users
  std::vector<std::string> Communities;
  uint64_t Count = 0;
  std::string UsersFile;
  int ReceiveBuffer = 0;  // listen --buffer: bytes (0: listen's default)
  // record: where the recording goes, what it is read from instead of an
  // agent, and whether it is made anonymous
  std::string OutputFile;
  std::string FromFile;
  bool Anonymize = false;
  // simulate: the recordings, and how the devices depart from them
  std::vector<std::string> DataPaths;
  double CounterRate = 0;
  bool ReadOnly = false;
  std::vector<std::pair<std::string, int32_t>> ErrorObjects;  // OID as typed, error status
  std::vector<std::string> OutOfOrder;                        // OIDs as typed
  uint32_t DelayMs = 0;                                       // each answer held back this long
  double DropPercent = 0;                                     // answers left unsent, in percent
  // diagnose: the whole run's deadline, the requests it may send, and the
  // write test of an object (record text; sysContact.0 unless given)
  int32_t DeadlineMs = 30000;
  uint64_t MaxRequests = 300;
  bool WriteTest = false;
  std::string WriteOid;
  bool RateGiven = false;  // --rate was given
  // get, next (-Cf): no second request without the objects that failed
  bool NoRetry = false;
  // table (-Ci, -Cf SEP)
  bool TableIndex = false;
  std::string TableSeparator;
  // translate (-Td)
  bool Details = false;
  // get, next, bulk, set, the walks, table, scan, poll: take answers that come
  // from another address than the one asked
  bool AnySender = false;
  // scan and poll: the targets as typed and the files of targets (-f), read
  // when the command runs; poll's interval (-i, 0: one round) and rounds; the
  // window (0: sized from the rate and the timeout), the rates (0: no limit);
  // --dry-run and --yes-all
  std::vector<std::string> Targets;
  std::vector<std::string> TargetFiles;
  double IntervalSeconds = 0;
  uint64_t Rounds = 0;
  size_t Window = 0;
  double Rate = kDefaultRate;
  double RatePerTarget = 0;
  bool DryRun = false;
  bool YesAll = false;
  // MIB files (-m, -M)
  tools::MibOptions Mib;
  // output
  tools::OutputStyle Style;

  std::vector<std::string> Oids;      // get, next, bulk, walks, scan, poll: record texts
  std::vector<SendBinding> Bindings;  // set, trap
  // The arguments after HOST (after the command for scan, poll and
  // translate) as typed; CheckCommandLine reads them into the fields above.
  std::vector<std::string> Arguments;
};

// One command as it is typed: what the parser, the help and the bash
// completion read. What it does lives with the command line (cli/commands.h).
struct CommandSyntax {
  const char* Name;
  Command Cmd;
  const char* Synopsis;     // the arguments after HOST, for the help
  const char* Summary;      // one line for the help
  const char* DefaultPort;  // "161", or "162" for notifications
  // Whether the argument at this 0-based position after HOST is a value that
  // is never read as an option, even when it begins with '-' (set's VALUE).
  // May be nullptr: no such position.
  bool (*IsValueSlot)(size_t index);
  // Whether the command talks to no agent and so takes no HOST (translate).
  bool NoHost = false;
  // Whether the command talks to many agents, named by the arguments (scan,
  // poll), rather than to one HOST.
  bool ManyTargets = false;
};

// The commands in the order the help lists them.
const std::vector<CommandSyntax>& AllCommands();
// The command of this name, or nullptr.
const CommandSyntax* FindCommand(const std::string& name);

// One row of the option table: what the parser, the help, the man page check
// and the bash completion all read.
struct OptionRow {
  int Id;               // the letter, or a number above 255 for a long name alone
  char Letter;          // 0: the long name alone
  const char* Long;     // nullptr: the letter alone
  const char* Arg;      // the value as the help names it; nullptr: takes none
  const char* Default;  // as the help shows it; nullptr: none to show
  CommandSet Commands;  // the commands that take it
  bool Version3;        // for version 3 only (listen takes it with any version)
  const char* Help;     // '\n' starts a continuation line
};
const std::vector<OptionRow>& OptionTable();

// The letters of -C and -T, each for its commands: one letter may mean one
// thing for one command and another for another (-Ci, -Cf).
struct LetterRow {
  char Option;  // 'C' or 'T'
  char Letter;
  const char* Arg;  // the value after the letter (or as the next argument); nullptr: none
  CommandSet Commands;
  const char* Help;
};
const std::vector<LetterRow>& LetterTable();

struct ParsedCommandLine {
  enum class Kind { Run, Help, Version, Error } What = Kind::Error;
  Options Opts;
  std::string Error;  // for Kind::Error: the problem, in plain words, one line
};

// Reads the arguments after the program name, with no side effect: no name
// is looked up and no file read. envPassword and envPrivPassword are
// KELVAST_SNMP_PASSWORD and KELVAST_SNMP_PRIV_PASSWORD (nullptr when unset);
// -A and -X take precedence over them.
ParsedCommandLine ParseCommandLine(std::vector<std::string> args, const char* envPassword,
                                   const char* envPrivPassword = nullptr);

// That the request of the options (their arguments read) fits in one
// datagram: an empty string, or the one-line message.
std::string CheckRequestSize(const Options& o);

// The names of every command, ", "-separated, for messages.
std::string CommandNames();

// The help text, ending in a line break.
std::string UsageText();

// Unsigned decimal digits only, at most max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value);

// Readers of the option values that every command line shares (-v -l -a -x -t
// -r): each stores what the text says and returns an empty string, or returns
// the one-line message for a text it does not take.
std::string ReadVersion(const std::string& text, int32_t& version);
std::string ReadLevel(const std::string& text, TV3Flags& level);
std::string ReadAuthProtocol(const std::string& text, AuthProtocol& auth);
std::string ReadPrivProtocol(const std::string& text, PrivProtocol& priv);
std::string ReadTimeout(const std::string& text, int32_t& ms);
std::string ReadRetries(const std::string& text, int32_t& retries);
// The passphrases a security level needs, present and long enough: an empty
// string, or the message.
std::string CheckPassphrases(TV3Flags level, const std::string& password,
                             const std::string& privPassword);
// Four decimal numbers 0..255 joined by dots.
bool IsDottedQuad(const std::string& text);

// The binding for a set or trap triple OID TYPE VALUE, TYPE one of
// i u c g t a o s x; false with the reason in error when it is not one.
bool MakeBinding(const std::string& oid, const std::string& type, const std::string& value,
                 SendBinding& binding, std::string& error);

// The largest message one UDP datagram carries (over IPv4).
constexpr size_t kMaxDatagram = 65507;

}  // namespace kelvast::tools
