/*
 * Finds a command's row by its enum value and uses it for two stages: checking the typed arguments
 * and running the command. CheckCommandLine turns the words after HOST into option fields through
 * the row's TakeArgs, and RunCommand hands filled options to the row's Run. The helpers at the end
 * build parts that the command files share.
 */
#include "cli/commands.h"

#include "snmp/snmpsend.h"
#include "tools/oid.h"
#include "tools/session.h"

namespace kelvast::cli {

#ifndef KELVAST_VERSION
#define KELVAST_VERSION "unknown"
#endif

std::string VersionText() {
  return std::string("kelvast-snmp ") + KELVAST_VERSION + "\n";
}

const CommandInfo* CommandFor(Command cmd) {
  // Built on the first call and kept for the life of the program, so the pointers handed out stay
  // valid.
  static const std::vector<CommandInfo> kCommands = {
      GetCommandInfo(),    NextCommandInfo(),     BulkCommandInfo(),      SetCommandInfo(),
      WalkCommandInfo(),   BulkWalkCommandInfo(), TrapCommandInfo(),      InformCommandInfo(),
      ListenCommandInfo(), TableCommandInfo(),    TranslateCommandInfo(), ScanCommandInfo(),
      PollCommandInfo(),   RecordCommandInfo(),   SimulateCommandInfo(),  DiagnoseCommandInfo(),
  };
  for (const CommandInfo& c : kCommands)
    if (c.Cmd == cmd) return &c;
  return nullptr;
}

int RunCommand(const Options& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const CommandInfo* command = CommandFor(options.Cmd);
  if (command == nullptr) {
    err << kMessagePrefix << "no such command\n";
    return ExitCode::Usage;
  }
  return command->Run(options, RunContext{out, err, errIsTerminal});
}

std::string CheckCommandLine(Options& o) {
  const CommandSyntax* syntax = FindCommand(o.CommandName);
  const CommandInfo* command = syntax == nullptr ? nullptr : CommandFor(syntax->Cmd);
  if (command == nullptr) return "unknown command '" + o.CommandName + "'";
  // Names typed as identifiers use the MIB files the options name.
  ConfigureNames(o.Mib);
  std::string error;
  // The words are moved out and the field cleared first, so TakeArgs can write to any field of o,
  // Arguments included, without disturbing the list it is reading.
  std::vector<std::string> args = std::move(o.Arguments);
  o.Arguments.clear();
  if (!command->TakeArgs(args, o, error)) return error;
  return CheckRequestSize(o);
}

int Report(std::ostream& err, const Failure& f) {
  err << kMessagePrefix << f.Message << '\n';
  return f.Exit;
}

std::vector<SendBinding> NullBindings(const std::vector<std::string>& oids) {
  std::vector<SendBinding> bindings;
  bindings.reserve(oids.size());
  for (const std::string& oid : oids) bindings.push_back(SendBinding{oid, std::string(), 5});
  return bindings;
}

bool TakeOids(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (const std::string& text : args) {
    OidArcs arcs;
    if (!ParseUserOid(text, arcs, error)) return false;
    // Identifiers read before a bad one stay in o.Oids when this returns false.
    o.Oids.push_back(OidRecordText(arcs));
  }
  return true;
}

}  // namespace kelvast::cli
