// walk and bulkwalk: read a subtree, with GetNext (walk, every version, as
// snmpwalk) or GetBulk (bulkwalk, versions 2c and 3, as snmpbulkwalk), until
// the agent leaves the subtree or reports the end of its view.
#include <algorithm>
#include <deque>
#include <set>

#include "cli/commands.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "tools/oid.h"
#include "tools/session.h"
#include "tools/walker.h"

namespace kelvast::cli {

namespace {

// The running count of a walk on a terminal, erased before more output comes.
class Progress {
 public:
  Progress(std::ostream& err, bool on) : FErr(err), FOn(on) {}
  ~Progress() { Erase(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Show(int count) {
    if (!FOn) return;
    FErr << '\r' << count << (count == 1 ? " object" : " objects") << std::flush;
    FShown = true;
  }
  void Erase() {
    if (!FShown) return;
    FErr << "\r\033[K" << std::flush;
    FShown = false;
  }

 private:
  std::ostream& FErr;
  bool FOn;
  bool FShown = false;
};

int RunWalkWith(const Options& o, const RunContext& ctx, bool bulk) {
  const OidArcs root = OidArcsFromText(o.Oids.front());
  Session session(o);
  BindingPrinter printer(ctx.Out, o.Style);
  Progress progress(ctx.Err, ctx.ErrIsTerminal);
  const bool text = !o.Style.Json;
  auto fail = [&](const Failure& f) {
    progress.Erase();
    printer.Finish();
    return Report(ctx.Err, f);
  };
  // The root itself, read with a Get; printed as it comes (an exception too)
  // unless it is missing in version 1.
  auto readRoot = [&]() -> std::optional<Failure> {
    const std::vector<SendBinding> request = {SendBinding{o.Oids.front(), std::string(), 5}};
    if (auto failure = session.Request(PduType::GetRequest, request)) return failure;
    const TSNMPRec& reply = session.Reply();
    if (reply.ErrorStatus == 0 && reply.VariableCount() > 0) printer.Print(reply.Variable(0));
    return std::nullopt;
  };

  if (o.IncludeStart)
    if (auto failure = readRoot()) return fail(*failure);
  const int before = printer.Count();

  const WalkEnd end = WalkSubtree(
      session, WalkSettingsOf(o, bulk), root,
      [&](const SnmpBinding& binding, const TSNMPMib&) {
        progress.Erase();
        printer.Print(binding);
      },
      [&]() {
        printer.Flush();
        progress.Show(printer.Count());
      });
  if (end.Failed) return fail(*end.Failed);
  progress.Erase();
  if (end.Limited) {
    printer.Finish();
    return Report(ctx.Err, {ExitCode::NoAnswer, "stopped after " + std::to_string(end.Objects) +
                                                    " objects (--max-objects); the walk is "
                                                    "not complete"});
  }

  // Nothing under the root: it may be an object itself, as snmpwalk reads it.
  if (printer.Count() == before && !o.NoLeafGet && !o.IncludeStart) {
    if (auto failure = readRoot()) return fail(*failure);
  }
  const int found = printer.Count();
  printer.Finish();
  if (found == 0) ctx.Err << kMessagePrefix << "no objects under " << OidDotted(root) << '\n';
  if (text && end.EndOfMib) ctx.Out << "End of MIB\n";
  if (o.PrintCount) (text ? ctx.Out : ctx.Err) << "Variables found: " << found << '\n';
  ctx.Out.flush();
  return ExitCode::Ok;
}

int RunWalk(const Options& o, const RunContext& ctx) {
  return RunWalkWith(o, ctx, false);
}
int RunBulkWalk(const Options& o, const RunContext& ctx) {
  return RunWalkWith(o, ctx, true);
}

bool TakeWalkArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (args.size() > 1) {
    error = o.CommandName + " takes one object identifier, the root of the subtree";
    return false;
  }
  return TakeOids(args.empty() ? std::vector<std::string>{"1.3.6.1.2.1"} : args, o, error);
}

bool TakeBulkWalkArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (o.Version == SnmpVersion::V1) {
    error = "bulkwalk needs version 2c or 3 (add -v 2c, or use walk)";
    return false;
  }
  return TakeWalkArgs(args, o, error);
}

}  // namespace

CommandInfo WalkCommandInfo() {
  return {Command::Walk, TakeWalkArgs, RunWalk};
}

CommandInfo BulkWalkCommandInfo() {
  return {Command::BulkWalk, TakeBulkWalkArgs, RunBulkWalk};
}

}  // namespace kelvast::cli
