/*
 * Polls the objects of a graph over SNMP and emits samples that hold either a value or the reason
 * why none came. SetObjects keeps the objects beside their encoded identifiers, and Start arms the
 * timer and runs the first round itself. Poll sorts the objects into groups, runs an asynchronous
 * requester for each group and passes the results through ReadGraphAnswer. The requesters and the
 * version-3 caches they share outlive a round, so later rounds use them again.
 */
#include "workbench/graphpoller.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "net/udpaddress.h"
#include "snmp/asn1util.h"
#include "snmp/usm.h"
#include "tools/format.h"
#include "workbench/agentoptions.h"

namespace kelvast::workbench {

namespace {

const OidArcs kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};

}  // namespace

void ReadGraphAnswer(const TAsyncResult& result, const OidArcs& oid, TGraphSample& out) {
  tools::TRateSample& s = out.Sample;
  // Assumed until a value is read, so the early returns below need only give their reason.
  s.State = tools::TSampleState::NoAnswer;
  s.UpTime.reset();
  out.Problem.clear();
  if (result.Status != TAsyncStatus::Answered || result.Reply == nullptr) {
    out.Problem = AsyncStatusText(result.Status);
    return;
  }
  const TSNMPRec& reply = *result.Reply;
  if (reply.PDUType == PduType::Report) {
    out.Problem = "refused with a Report";
    return;
  }
  if (reply.ErrorStatus != 0) {
    out.Problem = QString::fromStdString(tools::ErrorStatusName(reply.ErrorStatus));
    // Version 1 says an object is missing this way.
    if (reply.ErrorStatus == 2) s.State = tools::TSampleState::Missing;
    return;
  }
  bool found = false;
  SnmpBinding binding;
  for (int32_t i = 0; i < reply.VariableCount(); ++i) {
    DecodeBinding(reply.Variable(i), binding);
    // Both tests run on each binding, so the order within the answer does not matter. When the
    // graph follows sysUpTime.0 itself, one binding gives both the uptime and the value, and found
    // keeps a second copy from being read as the value again.
    if (binding.Oid == kSysUpTime && binding.Value.Tag == BerTag::TimeTicks &&
        !binding.Value.Malformed)
      s.UpTime = static_cast<uint32_t>(binding.Value.Unsigned);
    if (binding.Oid == oid && !found) {
      found = true;
      tools::SampleFromValue(binding.Value, s);
      if (s.State != tools::TSampleState::Value) {
        const std::string type = tools::TypeLabel(binding.Value, tools::OutputStyle{});
        out.Problem =
            QString::fromStdString(IsException(binding.Value.Tag) ? type : type + " is no number");
      }
    }
  }
  if (!found) {
    s.State = tools::TSampleState::NoAnswer;
    out.Problem = "the answer does not hold the object";
  }
}

TGraphPoller::TGraphPoller(std::chrono::steady_clock::time_point epoch)
    : FEpoch(epoch), FKeys(SharedKeyCache()), FEnginesSeen(SharedEngineCache()) {}

TGraphPoller::~TGraphPoller() = default;

// Poll uses one index for both lists and lends its requests pointers into them, so they must be
// rebuilt together and not during a round.
void TGraphPoller::SetObjects(std::vector<TGraphObject> objects) {
  FObjects = std::move(objects);
  FOids.clear();
  for (const TGraphObject& o : FObjects)
    FOids.push_back({OidRecordText(o.Oid), OidRecordText(kSysUpTime)});
}

// Also lifts an earlier Abort. Intervals under 100 ms are raised, so 20 becomes 100, and another
// call restarts the running timer with the new interval.
void TGraphPoller::Start(int intervalMs) {
  FAborted = false;
  FIntervalMs = std::max(intervalMs, 100);
  if (FTimer == nullptr) {
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &TGraphPoller::Poll);
  }
  FTimer->start(FIntervalMs);
  Poll();
}

void TGraphPoller::Stop() {
  if (FTimer != nullptr) FTimer->stop();
}

void TGraphPoller::Poll() {
  // Objects with the same timeout and retries go in one run. The retries are
  // cut so that a run ends within the interval: a sample that comes after the
  // next is due is of no use to a graph.
  std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < FObjects.size(); ++i) {
    const tools::TAgentTarget& a = FObjects[i].Agent;
    const int32_t timeout = std::max<int32_t>(a.TimeoutMs, 1);
    // The retries that fit after the first try. With an interval of 5000 ms and a timeout of 2000
    // this is 5000 / 2000 - 1 = 1, so three configured retries become one; a timeout longer than
    // the interval gives 0, a single try.
    const int32_t fit = std::max<int32_t>(FIntervalMs, timeout) / timeout - 1;
    groups[{timeout, std::clamp<int32_t>(a.Retries, 0, std::max(fit, 0))}].push_back(i);
  }
  for (const auto& [key, members] : groups) {
    std::unique_ptr<TSNMPAsync>& engine = FEngines[key];
    if (!engine) {
      engine = std::make_unique<TSNMPAsync>();
      engine->Timeout = key.first;
      engine->Retries = key.second;
      engine->KeyCache = FKeys;
      engine->EngineCache = FEnginesSeen;
      // A small socket buffer: a graph asks for few objects at a time.
      engine->SocketBufferBytes = 1 << 20;
    }
    size_t next = 0;
    const auto now = [this](TGraphSample& s) {
      // Taken from the steady clock, so setting the system time does not distort the distance
      // between samples.
      s.Sample.Time =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - FEpoch).count();
      s.WallMs = QDateTime::currentMSecsSinceEpoch();
    };
    const bool ran = engine->Run(
        [&](TAsyncRequest& r) {
          while (next < members.size() && !FAborted) {
            const size_t i = members[next++];
            const TGraphObject& o = FObjects[i];
            if (!ResolveUDPAddress(o.Agent.Host, o.Agent.Port, false, r.Target)) {
              TGraphSample s;
              s.Series = o.Series;
              now(s);
              s.Problem = "cannot resolve " + QString::fromStdString(o.Agent.Host);
              emit Sampled(s);
              continue;
            }
            r.Version = o.Agent.Version;
            r.Community = o.Agent.Community;
            r.User = &o.Agent.User;
            r.ContextEngineID = o.Agent.ContextEngineId;
            r.ContextName = o.Agent.Context;
            r.Oids = &FOids[i];
            // Comes back with the result, which so finds its object in whatever order the answers
            // arrive.
            r.Tag = i;
            return true;
          }
          return false;
        },
        [&](const TAsyncRequest& r, const TAsyncResult& result) {
          const TGraphObject& o = FObjects[r.Tag];
          TGraphSample s;
          s.Series = o.Series;
          now(s);
          ReadGraphAnswer(result, o.Oid, s);
          emit Sampled(s);
        });
    // The run failed for the whole group, so each member reports it; the other groups still get
    // their turn.
    if (!ran) {
      for (size_t i : members) {
        TGraphSample s;
        s.Series = FObjects[i].Series;
        now(s);
        s.Problem = "no socket to send from";
        emit Sampled(s);
      }
    }
  }
  emit RoundDone();
}

}  // namespace kelvast::workbench
