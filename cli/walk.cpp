// walk and bulkwalk: read a subtree, with GetNext (walk, every version, as
// snmpwalk) or GetBulk (bulkwalk, versions 2c and 3, as snmpbulkwalk), until
// the agent leaves the subtree or reports the end of its view.
#include <algorithm>
#include <deque>
#include <set>

#include "cli/commands.h"
#include "cli/session.h"
#include "cli/walker.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "tools/oid.h"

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

// Under -Cc, the identifiers a walk returned, the latest this many: one that
// comes back ends the walk (an agent that cycles would be walked for ever).
constexpr size_t kRemembered = 100000;

// The identifiers seen last, at most kRemembered of them.
class RecentOids {
 public:
  // False when oid is among them; otherwise it joins them.
  bool Add(const OidArcs& oid) {
    if (!FSet.insert(oid).second) return false;
    FOrder.push_back(FSet.find(oid));
    if (FOrder.size() > kRemembered) {
      FSet.erase(FOrder.front());
      FOrder.pop_front();
    }
    return true;
  }

 private:
  std::set<OidArcs> FSet;
  std::deque<std::set<OidArcs>::iterator> FOrder;
};

// True when a comes after b in the order of object identifiers.
bool After(const OidArcs& a, const OidArcs& b) {
  return b < a;
}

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
      session, o, root, bulk,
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

WalkEnd WalkSubtree(Session& session, const Options& o, const OidArcs& root, bool bulk,
                    const std::function<void(const SnmpBinding&, const TSNMPMib&)>& take,
                    const std::function<void()>& answered) {
  WalkEnd end;
  // A bulk request with max-repetitions 0 would bring nothing back at all.
  // Without -Cr a bulk walk asks for 25 objects a time: the walk's output does
  // not depend on it, and the agent's work per request is most of a walk's
  // time, so fewer requests make the walk faster.
  int32_t repetitions = o.MaxRepetitionsGiven ? std::max(o.MaxRepetitions, 1) : 25;
  OidArcs last = root;
  SnmpBinding binding;
  RecentOids recent;
  for (bool done = false; !done;) {
    const std::vector<SendBinding> request = {SendBinding{OidRecordText(last), std::string(), 5}};
    if (auto failure = session.Request(bulk ? PduType::GetBulkRequest : PduType::GetNextRequest,
                                       request, 0, repetitions)) {
      end.Failed = failure;
      return end;
    }
    const TSNMPRec& reply = session.Reply();
    if (bulk && reply.ErrorStatus == 1 && repetitions > 1) {
      // tooBig: the answer would not fit the agent's message; ask for fewer.
      repetitions /= 2;
      continue;
    }
    if (reply.ErrorStatus != 0) {
      // A version-1 agent says noSuchName when nothing follows: the end of its view.
      if (o.Version == SnmpVersion::V1 && reply.ErrorStatus == 2) {
        end.EndOfMib = true;
        break;
      }
      end.Failed = Failure{ExitCode::AgentError, ErrorStatusMessage(reply, request)};
      return end;
    }
    // An answer without bindings would repeat for ever: it ends the walk.
    if (reply.VariableCount() == 0) break;
    for (int32_t i = 0; i < reply.VariableCount() && !done; ++i) {
      DecodeBinding(reply.Variable(i), binding);
      if (binding.Value.Kind == ValueKind::Exception) {
        // The end of the agent's view (or an object it cannot give): shown, as
        // snmpwalk does, and the end.
        take(binding, reply.Variable(i));
        done = true;
      } else if (!IsUnder(binding.Oid, root)) {
        done = true;
      } else if (!After(binding.Oid, last) && (!o.AllowNonIncreasing || binding.Oid == last)) {
        // Going on would ask for the same objects again, possibly for ever;
        // -Cc allows going back, but never the very same identifier again.
        end.Failed = Failure{ExitCode::NoAnswer, "the agent returned " + OidDotted(binding.Oid) +
                                                     ", which does not follow " + OidDotted(last) +
                                                     "; walk stopped"};
        return end;
      } else if (o.AllowNonIncreasing && !recent.Add(binding.Oid)) {
        end.Failed = Failure{ExitCode::NoAnswer, "the agent returned " + OidDotted(binding.Oid) +
                                                     " a second time; walk stopped (it would go "
                                                     "round for ever)"};
        return end;
      } else {
        take(binding, reply.Variable(i));
        last = binding.Oid;
        ++end.Objects;
        if (o.MaxObjects != 0 && end.Objects >= o.MaxObjects) {
          end.Limited = true;
          done = true;
        }
      }
    }
    if (answered) answered();
  }
  return end;
}

CommandInfo WalkCommandInfo() {
  return {"walk", Command::Walk, "HOST [OID]", "read a subtree (default 1.3.6.1.2.1) with GetNext",
          "161",  TakeWalkArgs,  nullptr,      RunWalk};
}

CommandInfo BulkWalkCommandInfo() {
  return {"bulkwalk",   Command::BulkWalk,
          "HOST [OID]", "read a subtree with GetBulk (versions 2c and 3; -Cr max-repetitions)",
          "161",        TakeBulkWalkArgs,
          nullptr,      RunBulkWalk};
}

}  // namespace kelvast::cli
