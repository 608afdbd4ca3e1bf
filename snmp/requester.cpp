// The requester (TSNMPSend) and the one-shot value query built on it.
#include <chrono>
#include <memory>

#include "snmp/snmpsend.h"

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
}

TSNMPSend::~TSNMPSend() {
  FSock.reset();
  FReply.reset();
  FQuery.reset();
}

bool TSNMPSend::SendMessage(TSNMPRec& rec) {
  Buffer = rec.BuildPacket();
  // Building moved the record's ID on by one; the message carries the one before.
  FSent.emplace(rec.Version, static_cast<int32_t>(static_cast<uint32_t>(rec.ID) - 1u));
  FSock->SendString(Buffer);
  return FSock->LastError() == 0;
}

bool TSNMPSend::ReceiveMessage(TSNMPRec& rec) {
  return Receive(rec, nullptr);
}

TSNMPSend::Verdict TSNMPSend::Judge(TSNMPRec& rec, const TSNMPRec* query) const {
  if (!rec.ParsePacket(Buffer)) return Verdict::Drop;
  if (!FSent) return Verdict::Take;
  // An answer to another request (a late answer to an earlier one, or a stray),
  // or in another version than the request, is not the reply.
  if (rec.Version != FSent->first) return Verdict::Drop;
  const int32_t id = FSent->first == SnmpVersion::V3 ? rec.MsgID() : rec.ID;
  if (id != FSent->second) return Verdict::Drop;
  if (query == nullptr || query->Version != SnmpVersion::V3) return Verdict::Take;
  if (query->VerifyReplyDigest(Buffer, rec)) return Verdict::Take;
  // A message that fails authentication is discarded (RFC 3414, 3.2). A plain
  // Report is how an agent refuses a request it cannot authenticate: it ends
  // the exchange, unaccepted, so that its reason stays readable in Reply.
  if (rec.PDUType == PduType::Report && rec.Flags == TV3Flags::NoAuthNoPriv) return Verdict::Refuse;
  return Verdict::Drop;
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
  // Version 3: the reply must also pass the digest check against the query.
  return Receive(reply, &query);
}

bool TSNMPSend::PerformRequest() {
  TSNMPRec& query = *FQuery;
  if (query.Version == SnmpVersion::V3) {
    // Without a password an authenticated request can be neither keyed nor
    // checked: refuse it before anything is sent.
    if (query.Flags != TV3Flags::NoAuthNoPriv && query.Password.empty()) return false;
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
