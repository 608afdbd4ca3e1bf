#include "cli/commands.h"

#include "cli/session.h"
#include "snmp/snmpsend.h"
#include "tools/oid.h"

namespace kelvast::cli {

const std::vector<CommandInfo>& AllCommands() {
  static const std::vector<CommandInfo> kCommands = {
      GetCommandInfo(),    NextCommandInfo(),     BulkCommandInfo(),      SetCommandInfo(),
      WalkCommandInfo(),   BulkWalkCommandInfo(), TrapCommandInfo(),      InformCommandInfo(),
      ListenCommandInfo(), TableCommandInfo(),    TranslateCommandInfo(), ScanCommandInfo(),
      PollCommandInfo(),   RecordCommandInfo(),   SimulateCommandInfo(),  DiagnoseCommandInfo(),
  };
  return kCommands;
}

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : AllCommands())
    if (name == c.Name) return &c;
  return nullptr;
}

int RunCommand(const Options& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const RunContext ctx{out, err, errIsTerminal};
  for (const CommandInfo& c : AllCommands())
    if (c.Cmd == options.Cmd) return c.Run(options, ctx);
  err << kMessagePrefix << "no such command\n";
  return ExitCode::Usage;
}

int Report(std::ostream& err, const Failure& f) {
  err << kMessagePrefix << f.Message << '\n';
  return f.Exit;
}

namespace {

// The object identifier at a 1-based binding index: the reply's binding when it
// has one there, otherwise the request's.
std::string OidAtIndex(const TSNMPRec& reply, const std::vector<SendBinding>& request,
                       int32_t index) {
  if (index >= 1 && index <= reply.VariableCount())
    return OidDotted(OidArcsFromText(reply.Variable(index - 1).OidText));
  if (index >= 1 && static_cast<size_t>(index) <= request.size())
    return OidDotted(OidArcsFromText(request[static_cast<size_t>(index) - 1].Oid));
  return {};
}

}  // namespace

std::string ErrorStatusMessage(const TSNMPRec& reply, const std::vector<SendBinding>& request) {
  std::string message = "agent error: " + ErrorStatusName(reply.ErrorStatus) + " (error status " +
                        std::to_string(reply.ErrorStatus) + ")";
  if (reply.ErrorIndex != 0) {
    message += " at index " + std::to_string(reply.ErrorIndex);
    const std::string oid = OidAtIndex(reply, request, reply.ErrorIndex);
    if (!oid.empty()) message += " (" + oid + ")";
  }
  return message;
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
    o.Oids.push_back(OidRecordText(arcs));
  }
  return true;
}

}  // namespace kelvast::cli
