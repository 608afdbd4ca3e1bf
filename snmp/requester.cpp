// The requester (TSNMPSend) and the one-shot value query built on it.
#include <chrono>
#include <memory>

#include "net/digest.h"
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

TUDPAddress TSNMPSend::EngineTarget() {
  if (FEngineHost != TargetHost || FEnginePort != TargetPort) {
    FEngineAddress = TUDPAddress();
    if (!ResolveUDPAddress(TargetHost, TargetPort, false, FEngineAddress))
      FEngineAddress = TUDPAddress();
    FEngineHost = TargetHost;
    FEnginePort = TargetPort;
  }
  return FEngineAddress;
}

bool TSNMPSend::SendMessage(TSNMPRec& rec) {
  // Keys for version 3 come from the requester's cache, derived once.
  rec.ShareKeyCache(FKeys);
  Buffer = rec.BuildPacket();
  // Building moved the record's ID on by one; the message carries the one before.
  FSent.emplace(rec.Version, static_cast<int32_t>(static_cast<uint32_t>(rec.ID) - 1u));
  // An empty message could not be made (the privacy protocol is not available,
  // SecurityError says why): nothing is sent.
  if (Buffer.empty()) {
    Fail(TSendFailure::NotSent, "cannot encrypt the request: " + rec.SecurityError());
    return false;
  }
  FSock->SendString(Buffer);
  LastSent = Buffer;
  if (FSock->LastError() != 0) {
    Fail(FSock->LastError() == SockError::HostNotFound ? TSendFailure::NotSent
                                                       : TSendFailure::SocketError,
         CannotSendText(FSock->LastError()));
    return false;
  }
  return true;
}

std::string CannotSendText(int socketError) {
  return "cannot send: " + SocketErrorText(socketError);
}

std::string RefusedReplyText(const std::string& from, TV3Verdict verdict, const std::string& why) {
  std::string text = "the reply from " + from;
  text += " was refused: ";
  text += V3VerdictText(verdict);
  if (!why.empty()) text += " (" + why + ")";
  return text;
}

std::string UnauthenticatedReplyText(const std::string& from) {
  std::string text = "the reply from " + from;
  text += " was refused: it came unauthenticated to an authenticated request";
  return text;
}

std::string WrongSenderText(const std::string& address, int port) {
  std::string text = "the answer came from " + address;
  text += " port " + std::to_string(port);
  text += ", not from the address and port the request went to";
  return text;
}

std::string NoEngineText(const std::string& from) {
  std::string text = "the agent at " + from;
  text += " answered engine discovery without an engine ID";
  return text;
}

const char* MissingSecretText(TV3Flags level, bool hasPassword, bool hasPrivPassword) {
  if (level != TV3Flags::NoAuthNoPriv && !hasPassword)
    return "an authenticated request needs a password";
  if (level == TV3Flags::AuthPriv && !hasPrivPassword)
    return "an encrypted request needs a privacy password";
  return nullptr;
}

void TSNMPSend::Fail(TSendFailure failure, std::string text) {
  FFailure = failure;
  FFailureText = std::move(text);
}

