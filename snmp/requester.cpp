// The requester (TSNMPSend) and the one-shot value query built on it.
#include <chrono>
#include <memory>

#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

TSNMPSend::TSNMPSend() {
  FQuery = std::make_unique<TSNMPRec>();
  FReply = std::make_unique<TSNMPRec>();
  FQuery->Reset();
  FReply->Reset();
  FSock = std::make_unique<TUDPSocket>();
  Timeout = 5000;
  TargetPort = "161";
  FHostIP.clear();
  FEngines = std::make_shared<TV3EngineCache>();
  FKeys = std::make_shared<TV3KeyCache>();
}

TSNMPSend::~TSNMPSend() {
  FSock.reset();
  FReply.reset();
  FQuery.reset();
  // The key cache overwrites its keys when its last holder lets it go.
  FKeys.reset();
}

void TSNMPSend::ShareCaches(std::shared_ptr<TV3EngineCache> engines,
                            std::shared_ptr<TV3KeyCache> keys) {
  if (engines) FEngines = std::move(engines);
  if (keys) FKeys = std::move(keys);
}

std::string TSNMPSend::EngineTarget() const {
  return TargetHost + " " + TargetPort;
}

bool TSNMPSend::SendMessage(TSNMPRec& rec) {
  // Keys for version 3 come from the requester's cache, derived once.
  rec.ShareKeyCache(FKeys);
  Buffer = rec.BuildPacket();
  // Building moved the record's ID on by one; the message carries the one before.
  FSent.emplace(rec.Version, static_cast<int32_t>(static_cast<uint32_t>(rec.ID) - 1u));
  // An empty message could not be made (the privacy protocol is not available,
  // SecurityError says why): nothing is sent.
  if (Buffer.empty()) return false;
  FSock->SendString(Buffer);
  return FSock->LastError() == 0;
}

namespace {

// The Report counters after which a request is sent again with the agent's
// engine data learned afresh (RFC 3414 4): usmStatsNotInTimeWindows and
// usmStatsUnknownEngineIDs.
bool AsksForDiscovery(const TSNMPRec& reply) {
  if (reply.PDUType != PduType::Report || reply.VariableCount() == 0) return false;
  const std::string& oid = reply.Variable(0).OidText;
  return oid == "1.3.6.1.6.3.15.1.1.2.0" || oid == "1.3.6.1.6.3.15.1.1.4.0";
}

}  // namespace

bool TSNMPSend::ReceiveMessage(TSNMPRec& rec) {
  return Receive(rec, nullptr);
}

TSNMPSend::Verdict TSNMPSend::Judge(TSNMPRec& rec, const TSNMPRec* query) {
  if (!rec.ParsePacket(Buffer)) return Verdict::Drop;
  if (!FSent) return Verdict::Take;
  // An answer to another request (a late answer to an earlier one, or a stray),
  // or in another version than the request, is not the reply.
  if (rec.Version != FSent->first) return Verdict::Drop;
  const int32_t id = FSent->first == SnmpVersion::V3 ? rec.MsgID() : rec.ID;
  if (id != FSent->second) return Verdict::Drop;
  if (query == nullptr || query->Version != SnmpVersion::V3) return Verdict::Take;
  // With engine reuse, a Report that the cached engine data are stale ends the
  // wait, authentic or not: the worst a forged one can do is one discovery and
  // one resend.
  const bool resync = ReuseEngine && query == FQuery.get() && AsksForDiscovery(rec);
  if (!query->VerifyReplyDigest(Buffer, rec)) {
    if (resync) {
      FResync = ResyncKind::Engine;
      return Verdict::Resync;
    }
    // A message that fails authentication is discarded (RFC 3414, 3.2). A plain
    // Report is how an agent refuses a request it cannot authenticate: it ends
    // the exchange, unaccepted, so that its reason stays readable in Reply.
    if (rec.PDUType == PduType::Report && rec.Flags == TV3Flags::NoAuthNoPriv)
      return Verdict::Refuse;
    return Verdict::Drop;
  }
  if (resync) {
    // An authentic Report carries the agent's engine ID, boots and time now,
    // just what the second discovery probe would bring (RFC 3414 4): they
    // replace the cached ones, and the request goes again without discovery.
    FResync = ResyncKind::Clock;
    FEngines->Store(EngineTarget(), TV3Engine{rec.AuthEngineID, rec.AuthEngineBoots,
                                              rec.AuthEngineTime, rec.AuthEngineTimeStamp});
    return Verdict::Resync;
  }
  // An authentic message from outside the time window is a replay, and one that
  // does not decrypt is no better than a wrong digest: both are dropped.
  if (!query->ReplyInTimeWindow(rec) || !query->DecryptReply(Buffer, rec)) return Verdict::Drop;
  if (ReuseEngine && rec.Flags != TV3Flags::NoAuthNoPriv)
    FEngines->Update(EngineTarget(), query->AuthEngineID, rec.AuthEngineBoots, rec.AuthEngineTime,
                     rec.AuthEngineTimeStamp);
  return Verdict::Take;
}

