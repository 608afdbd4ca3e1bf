#include "tools/walker.h"

#include <algorithm>
#include <deque>
#include <set>

#include "snmp/asn1util.h"
#include "tools/format.h"
#include "tools/oid.h"

namespace kelvast::tools {

namespace {

// Under -Cc, the identifiers a walk returned, the latest this many: one that
// comes back ends the walk (an agent that cycles would be walked for ever).
constexpr size_t kRemembered = 100000;

// True when a comes after b in the order of object identifiers.
bool After(const OidArcs& a, const OidArcs& b) {
  return b < a;
}

}  // namespace

WalkSettings WalkSettingsOf(const Options& o, bool bulk) {
  WalkSettings settings;
  settings.Bulk = bulk;
  // Without -Cr a bulk walk asks for 25 objects a time: the walk's output does
  // not depend on it, and the agent's work per request is most of a walk's
  // time, so fewer requests make the walk faster.
  settings.MaxRepetitions = o.MaxRepetitionsGiven ? o.MaxRepetitions : 25;
  settings.AllowNonIncreasing = o.AllowNonIncreasing;
  settings.Version1 = o.Version == SnmpVersion::V1;
  settings.MaxObjects = o.MaxObjects;
  return settings;
}

// The identifiers seen last, at most kRemembered of them.
class WalkStep::RecentOids {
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

WalkStep::WalkStep(const WalkSettings& settings, const OidArcs& root)
    : FSettings(settings),
      FRoot(root),
      FLast(root),
      // A bulk request with max-repetitions 0 would bring nothing back at all.
      FRepetitions(std::max(settings.MaxRepetitions, 1)),
      FRecent(std::make_unique<RecentOids>()) {
  Ask();
}

WalkStep::~WalkStep() = default;

void WalkStep::Ask() {
  FRequest.assign(1, SendBinding{OidRecordText(FLast), std::string(), BerTag::Null});
}

bool WalkStep::Answer(const TSNMPRec& reply, const Take& take) {
  FTook = false;
  if (FSettings.Bulk && reply.ErrorStatus == 1 && FRepetitions > 1) {
    // tooBig: the answer would not fit the agent's message; ask for fewer.
    FRepetitions /= 2;
    return true;
  }
  if (reply.ErrorStatus != 0) {
    // A version-1 agent says noSuchName when nothing follows: the end of its view.
    if (FSettings.Version1 && reply.ErrorStatus == 2) {
      FEnd.EndOfMib = true;
      return false;
    }
    FEnd.Failed = Failure{ExitCode::AgentError, ErrorStatusMessage(reply, FRequest)};
    return false;
  }
  // An answer without bindings would repeat for ever: it ends the walk.
  if (reply.VariableCount() == 0) return false;
  FTook = true;
  bool done = false;
  for (int32_t i = 0; i < reply.VariableCount() && !done; ++i) {
    DecodeBinding(reply.Variable(i), FBinding);
    if (FBinding.Value.Kind == ValueKind::Exception) {
      // The end of the agent's view (or an object it cannot give): shown, as
      // snmpwalk does, and the end.
      take(FBinding, reply.Variable(i));
      done = true;
    } else if (!IsUnder(FBinding.Oid, FRoot)) {
      done = true;
    } else if (!After(FBinding.Oid, FLast) &&
               (!FSettings.AllowNonIncreasing || FBinding.Oid == FLast)) {
      // Going on would ask for the same objects again, possibly for ever;
      // -Cc allows going back, but never the very same identifier again.
      FEnd.Failed = Failure{ExitCode::NoAnswer, "the agent returned " + OidDotted(FBinding.Oid) +
                                                    ", which does not follow " + OidDotted(FLast) +
                                                    "; " + FSettings.What + " stopped"};
      FTook = false;
      return false;
    } else if (FSettings.AllowNonIncreasing && !FRecent->Add(FBinding.Oid)) {
      FEnd.Failed = Failure{ExitCode::NoAnswer, "the agent returned " + OidDotted(FBinding.Oid) +
                                                    " a second time; " + FSettings.What +
                                                    " stopped (it would go round for ever)"};
      FTook = false;
      return false;
    } else {
      take(FBinding, reply.Variable(i));
      FLast = FBinding.Oid;
      ++FEnd.Objects;
      if (FSettings.MaxObjects != 0 && FEnd.Objects >= FSettings.MaxObjects) {
        FEnd.Limited = true;
        done = true;
      }
    }
  }
  if (!done) Ask();
  return !done;
}

WalkEnd WalkSubtree(Session& session, const WalkSettings& settings, const OidArcs& root,
                    const std::function<void(const SnmpBinding&, const TSNMPMib&)>& take,
                    const std::function<void()>& answered) {
  WalkStep step(settings, root);
  for (;;) {
    if (auto failure = session.Request(step.Pdu(), step.Request(), 0, step.MaxRepetitions())) {
      step.Fail(std::move(*failure));
      break;
    }
    const bool more = step.Answer(session.Reply(), take);
    if (step.Took() && answered) answered();
    if (!more) break;
  }
  return step.End();
}

}  // namespace kelvast::tools
