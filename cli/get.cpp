// get, next and bulk: one request for the objects named, then the answer's
// bindings.
#include "cli/commands.h"
#include "tools/format.h"
#include "tools/oid.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

int RunRead(const Options& o, const RunContext& ctx) {
  int32_t pduType = PduType::GetRequest;
  if (o.Cmd == Command::Next) pduType = PduType::GetNextRequest;
  if (o.Cmd == Command::Bulk) pduType = PduType::GetBulkRequest;
  std::vector<SendBinding> bindings = NullBindings(o.Oids);
  Session session(o);
  BindingPrinter printer(ctx.Out, o.Style);
  int status = ExitCode::Ok;
  for (;;) {
    if (auto failure = session.Request(pduType, bindings, o.NonRepeaters, o.MaxRepetitions)) {
      printer.Finish();
      return Report(ctx.Err, *failure);
    }
    // An error that names the object it failed on (noSuchName of version 1,
    // badValue, genErr): say which, and ask again without it for the rest,
    // as net-snmp's snmpget and snmpgetnext do unless -Cf is given.
    const TSNMPRec& reply = session.Reply();
    if (o.Cmd != Command::Bulk && !o.NoRetry && reply.ErrorStatus != 0 && reply.ErrorIndex >= 1 &&
        static_cast<size_t>(reply.ErrorIndex) <= bindings.size()) {
      status = Report(ctx.Err, {ExitCode::AgentError, ErrorStatusMessage(reply, bindings)});
      bindings.erase(bindings.begin() + (reply.ErrorIndex - 1));
      if (bindings.empty()) break;
      continue;
    }
    const int printed = PrintReply(reply, bindings, o.Cmd != Command::Bulk, printer, ctx);
    return printed != ExitCode::Ok ? printed : status;
  }
  printer.Finish();
  return status;
}

bool TakeReadArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (args.empty()) {
    error = "no object identifier given";
    return false;
  }
  return TakeOids(args, o, error);
}

bool TakeBulkArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (o.Version == SnmpVersion::V1) {
    error = "bulk needs version 2c or 3 (add -v 2c)";
    return false;
  }
  return TakeReadArgs(args, o, error);
}

}  // namespace

int PrintReply(const TSNMPRec& reply, const std::vector<SendBinding>& request,
               bool exceptionIsError, BindingPrinter& printer, const RunContext& ctx) {
  if (reply.ErrorStatus != 0) {
    printer.Finish();
    return Report(ctx.Err, {ExitCode::AgentError, ErrorStatusMessage(reply, request)});
  }
  int32_t firstException = 0;
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    printer.Print(reply.Variable(i));
    if (firstException == 0 && IsException(reply.Variable(i).ValueTag)) firstException = i + 1;
  }
  printer.Finish();
  // A bulk answer ends a table with exceptions as a matter of course; for the
  // others an exception means the agent has no such object.
  if (firstException != 0 && exceptionIsError) {
    const TSNMPMib& mib = reply.Variable(firstException - 1);
    SnmpValue value;
    DecodeValue(mib.ValueTag, mib.ValueText, value);
    return Report(ctx.Err,
                  {ExitCode::AgentError, "agent error: " + TypeLabel(value, OutputStyle()) +
                                             " at index " + std::to_string(firstException) + " (" +
                                             OidDotted(OidArcsFromText(mib.OidText)) + ")"});
  }
  return ExitCode::Ok;
}

CommandInfo GetCommandInfo() {
  return {Command::Get, TakeReadArgs, RunRead};
}

CommandInfo NextCommandInfo() {
  return {Command::Next, TakeReadArgs, RunRead};
}

CommandInfo BulkCommandInfo() {
  return {Command::Bulk, TakeBulkArgs, RunRead};
}

}  // namespace kelvast::cli
