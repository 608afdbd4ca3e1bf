#include "tools/walker.h"

#include <algorithm>
#include <deque>
#include <set>

#include "tools/format.h"
#include "tools/oid.h"

namespace kelvast::tools {

namespace {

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

WalkEnd WalkSubtree(Session& session, const WalkSettings& settings, const OidArcs& root,
                    const std::function<void(const SnmpBinding&, const TSNMPMib&)>& take,
                    const std::function<void()>& answered) {
  WalkEnd end;
  const bool bulk = settings.Bulk;
  // A bulk request with max-repetitions 0 would bring nothing back at all.
  int32_t repetitions = std::max(settings.MaxRepetitions, 1);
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
      if (settings.Version1 && reply.ErrorStatus == 2) {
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
      } else if (!After(binding.Oid, last) &&
                 (!settings.AllowNonIncreasing || binding.Oid == last)) {
        // Going on would ask for the same objects again, possibly for ever;
        // -Cc allows going back, but never the very same identifier again.
        end.Failed = Failure{ExitCode::NoAnswer, "the agent returned " + OidDotted(binding.Oid) +
                                                     ", which does not follow " + OidDotted(last) +
                                                     "; " + settings.What + " stopped"};
        return end;
      } else if (settings.AllowNonIncreasing && !recent.Add(binding.Oid)) {
        end.Failed = Failure{ExitCode::NoAnswer, "the agent returned " + OidDotted(binding.Oid) +
                                                     " a second time; " + settings.What +
                                                     " stopped (it would go round for ever)"};
        return end;
      } else {
        take(binding, reply.Variable(i));
        last = binding.Oid;
        ++end.Objects;
        if (settings.MaxObjects != 0 && end.Objects >= settings.MaxObjects) {
          end.Limited = true;
          done = true;
        }
      }
    }
    if (answered) answered();
  }
  return end;
}

}  // namespace kelvast::tools
