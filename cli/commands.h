// The commands of kelvast-snmp: one table that the parser, the help and the
// runner read, and the helpers that the command files share. Each command
// lives in a file of its own (get.cpp, walk.cpp, set.cpp, trap.cpp, ...); a new
// one adds its file and one line to the table in commands.cpp.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tools/options.h"
#include "tools/session.h"

namespace kelvast {
class TSNMPRec;
}  // namespace kelvast

namespace kelvast::cli {

using namespace tools;  // the command line is written over the tools

// Where a command writes: bindings to Out, messages to Err (each line starting
// with "kelvast-snmp: "), and whether Err is a terminal (for running counts).
struct RunContext {
  std::ostream& Out;
  std::ostream& Err;
  bool ErrIsTerminal = false;
};

// What a command does: the other half of its row in the command table
// (AllCommands, tools/options.h), which says how it is typed.
struct CommandInfo {
  Command Cmd;
  // Reads the arguments after HOST into the options (the options letters
  // are all read by then), moving out what it keeps; false with the reason
  // in error.
  bool (*TakeArgs)(std::vector<std::string>& args, Options& o, std::string& error);
  // Runs the command; gives the exit status (ExitCode).
  int (*Run)(const Options& o, const RunContext& ctx);
};

// What the command does; nullptr for a command without its file.
const CommandInfo* CommandFor(Command cmd);

// What the command checks when it runs, before it sends: the arguments
// (object names are looked up under the MIB options) and that the request
// fits in one datagram. An empty string, or the one-line message.
std::string CheckCommandLine(Options& o);

// "kelvast-snmp VERSION" and a line break.
std::string VersionText();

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
// snmpTrapOID.0 first; the trap's sending.
bool TakeNotificationArgs(std::vector<std::string>& args, Options& o, std::string& error);
int RunV2Trap(const Options& o, const RunContext& ctx);

constexpr const char* kMessagePrefix = "kelvast-snmp: ";

// Writes the failure's message to err; gives its exit status.
int Report(std::ostream& err, const Failure& f);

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