namespace {

// The Report counters after which a request is sent again with the agent's
// engine data learned afresh (RFC 3414 4): usmStatsNotInTimeWindows and
// usmStatsUnknownEngineIDs.
bool AsksForDiscovery(const TSNMPRec& reply) {
  if (reply.PDUType != PduType::Report || reply.VariableCount() == 0) return false;
  const std::string& oid = reply.Variable(0).OidText;
  return oid == UsmStats::NotInTimeWindows || oid == UsmStats::UnknownEngineIDs;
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
  const bool mayResync = ReuseEngine && query == FQuery.get();
  const bool plain = !Authenticates(rec.Flags) && !rec.Encrypted();
  if (plain) {
    if (rec.PDUType == PduType::Report) {
      // With engine reuse, a Report that the cached engine data are stale ends
      // the wait, authentic or not: the worst a forged one can do is one
      // discovery and one resend.
      if (mayResync && AsksForDiscovery(rec)) {
        FResync = ResyncKind::Engine;
        return Verdict::Resync;
      }
      // A plain Report is how an agent refuses a request it cannot
      // authenticate: it ends the exchange, unaccepted, so that its reason
      // stays readable in Reply.
      if (Authenticates(query->Flags)) {
        Fail(TSendFailure::Report, "the agent refused the request with a Report");
        return Verdict::Refuse;
      }
    } else if (Authenticates(query->Flags)) {
      // A response comes at the security level of its request (RFC 3412): an
      // authenticated request answered in plain could be a forgery by anyone
      // on the path.
      FRejectVerdict = TV3Verdict::UnsupportedSecLevel;
      Fail(TSendFailure::Rejected, UnauthenticatedReplyText(FHostIP));
      return Verdict::Drop;
    }
    return Verdict::Take;
  }
  // The inbound check (RFC 3414 3.2) as the request's user, against the
  // engine the request went to. An authentic Report may come at a lower level
  // than the request (net-snmp's agent sends them without privacy); an
  // encrypted one is decrypted before it is judged.
  TV3User user;
  user.Name = query->UserName;
  user.Level = query->Flags;
  user.AuthMode = query->AuthMode;
  user.AuthPassword = query->Password;
  user.PrivMode = query->PrivMode;
  user.PrivPassword = query->PrivPassword;
  if (rec.PDUType == PduType::Report && !rec.Encrypted() && Authenticates(user.Level))
    user.Level = TV3Flags::AuthNoPriv;
  TV3Engine clock = EngineOf(*query);
  TV3Inbound side;
  side.User = &user;
  side.Engine = &clock;
  std::string why;
  const TV3Verdict verdict = CheckInbound(rec, Buffer, side, *FKeys, &why);
  WipeSecret(user.AuthPassword);
  WipeSecret(user.PrivPassword);
  if (verdict != TV3Verdict::Accepted) {
    // Discarded (RFC 3414 3.2): the wait goes on, and the reason is kept in
    // case nothing better comes.
    FRejectVerdict = verdict;
    Fail(TSendFailure::Rejected, RefusedReplyText(FHostIP, verdict, why));
    return Verdict::Drop;
  }
  if (mayResync && AsksForDiscovery(rec)) {
    // An authentic Report carries the agent's engine ID, boots and time now,
    // just what the second discovery probe would bring (RFC 3414 4): they
    // replace the cached ones, and the request goes again without discovery.
    FResync = ResyncKind::Clock;
    FEngines->Store(EngineTarget(), EngineOf(rec));
    return Verdict::Resync;
  }
  if (ReuseEngine)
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
    // An error the system reports (such as a closed port) ends the wait at once.
    Buffer = FSock->RecvPacket(wait);
    if (const int error = FSock->LastError(); error != 0) {
      if (error == SockError::Timeout) {
        // A reply refused on the way is the better reason.
        if (FFailure != TSendFailure::Rejected && FFailure != TSendFailure::WrongSender)
          Fail(TSendFailure::Timeout, "no answer (timeout)");
      } else if (error == SockError::ConnReset) {
        Fail(TSendFailure::Refused, "the system reports that nothing answers there");
      } else {
        Fail(TSendFailure::SocketError, SocketErrorText(error));
      }
      return false;
    }
    FHostIP = FSock->GetRemoteSinIP();
    if (!AcceptAnySender && !FromTarget()) {
      // Only the address and port the request went to answer it. An answer
      // from elsewhere (another address of the agent, say) is named if
      // nothing better comes.
      NoteWrongSender();
      FHostIP = "0.0.0.0";
      continue;
    }
    switch (Judge(rec, query)) {
      case Verdict::Take:
        FFailure = TSendFailure::None;
        FFailureText.clear();
        return true;
      case Verdict::Refuse:
        return false;
      case Verdict::Resync:
        return false;
      case Verdict::Drop:
        break;
    }
    // Whatever is not the reply (undecodable, another request, another version,
    // a failed check) is dropped, and the wait goes on for what is left.
    rec.Reset();
    FReply->Reset();
    FHostIP = "0.0.0.0";
  }
}

bool TSNMPSend::FromTarget() {
  const TUDPAddress target = EngineTarget();
  const int port = FSock->GetRemoteSinPort();
  if (target.Family() == 0 || port != target.Port()) return false;
  const std::string sender = FSock->GetRemoteSinIP();
  if (sender == target.Text()) return true;
  // Texts may differ where the addresses do not (an IPv6 scope): compare the
  // addresses themselves.
  TUDPAddress from;
  return ResolveUDPAddress(sender, std::to_string(port), false, from) && from == target;
}

