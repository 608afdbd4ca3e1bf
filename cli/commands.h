// The commands of kelvast-snmp: one table that the parser, the help and the
// runner read, and the helpers that the command files share. Each command
// lives in a file of its own (get.cpp, walk.cpp, set.cpp, trap.cpp, ...); a new
// one adds its file and one line to the table in commands.cpp.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace kelvast {
class TSNMPRec;
}  // namespace kelvast

namespace kelvast::cli {

using namespace tools;  // the command line is written over the tools

struct Failure;

// Where a command writes: bindings to Out, messages to Err (each line starting
// with "kelvast-snmp: "), and whether Err is a terminal (for running counts).
struct RunContext {
  std::ostream& Out;
  std::ostream& Err;
  bool ErrIsTerminal = false;
};

struct CommandInfo {
  const char* Name;
  Command Cmd;
  const char* Synopsis;     // the arguments after HOST, for the help
  const char* Summary;      // one line for the help
  const char* DefaultPort;  // "161", or "162" for notifications
  // Reads the arguments after HOST into the options (the options letters
  // are all read by then), moving out what it keeps; false with the reason
  // in error.
  bool (*TakeArgs)(std::vector<std::string>& args, Options& o, std::string& error);
  // Whether the argument at this 0-based position after HOST is a value that
  // is never read as an option, even when it begins with '-' (set's VALUE).
  // May be nullptr: no such position.
  bool (*IsValueSlot)(size_t index);
  // Runs the command; gives the exit status (ExitCode).
  int (*Run)(const Options& o, const RunContext& ctx);
  // Whether the command talks to no agent and so takes no HOST (translate).
  bool NoHost = false;
  // Whether the command talks to many agents, named by the arguments (scan,
  // poll), rather than to one HOST.
  bool ManyTargets = false;
};

// The commands in the order the help lists them.
const std::vector<CommandInfo>& AllCommands();
// The command of this name, or nullptr.
const CommandInfo* FindCommand(const std::string& name);

// Runs the command that the options name.
int RunCommand(const Options& options, std::ostream& out, std::ostream& err, bool errIsTerminal);

// The entries of the table, one per command file.
CommandInfo GetCommandInfo();
CommandInfo NextCommandInfo();
CommandInfo BulkCommandInfo();
CommandInfo SetCommandInfo();
CommandInfo WalkCommandInfo();
CommandInfo BulkWalkCommandInfo();
CommandInfo TrapCommandInfo();
CommandInfo InformCommandInfo();
CommandInfo DiagnoseCommandInfo();
CommandInfo ListenCommandInfo();
CommandInfo TableCommandInfo();
CommandInfo TranslateCommandInfo();
CommandInfo ScanCommandInfo();
CommandInfo PollCommandInfo();
CommandInfo RecordCommandInfo();
CommandInfo SimulateCommandInfo();

// ---- helpers for the command files

// Traps of versions 2c and 3 and informs (notify.cpp): the arguments
// UPTIME TRAP-OID [OID TYPE VALUE]... into o.Bindings, sysUpTime.0 and
// snmpTrapOID.0 first; where their values stand (and a version-1 trap's); the
// trap's sending.
bool TakeNotificationArgs(std::vector<std::string>& args, Options& o, std::string& error);
bool IsNotificationValue(size_t index);
int RunV2Trap(const Options& o, const RunContext& ctx);

constexpr const char* kMessagePrefix = "kelvast-snmp: ";

// Writes the failure's message to err; gives its exit status.
int Report(std::ostream& err, const Failure& f);

// "agent error: noSuchName (error status 2) at index 1 (1.3.6.1...)" for a reply
// whose error status is not 0.
std::string ErrorStatusMessage(const TSNMPRec& reply, const std::vector<SendBinding>& request);

// A binding with a NULL value for each identifier (the request of a read).
std::vector<SendBinding> NullBindings(const std::vector<std::string>& oids);

// Prints the bindings of an answer and finishes the printer. An error status,
// or (with exceptionIsError) a noSuchObject, noSuchInstance or endOfMibView
// value, is reported on err with exit status 3.
int PrintReply(const TSNMPRec& reply, const std::vector<SendBinding>& request,
               bool exceptionIsError, BindingPrinter& printer, const RunContext& ctx);

// Reads identifiers typed by the user into record texts (o.Oids); false with
// the reason in error.
bool TakeOids(const std::vector<std::string>& args, Options& o, std::string& error);

// Reads OID TYPE VALUE triples into o.Bindings; false with the reason in error.
bool TakeBindings(const std::vector<std::string>& args, Options& o, std::string& error);

}  // namespace kelvast::cli
