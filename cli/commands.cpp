#include "cli/commands.h"

#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/oid.h"
#include "cli/session.h"

namespace kelvast::cli {

namespace {

constexpr const char* kPrefix = "kelvast-snmp: ";

int Report(std::ostream& err, const Failure& f) {
  err << kPrefix << f.Message << '\n';
  return f.Exit;
}

// The object identifier at a 1-based binding index: the reply's binding when it
// has one there, otherwise the request's.
std::string OidAtIndex(const TSNMPRec& reply, const std::vector<SendBinding>& request,
                       int32_t index) {
  if (index >= 1 && index <= reply.VariableCount())
    return OidText(ArcsFromCodec(reply.Variable(index - 1).OidText));
  if (index >= 1 && static_cast<size_t>(index) <= request.size())
    return OidText(ArcsFromCodec(request[static_cast<size_t>(index) - 1].Oid));
  return {};
}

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
  for (const std::string& oid : oids) bindings.push_back(SendBinding{oid, std::string(), 5});
  return bindings;
}

// get, next, bulk and set: one request, then the answer's bindings.
int RunSingle(Session& session, const Options& o, std::ostream& out, std::ostream& err) {
  int32_t pduType = PduType::GetRequest;
  std::vector<SendBinding> bindings = NullBindings(o.Oids);
  switch (o.Cmd) {
    case Command::Next:
      pduType = PduType::GetNextRequest;
      break;
    case Command::Bulk:
      pduType = PduType::GetBulkRequest;
      break;
    case Command::Set:
      pduType = PduType::SetRequest;
      bindings = o.Bindings;
      break;
    default:
      break;
  }
  BindingPrinter printer(out, o.Json, o.Hex);
  if (auto failure = session.Request(pduType, bindings, o.NonRepeaters, o.MaxRepetitions)) {
    printer.Finish();
    return Report(err, *failure);
  }
  const TSNMPRec& reply = session.Reply();
  if (reply.ErrorStatus != 0) {
    printer.Finish();
    return Report(err, {ExitCode::AgentError, ErrorStatusMessage(reply, bindings)});
  }
  int32_t firstException = 0;
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    printer.Print(reply.Variable(i));
    if (firstException == 0 && IsException(reply.Variable(i).ValueTag)) firstException = i + 1;
  }
  printer.Finish();
  // A bulk answer ends a table with exceptions as a matter of course; for the
  // others an exception means the agent has no such object.
  if (firstException != 0 && o.Cmd != Command::Bulk) {
    const TSNMPMib& mib = reply.Variable(firstException - 1);
    return Report(err,
                  {ExitCode::AgentError, "agent error: " + TypeName(mib.ValueTag) + " at index " +
                                             std::to_string(firstException) + " (" +
                                             OidText(ArcsFromCodec(mib.OidText)) + ")"});
  }
  return ExitCode::Ok;
}

// The running count of a walk on a terminal, erased before more output comes.
class Progress {
 public:
  Progress(std::ostream& err, bool on) : FErr(err), FOn(on) {}
  ~Progress() { Erase(); }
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

// walk: GetNext (version 1) or GetBulk (2c, 3) from the root until the agent
// leaves the subtree, reports the end of its view, or sends nothing more.
int RunWalk(Session& session, const Options& o, std::ostream& out, std::ostream& err,
            bool errIsTerminal) {
  const OidArcs root = ArcsFromCodec(o.Oids.front());
  OidArcs last = root;
  BindingPrinter printer(out, o.Json, o.Hex);
  Progress progress(err, errIsTerminal);
  const bool bulk = o.Version != SnmpVersion::V1;
  // A bulk request with max-repetitions 0 would bring nothing back at all.
  const int32_t repetitions = o.MaxRepetitions > 0 ? o.MaxRepetitions : 1;
  auto fail = [&](const Failure& f) {
    progress.Erase();
    printer.Finish();
    return Report(err, f);
  };

  for (bool done = false; !done;) {
    const std::vector<SendBinding> request = {SendBinding{CodecOidText(last), std::string(), 5}};
    if (auto failure = session.Request(bulk ? PduType::GetBulkRequest : PduType::GetNextRequest,
                                       request, 0, repetitions))
      return fail(*failure);
    const TSNMPRec& reply = session.Reply();
    if (reply.ErrorStatus != 0) {
      // A version-1 agent says noSuchName when nothing follows: the end of its view.
      if (!bulk && reply.ErrorStatus == 2) break;
      return fail({ExitCode::AgentError, ErrorStatusMessage(reply, request)});
    }
    // An answer without bindings would repeat for ever: it ends the walk.
    if (reply.VariableCount() == 0) break;
    progress.Erase();
    for (int32_t i = 0; i < reply.VariableCount() && !done; ++i) {
      const TSNMPMib& mib = reply.Variable(i);
      const OidArcs oid = ArcsFromCodec(mib.OidText);
      if (mib.ValueTag == ExceptionTag::EndOfMibView || !IsUnder(oid, root)) {
        done = true;
      } else if (!(oid > last)) {
        // Going on would ask for the same objects again, possibly for ever.
        return fail({ExitCode::NoAnswer, "the agent returned " + OidText(oid) +
                                             ", which does not follow " + OidText(last) +
                                             "; walk stopped"});
      } else {
        printer.Print(mib);
        last = oid;
      }
    }
    out.flush();
    progress.Show(printer.Count());
  }

  if (printer.Count() == 0) {
    // Nothing lies under the root: it may be a single object, as with the usual
    // tools, so it is read on its own.
    const std::vector<SendBinding> request = {SendBinding{o.Oids.front(), std::string(), 5}};
    if (auto failure = session.Request(PduType::GetRequest, request)) return fail(*failure);
    const TSNMPRec& reply = session.Reply();
    if (reply.ErrorStatus == 0 && reply.VariableCount() > 0 &&
        !IsException(reply.Variable(0).ValueTag) &&
        ArcsFromCodec(reply.Variable(0).OidText) == root)
      printer.Print(reply.Variable(0));
    else
      err << kPrefix << "no objects under " << OidText(root) << '\n';
  }
  progress.Erase();
  printer.Finish();
  return ExitCode::Ok;
}

}  // namespace

int RunCommand(const Options& options, std::ostream& out, std::ostream& err, bool errIsTerminal) {
  Session session(options);
  switch (options.Cmd) {
    case Command::Walk:
      return RunWalk(session, options, out, err, errIsTerminal);
    case Command::Trap:
      if (auto failure = session.SendTrap()) return Report(err, *failure);
      return ExitCode::Ok;
    default:
      return RunSingle(session, options, out, err);
  }
}

}  // namespace kelvast::cli
