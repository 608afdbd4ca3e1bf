// set: writes objects, OID TYPE VALUE at a time, and prints the agent's answer.
#include "cli/commands.h"
#include "tools/format.h"
#include "tools/session.h"

namespace kelvast::cli {

namespace {

int RunSet(const Options& o, const RunContext& ctx) {
  Session session(o);
  BindingPrinter printer(ctx.Out, o.Style);
  if (auto failure = session.Request(PduType::SetRequest, o.Bindings)) {
    printer.Finish();
    return Report(ctx.Err, *failure);
  }
  return PrintReply(session.Reply(), o.Bindings, true, printer, ctx);
}

bool TakeSetArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (args.empty()) {
    error = "set needs OID TYPE VALUE";
    return false;
  }
  return TakeBindings(args, o, error);
}

}  // namespace

bool TakeBindings(const std::vector<std::string>& args, Options& o, std::string& error) {
  if (args.size() % 3 != 0) {
    error = "bindings come in threes, OID TYPE VALUE; the last one is incomplete";
    return false;
  }
  for (size_t i = 0; i < args.size(); i += 3) {
    SendBinding b;
    if (!MakeBinding(args[i], args[i + 1], args[i + 2], b, error)) return false;
    o.Bindings.push_back(b);
  }
  return true;
}

CommandInfo SetCommandInfo() {
  return {Command::Set, TakeSetArgs, RunSet};
}

}  // namespace kelvast::cli