bool TSNMPSend::Receive(TSNMPRec& rec, const TSNMPRec* query) {
  using Clock = std::chrono::steady_clock;
  FReply->Reset();
  FHostIP = "0.0.0.0";
  const bool forever = Timeout < 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(forever ? 0 : Timeout);
  for (;;) {
    int32_t wait = -1;
    if (!forever) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int32_t>(left) : 0;
    }
    // The socket passes on only datagrams from the target unless AcceptAnySender
    // turned its filter off (see Exchange). An error the system reports (such as
    // a closed port) ends the wait at once.
    Buffer = FSock->RecvPacket(wait);
    if (FSock->LastError() != 0) return false;
    FHostIP = FSock->GetRemoteSinIP();
    switch (Judge(rec, query)) {
      case Verdict::Take:
        return true;
      case Verdict::Refuse:
        return false;
      case Verdict::Resync:
        return false;
      case Verdict::Drop:
        break;
    }
    // Whatever is not the reply (undecodable, another request, another version,
    // a failed digest) is dropped, and the wait goes on for what is left.
    rec.Reset();
    FReply->Reset();
    FHostIP = "0.0.0.0";
  }
}

bool TSNMPSend::Exchange(TSNMPRec& query, TSNMPRec& reply) {
  FSock->ConnectFilter = !AcceptAnySender;
  // A failure of either step shows as a failed send below.
  FSock->Bind(IPInterface, "0");
  FSock->Connect(TargetHost, TargetPort);
  if (!SendMessage(query)) return false;
  return Receive(reply, &query);
}

bool TSNMPSend::PrepareEngine(bool fresh) {
  TSNMPRec& query = *FQuery;
  const std::string target = EngineTarget();
  TV3Engine engine;
  if (fresh || !FEngines->Find(target, engine)) {
    FEngines->Forget(target);
    TV3Sync sync;
    DiscoverEngineClock(sync);
    if (sync.SyncEngineID.empty()) return false;
    engine.EngineID = sync.SyncEngineID;
    engine.Boots = sync.SyncEngineBoots;
    engine.Time = sync.SyncEngineTime;
    engine.TimeStamp = sync.SyncTimeStamp;
    FEngines->Store(target, engine);
  }
  query.AuthEngineBoots = engine.Boots;
  query.AuthEngineTime = engine.Time;
  query.AuthEngineTimeStamp = engine.TimeStamp;
  query.AuthEngineID = engine.EngineID;
  return true;
}

bool TSNMPSend::PerformRequest() {
  TSNMPRec& query = *FQuery;
  if (query.Version == SnmpVersion::V3) {
    // Without a password an authenticated request can be neither keyed nor
    // checked, and a request that claims privacy without a privacy password
    // would travel in plain: refuse both before anything is sent.
    if (query.Flags != TV3Flags::NoAuthNoPriv && query.Password.empty()) return false;
    if (query.Flags == TV3Flags::AuthPriv && query.PrivPassword.empty()) return false;
    if (ReuseEngine) {
      FResync = ResyncKind::None;
      if (!PrepareEngine(false)) return false;
      const bool answered = Exchange(query, *FReply);
      if (answered || FResync == ResyncKind::None) return answered;
      // The agent rebooted or forgot us: take its clock from its Report, or
      // learn its engine afresh, and send once more.
      const bool fresh = FResync == ResyncKind::Engine;
      FResync = ResyncKind::None;
      if (!PrepareEngine(fresh)) return false;
      return Exchange(query, *FReply);
    }
    TV3Sync sync;
    DiscoverEngineClock(sync);
    query.AuthEngineBoots = sync.SyncEngineBoots;
    query.AuthEngineTime = sync.SyncEngineTime;
    query.AuthEngineTimeStamp = sync.SyncTimeStamp;
    query.AuthEngineID = sync.SyncEngineID;
  }
  return Exchange(query, *FReply);
}

bool QuerySnmpValue(const std::string& oid, const std::string& community, const std::string& host,
                    std::string& value) {
  // The requester, its records and its socket live for this call only.
  auto snmp = std::make_unique<TSNMPSend>();
  TSNMPRec& query = snmp->Query();
  query.Reset();
  query.Community = community;
  query.PDUType = PduType::GetRequest;
  query.AddVariable(oid, std::string(), 5);
  snmp->TargetHost = host;
  const bool result = snmp->PerformRequest();
  value.clear();
  if (result) value = snmp->Reply().FindValue(oid);
  return result;
}

}  // namespace kelvast