void TSNMPSend::NoteWrongSender() {
  if (FFailure == TSendFailure::Rejected || !FSent) return;
  TSNMPRec answer;
  if (!answer.ParsePacket(Buffer) || answer.Version != FSent->first) return;
  const int32_t id = FSent->first == SnmpVersion::V3 ? answer.MsgID() : answer.ID;
  if (id != FSent->second) return;
  Fail(TSendFailure::WrongSender,
       WrongSenderText(FSock->GetRemoteSinIP(), FSock->GetRemoteSinPort()));
}

bool TSNMPSend::Exchange(TSNMPRec& query, TSNMPRec& reply) {
  FFailure = TSendFailure::None;
  FFailureText.clear();
  // The requester filters senders itself (see Receive), so that an answer from
  // elsewhere can be named; the system still reports a refusal (ICMP).
  FSock->ConnectFilter = false;
  // A failure of either step shows as a failed send below.
  FSock->Bind(IPInterface, "0");
  FSock->Connect(TargetHost, TargetPort);
  if (!SendMessage(query)) return false;
  return Receive(reply, &query);
}

bool TSNMPSend::ExchangeWithRetries(TSNMPRec& query) {
  const int32_t id = query.ID;
  // A reply refused on an earlier try says more than the timeout of a later one.
  TSendFailure refused = TSendFailure::None;
  std::string refusedText;
  for (int32_t attempt = 0;; ++attempt) {
    if (Exchange(query, *FReply)) return true;
    if (FFailure == TSendFailure::Rejected || FFailure == TSendFailure::WrongSender) {
      refused = FFailure;
      refusedText = FFailureText;
    }
    if (FSock->LastError() != SockError::Timeout || attempt >= Retries ||
        FResync != ResyncKind::None) {
      if (FFailure == TSendFailure::Timeout && refused != TSendFailure::None)
        Fail(refused, refusedText);
      return false;
    }
    // The same request again, with the same request-id, so that an answer to
    // any of the tries counts.
    query.ID = id;
  }
}

bool TSNMPSend::Discover(TV3Engine& engine) {
  for (int32_t attempt = 0;; ++attempt) {
    engine = TV3Engine();
    DiscoverEngineClock(engine);
    if (!engine.EngineID.empty()) return true;
    if (FSock->LastError() != SockError::Timeout || attempt >= Retries) break;
  }
  if (FFailure == TSendFailure::None) Fail(TSendFailure::NoEngine, NoEngineText(FHostIP));
  FFailedInDiscovery = true;
  return false;
}

bool TSNMPSend::PrepareEngine(bool fresh) {
  const TUDPAddress target = EngineTarget();
  TV3Engine engine;
  if (fresh || !FEngines->Find(target, engine)) {
    FEngines->Forget(target);
    if (!Discover(engine)) return false;
    FEngines->Store(target, engine);
  }
  ApplyEngine(*FQuery, engine);
  return true;
}

bool TSNMPSend::PerformRequest() {
  TSNMPRec& query = *FQuery;
  FFailure = TSendFailure::None;
  FFailureText.clear();
  FFailedInDiscovery = false;
  if (query.Version == SnmpVersion::V3) {
    // Without a password an authenticated request can be neither keyed nor
    // checked, and a request that claims privacy without a privacy password
    // would travel in plain: refuse both before anything is sent.
    if (const char* missing =
            MissingSecretText(query.Flags, !query.Password.empty(), !query.PrivPassword.empty())) {
      Fail(TSendFailure::NotSent, missing);
      return false;
    }
    if (ReuseEngine) {
      FResync = ResyncKind::None;
      if (!PrepareEngine(false)) return false;
      const bool answered = ExchangeWithRetries(query);
      if (answered || FResync == ResyncKind::None) return answered;
      // The agent rebooted or forgot us: take its clock from its Report, or
      // learn its engine afresh, and send once more.
      const bool fresh = FResync == ResyncKind::Engine;
      FResync = ResyncKind::None;
      if (!PrepareEngine(fresh)) return false;
      return ExchangeWithRetries(query);
    }
    TV3Engine engine;
    if (!Discover(engine)) return false;
    ApplyEngine(query, engine);
  }
  return ExchangeWithRetries(query);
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
