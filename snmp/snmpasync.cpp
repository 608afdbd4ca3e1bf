// The asynchronous requester (TSNMPAsync): slots of requests in flight, a
// time-ordered queue of their deadlines, batched sends and receives.
#include "snmp/snmpasync.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <queue>
#include <random>
#include <unordered_map>
#include <utility>

#include "net/socketerror.h"
#include "net/udpbatch.h"
#include "snmp/asn1util.h"
#include "snmp/localengine.h"

namespace kelvast {

const char* AsyncStatusText(TAsyncStatus status) {
  switch (status) {
    case TAsyncStatus::Answered:
      return "answered";
    case TAsyncStatus::TimedOut:
      return "timeout";
    case TAsyncStatus::Refused:
      return "refused";
    case TAsyncStatus::Unreachable:
      return "unreachable";
    case TAsyncStatus::SendFailed:
      return "send failed";
    case TAsyncStatus::Unusable:
      return "unusable";
  }
  return "unknown";
}

namespace {

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Slots are numbered by the low bits of the id; the most slots there may be.
constexpr size_t kMaxSlots = size_t{1} << 20;

}  // namespace

struct TSNMPAsync::Engine {
  explicit Engine(TSNMPAsync& owner) : Owner(owner) {}

  struct Slot {
    bool Busy = false;
    bool Probe = false;     // a version-3 discovery probe for the request
    bool Resynced = false;  // version 3: discovered afresh once after a Report
    uint32_t Id = 0;
    uint32_t Generation = 0;
    uint32_t Sends = 0;
    TAsyncRequest Request;
    std::string Packet;
    // What came for the request and was not taken, for a timeout's reason.
    TSendFailure Refusal = TSendFailure::None;
    std::string RefusalText;
  };
  struct Timer {
    int64_t Deadline;
    uint32_t Index;
    uint32_t Id;
    uint32_t Sends;
  };
  struct Pending {
    uint32_t Index;
    uint32_t Id;
  };
  struct Deferred {
    int64_t When;
    TAsyncRequest Request;
    bool operator>(const Deferred& other) const { return When > other.When; }
  };
  // What version 3 knows about one agent's engine.
  struct EngineState {
    bool Known = false;
    TV3Engine Engine;
    std::vector<TAsyncRequest> Waiting;  // requests held until discovery ends
  };

  TSNMPAsync& Owner;
  TAsyncCounters Counters;
  int SocketError = 0;
  TUDPBatchSocket Sockets[2];  // IPv4, IPv6
  std::deque<Pending> Outgoing[2];
  // Made as the requests in flight first need them, up to Capacity, in room
  // reserved at the start (so a slot never moves): a large window whose
  // requests are answered quickly touches the memory of few slots.
  std::vector<Slot> Slots;
  std::vector<uint32_t> FreeSlots;  // made and not in use
  uint32_t Mask = 0;
  size_t Capacity = 0;  // slots in use at most
  std::mt19937 Random;  // each slot's first generation
  uint32_t Shift = 0;
  std::deque<Timer> Timers;
  std::deque<uint32_t> RetryQueue;
  std::deque<TAsyncRequest> Ready;
  std::priority_queue<Deferred, std::vector<Deferred>, std::greater<>> Later;
  std::unordered_map<TUDPAddress, int64_t, TUDPAddressHash> NextToTarget;
  std::unordered_map<TUDPAddress, EngineState, TUDPAddressHash> Engines;
  size_t WaitingCount = 0;
  int64_t TimeoutUs = 0;
  double Credit = 0;
  int64_t CreditTime = 0;
  TSNMPRec Build;
  TSNMPRec Reply;
  TSNMPRec Check;
  std::shared_ptr<TV3KeyCache> Keys;
  std::string Datagram;
  std::vector<TUDPIncoming> Incoming;
  std::vector<TUDPSendError> Errors;
  std::vector<TUDPOutgoing> Batch;
  std::vector<Pending> BatchSlots;
  const Sink* Done = nullptr;
  bool More = true;  // the source may have more
  // Versions 1 and 2c: the requests of a run differ only in their ids, so a
  // message is made once per version, community and list of objects, and each
  // request is a copy with its id written over the template's four octets.
  struct Template {
    int32_t Version = 0;
    std::string Community;
    const std::vector<std::string>* Oids = nullptr;
    std::string Packet;
    size_t IdAt = 0;  // 0-based offset of the id's four content octets
  };
  std::vector<Template> Templates;
  static constexpr size_t kMaxTemplates = 16;

  static int FamilyIndex(const TUDPAddress& a) { return a.Family() == 6 ? 1 : 0; }

  size_t InFlight() const { return Slots.size() - FreeSlots.size(); }
  bool SlotFree() const { return !FreeSlots.empty() || Slots.size() < Capacity; }

  // A free slot (one is): the last one freed, or a new one.
  uint32_t TakeSlot() {
    if (!FreeSlots.empty()) {
      const uint32_t index = FreeSlots.back();
      FreeSlots.pop_back();
      return index;
    }
    Slots.emplace_back();
    // Ids start at random places, so that replies to an earlier run seldom match.
    Slots.back().Generation = static_cast<uint32_t>(Random());
    return static_cast<uint32_t>(Slots.size() - 1);
  }

  // The slot of the request in flight with this id, or null.
  Slot* InFlightWith(uint32_t id) {
    const uint32_t index = id & Mask;
    if (index >= Slots.size()) return nullptr;
    Slot& slot = Slots[index];
    return slot.Busy && slot.Id == id ? &slot : nullptr;
  }

  void Setup() {
    size_t want = std::clamp<size_t>(Owner.MaxInFlight, 1, kMaxSlots);
    size_t n = 1;
    Shift = 0;
    while (n < want) {
      n <<= 1;
      ++Shift;
    }
    Mask = static_cast<uint32_t>(n - 1);
    Capacity = want;
    Slots.clear();
    Slots.reserve(want);
    FreeSlots.clear();
    Random.seed(std::random_device{}());
    TimeoutUs = static_cast<int64_t>(std::max<int32_t>(Owner.Timeout, 1)) * 1000;
    if (!Owner.KeyCache) Owner.KeyCache = std::make_shared<TV3KeyCache>();
    if (!Owner.EngineCache) Owner.EngineCache = std::make_shared<TV3EngineCache>();
    Keys = Owner.KeyCache;
    Credit = 1;
    CreditTime = NowUs();
  }

  bool OpenSocket(int family) {
    TUDPBatchSocket& s = Sockets[family == 6 ? 1 : 0];
    if (s.IsOpen()) return true;
    if (!s.Open(family, Owner.SocketBufferBytes)) {
      SocketError = s.LastError();
      return false;
    }
    return true;
  }

  // The slot's number in the low bits, the slot's own generation above them: an
  // id comes back for the same slot only after 2^(30 - Shift) uses of it. Bit 30
  // is always set, so that every id is encoded in four octets (see Templates).
  uint32_t NewId(uint32_t index) {
    Slot& slot = Slots[index];
    ++slot.Generation;
    return (((slot.Generation << Shift) | index) & 0x3FFFFFFFu) | 0x40000000u;
  }

  void Finish(uint32_t index, TAsyncStatus status, int errorCode = 0) {
    Slot& slot = Slots[index];
    TAsyncResult result;
    result.Status = status;
    result.Sends = slot.Sends;
    result.ErrorCode = errorCode;
    result.Id = slot.Id;
    if (slot.Sends > 0) result.Sent = &slot.Packet;
    result.InDiscovery = slot.Probe;
    if (status == TAsyncStatus::TimedOut && slot.Refusal != TSendFailure::None) {
      result.Refusal = slot.Refusal;
      result.RefusalText = std::move(slot.RefusalText);
    }
    if (slot.Probe && !slot.Request.DiscoverOnly) {
      // The discovery failed for every request that waited for it as well.
      auto it = Engines.find(slot.Request.Target);
      if (it != Engines.end()) {
        std::vector<TAsyncRequest> waiting = std::move(it->second.Waiting);
        Engines.erase(it);
        WaitingCount -= waiting.size();
        TAsyncResult same = result;
        same.Sends = 0;
        same.Sent = nullptr;
        for (const TAsyncRequest& r : waiting) Report(r, same);
      }
    }
    slot.Busy = false;
    slot.Probe = false;
    FreeSlots.push_back(index);
    Report(slot.Request, result);
  }

  void Report(const TAsyncRequest& request, const TAsyncResult& result) {
    ++Counters.Requests;
    // The source may have a request now that one ended.
    if (Owner.FedByResults) More = true;
    switch (result.Status) {
      case TAsyncStatus::Answered:
        ++Counters.Answered;
        break;
      case TAsyncStatus::TimedOut:
        ++Counters.TimedOut;
        break;
      case TAsyncStatus::Refused:
        ++Counters.Refused;
        break;
      case TAsyncStatus::Unreachable:
        ++Counters.Unreachable;
        break;
      case TAsyncStatus::SendFailed:
        ++Counters.SendFailed;
        break;
      case TAsyncStatus::Unusable:
        ++Counters.Unusable;
        break;
    }
    (*Done)(request, result);
  }

  // The request in the record Build, as a version-1/2c message or, with the
  // engine known, a version-3 one. A version-1/2c GET comes from a template.
  bool BuildRequest(Slot& slot, const EngineState* engine) {
    const TAsyncRequest& r = slot.Request;
    if (r.Version != SnmpVersion::V3 && r.Bindings == nullptr && r.Pdu == PduType::GetRequest)
      return BuildFromTemplate(slot);
    Build.Reset();
    Build.ShareKeyCache(Keys);
    Build.Version = r.Version;
    Build.PDUType = r.Pdu;
    Build.ID = static_cast<int32_t>(slot.Id);
    if (r.Pdu == PduType::GetBulkRequest) {
      Build.NonRepeaters = r.NonRepeaters;
      Build.MaxRepetitions = r.MaxRepetitions;
    }
    if (r.Bindings) {
      for (const TAsyncBinding& b : *r.Bindings) Build.AddVariable(b.Oid, b.Value, b.Tag);
    } else if (r.Oids) {
      for (const std::string& oid : *r.Oids) Build.AddVariable(oid, std::string(), BerTag::Null);
    }
    if (r.Version == SnmpVersion::V3) {
      ApplyUser(Build, *r.User);
      Build.FlagReportable = true;
      if (r.MaxSize > 0) Build.MaxSize = r.MaxSize;
      ApplyEngine(Build, engine->Engine);
      Build.ContextEngineID = r.ContextEngineID;
      Build.ContextName = r.ContextName;
    } else {
      Build.Community = r.Community;
    }
    slot.Packet = Build.BuildPacket();
    // Empty when the privacy protocol is not available.
    return !slot.Packet.empty();
  }

  bool BuildFromTemplate(Slot& slot) {
    const TAsyncRequest& r = slot.Request;
    Template* t = nullptr;
    for (Template& c : Templates)
      if (c.Oids == r.Oids && c.Version == r.Version && c.Community == r.Community) t = &c;
    if (t == nullptr) {
      if (Templates.size() == kMaxTemplates) Templates.erase(Templates.begin());
      Template made;
      made.Version = r.Version;
      made.Community = r.Community;
      made.Oids = r.Oids;
      Build.Reset();
      Build.Version = r.Version;
      Build.PDUType = PduType::GetRequest;
      Build.ID = static_cast<int32_t>(slot.Id);
      if (r.Oids)
        for (const std::string& oid : *r.Oids) Build.AddVariable(oid, std::string(), BerTag::Null);
      Build.Community = r.Community;
      made.Packet = Build.BuildPacket();
      made.IdAt = IdOffset(made.Packet);
      if (made.IdAt == 0) {
        // Not the shape expected: this request is sent as made, untemplated.
        slot.Packet = std::move(made.Packet);
        return !slot.Packet.empty();
      }
      Templates.push_back(std::move(made));
      t = &Templates.back();
    }
    slot.Packet = t->Packet;
    for (size_t k = 0; k < 4; ++k)
      slot.Packet[t->IdAt + k] = static_cast<char>(slot.Id >> (8 * (3 - k)));
    return true;
  }

  // Where the four content octets of a version-1/2c message's request id
  // start (0-based), or 0 when the id is not four octets long.
  static size_t IdOffset(const std::string& packet) {
    size_t pos = 1;
    const BerItem message = BerReadHeader(pos, packet);
    if (!message.hasContent || message.tag != 0x30) return 0;
    const BerItem version = BerReadHeader(pos, packet);
    const BerItem community = BerReadHeader(pos, packet);
    const BerItem pdu = BerReadHeader(pos, packet);
    const BerItem id = BerReadHeader(pos, packet);
    if (!version.hasContent || !community.hasContent || !pdu.hasContent || !id.hasContent ||
        id.tag != BerTag::Integer || id.length != 4)
      return 0;
    return id.contentPos - 1;
  }

  // The discovery probe of RFC 3414 (4): unauthenticated, reportable, no engine,
  // no user, no bindings.
  void BuildProbe(Slot& slot) {
    Build.Reset();
    Build.Version = SnmpVersion::V3;
    Build.PDUType = PduType::GetRequest;
    Build.ID = static_cast<int32_t>(slot.Id);
    Build.FlagReportable = true;
    slot.Packet = Build.BuildPacket();
  }

  void Queue(uint32_t index) {
    Slot& slot = Slots[index];
    Outgoing[FamilyIndex(slot.Request.Target)].push_back({index, slot.Id});
  }

  // When the per-target limit lets a new request to this target go (now or later);
  // the time is taken for it.
  int64_t TargetTurn(const TAsyncRequest& r, int64_t now) {
    const int64_t gap = static_cast<int64_t>(1e6 / Owner.RatePerTarget);
    int64_t& next = NextToTarget[r.Target];
    const int64_t turn = std::max(next, now);
    next = turn + gap;
    return turn;
  }

  // Starts a request: takes a slot (one is free) unless it has to wait.
  void Start(TAsyncRequest&& r, int64_t now, bool admitted) {
    const int family = r.Target.Family();
    if (family == 0 || (r.Version == SnmpVersion::V3 && r.User == nullptr && !r.DiscoverOnly) ||
        !OpenSocket(family)) {
      TAsyncResult result;
      result.Status = TAsyncStatus::SendFailed;
      Report(r, result);
      return;
    }
    if (!admitted && Owner.RatePerTarget > 0) {
      const int64_t turn = TargetTurn(r, now);
      if (turn > now) {
        Later.push(Deferred{turn, std::move(r)});
        return;
      }
    }
    EngineState* engine = nullptr;
    bool probe = false;
    if (r.Version == SnmpVersion::V3 && r.DiscoverOnly) {
      probe = true;
    } else if (r.Version == SnmpVersion::V3) {
      auto [it, added] = Engines.try_emplace(r.Target);
      engine = &it->second;
      if (added && Owner.EngineCache->Find(r.Target, engine->Engine)) engine->Known = true;
      if (!engine->Known) {
        if (!added) {
          engine->Waiting.push_back(std::move(r));
          ++WaitingCount;
          return;
        }
        probe = true;
      }
    }
    const uint32_t index = TakeSlot();
    Slot& slot = Slots[index];
    slot.Busy = true;
    slot.Probe = probe;
    slot.Sends = 0;
    slot.Id = NewId(index);
    slot.Request = std::move(r);
    slot.Resynced = false;
    slot.Refusal = TSendFailure::None;
    if (probe) {
      BuildProbe(slot);
    } else if (!BuildRequest(slot, engine)) {
      Finish(index, TAsyncStatus::SendFailed);
      return;
    }
    Queue(index);
  }

  // The request behind a version-3 probe, now that the engine is known: the same
  // slot carries it with a new id; the requests that waited become ready.
  void ProbeAnswered(uint32_t index) {
    Slot& slot = Slots[index];
    EngineState& engine = Engines[slot.Request.Target];
    engine.Known = true;
    engine.Engine = EngineOf(Reply);
    Owner.EngineCache->Store(slot.Request.Target, engine.Engine);
    WaitingCount -= engine.Waiting.size();
    for (TAsyncRequest& w : engine.Waiting) Ready.push_front(std::move(w));
    engine.Waiting.clear();
    slot.Probe = false;
    SendUnder(index, engine);
  }

  // A Report that the engine data are stale (usmStatsNotInTimeWindows,
  // usmStatsUnknownEngineIDs): the agent restarted or its clock moved.
  static bool AsksForDiscovery(const TSNMPRec& reply) {
    if (reply.PDUType != PduType::Report || reply.VariableCount() == 0) return false;
    const std::string& oid = reply.Variable(0).OidText;
    return oid == UsmStats::NotInTimeWindows || oid == UsmStats::UnknownEngineIDs;
  }

  // Discovers the engine afresh for this request (once per request): the slot
  // becomes the probe again; other requests to the agent wait for it.
  void Rediscover(uint32_t index) {
    Slot& slot = Slots[index];
    Engines.erase(slot.Request.Target);
    Owner.EngineCache->Forget(slot.Request.Target);
    EngineState& engine = Engines[slot.Request.Target];
    (void)engine;
    slot.Resynced = true;
    slot.Probe = true;
    slot.Sends = 0;
    slot.Id = NewId(index);
    BuildProbe(slot);
    Queue(index);
  }

  // The slot's request (again) under the engine data now known, with a new id.
  void SendUnder(uint32_t index, EngineState& engine) {
    Slot& slot = Slots[index];
    slot.Sends = 0;
    slot.Id = NewId(index);
    if (!BuildRequest(slot, &engine)) {
      Finish(index, TAsyncStatus::SendFailed);
      return;
    }
    Queue(index);
  }

  // The version-3 reply in Reply to the request in a slot: true when it is
  // the answer; false when it was dropped or led to a resend.
  bool CheckV3(uint32_t index) {
    Slot& slot = Slots[index];
    const TV3User& user = *slot.Request.User;
    EngineState& engine = Engines[slot.Request.Target];
    if (!Authenticates(Reply.Flags) && !Reply.Encrypted()) {
      if (Reply.PDUType == PduType::Report) {
        // Stale engine data: discovered afresh once, authentic Report or not
        // (the worst a forged one can do is one more discovery and send).
        if (AsksForDiscovery(Reply) && !slot.Resynced) {
          Rediscover(index);
          return false;
        }
        // A plain Report (unknown user, wrong digest, ...) answers any
        // request: it carries no secret, and waiting on would only end in a
        // timeout.
        return true;
      }
      // A plain response to an authenticated request could come from anyone.
      if (Authenticates(user.Level)) {
        ++Counters.BadDigest;
        slot.Refusal = TSendFailure::Rejected;
        slot.RefusalText = UnauthenticatedReplyText(slot.Request.Target.Text());
        return false;
      }
      return true;
    }
    // The inbound check (RFC 3414 3.2); an authentic Report may come without
    // privacy, and an encrypted one is decrypted before it is judged.
    const TV3User* checked = &user;
    TV3User lowered;
    if (Reply.PDUType == PduType::Report && !Reply.Encrypted() &&
        user.Level == TV3Flags::AuthPriv) {
      lowered = user;
      lowered.Level = TV3Flags::AuthNoPriv;
      checked = &lowered;
    }
    TV3Inbound side;
    side.User = checked;
    side.Engine = &engine.Engine;
    std::string why;
    const TV3Verdict verdict = CheckInbound(Reply, Datagram, side, *Keys, &why);
    if (verdict != TV3Verdict::Accepted) {
      ++Counters.BadDigest;
      slot.Refusal = TSendFailure::Rejected;
      slot.RefusalText = RefusedReplyText(slot.Request.Target.Text(), verdict, why);
      return false;
    }
    if (Reply.PDUType != PduType::GetResponse && Reply.PDUType != PduType::Report) {
      ++Counters.Malformed;
      return false;
    }
    if (AsksForDiscovery(Reply) && !slot.Resynced) {
      // An authentic Report carries the agent's engine ID, boots and time now:
      // they serve the resend, without discovery.
      engine.Engine = EngineOf(Reply);
      Owner.EngineCache->Store(slot.Request.Target, engine.Engine);
      slot.Resynced = true;
      SendUnder(index, engine);
      return false;
    }
    return true;
  }

  void HandleDatagram(const TUDPIncoming& in) {
    ++Counters.Received;
    if (in.Truncated) {
      ++Counters.Truncated;
      return;
    }
    Datagram.assign(in.Data, in.Size);
    // An encrypted scoped PDU shows its type only once decrypted, below.
    if (!Reply.ParsePacket(Datagram) ||
        (!Reply.Encrypted() && Reply.PDUType != PduType::GetResponse &&
         Reply.PDUType != PduType::Report)) {
      ++Counters.Malformed;
      return;
    }
    const bool v3 = Reply.Version == SnmpVersion::V3;
    const uint32_t id = static_cast<uint32_t>(v3 ? Reply.MsgID() : Reply.ID);
    Slot* const owner = InFlightWith(id);
    if (owner == nullptr || owner->Request.Version != Reply.Version) {
      ++Counters.Unmatched;
      return;
    }
    Slot& slot = *owner;
    const uint32_t index = id & Mask;
    if (!Owner.AcceptAnySender && !(in.Peer == slot.Request.Target)) {
      ++Counters.WrongSender;
      // A refused reply says more than an answer from elsewhere.
      if (slot.Refusal != TSendFailure::Rejected) {
        slot.Refusal = TSendFailure::WrongSender;
        slot.RefusalText = WrongSenderText(in.Peer.Text(), in.Peer.Port());
      }
      return;
    }
    if (v3) {
      if (slot.Probe) {
        // RFC 3411: an engine ID has 5 to 32 octets.
        if (!ValidEngineID(Reply.AuthEngineID)) {
          Finish(index, TAsyncStatus::Unusable);
          return;
        }
        if (!slot.Request.DiscoverOnly) {
          ProbeAnswered(index);
          return;
        }
        // The discovery asked for: its Report is the answer.
        const TV3Engine learned = EngineOf(Reply);
        Owner.EngineCache->Store(slot.Request.Target, learned);
        auto known = Engines.find(slot.Request.Target);
        if (known != Engines.end() && known->second.Known) known->second.Engine = learned;
      } else if (!CheckV3(index)) {
        return;
      }
    }
    TAsyncResult result;
    result.Status = TAsyncStatus::Answered;
    result.Reply = &Reply;
    result.From = in.Peer;
    result.Sends = slot.Sends;
    result.Id = slot.Id;
    result.Sent = &slot.Packet;
    result.Received = &Datagram;
    slot.Busy = false;
    FreeSlots.push_back(index);
    Report(slot.Request, result);
  }

  void HandleError(const TUDPSendError& error) {
    if (error.What == TUDPSendError::Kind::Other) return;
    // The report holds the start of the datagram that failed: its id names the slot.
    if (!Check.ParsePacket(error.Data)) return;
    const uint32_t id =
        static_cast<uint32_t>(Check.Version == SnmpVersion::V3 ? Check.MsgID() : Check.ID);
    const Slot* const slot = InFlightWith(id);
    if (slot == nullptr || !(error.Peer == slot->Request.Target)) return;
    Finish(id & Mask,
           error.What == TUDPSendError::Kind::PortUnreachable ? TAsyncStatus::Refused
                                                              : TAsyncStatus::Unreachable,
           error.Code);
  }

  // Reads what the sockets hold; gives the number of datagrams and reports.
  size_t ReceiveAll() {
    size_t total = 0;
    for (TUDPBatchSocket& s : Sockets) {
      if (!s.IsOpen()) continue;
      for (int round = 0; round < 16; ++round) {
        const size_t n = s.Receive(Incoming);
        for (const TUDPIncoming& in : Incoming) HandleDatagram(in);
        total += n;
        if (n < 64) break;
      }
      const size_t errors = s.ReceiveErrors(Errors);
      for (const TUDPSendError& e : Errors) HandleError(e);
      total += errors;
    }
    Counters.KernelDrops = Sockets[0].KernelDrops() + Sockets[1].KernelDrops();
    return total;
  }

  // Timers are set in the order of the sends, all with one timeout. One whose
  // send has ended (answered, or sent again) goes as soon as it is at the
  // front, due or not: most requests are answered long before their time, so
  // the queue stays as long as what is in flight instead of holding every
  // send of the last timeout (a /16 answered within a second: 65,536 timers).
  void ExpireTimers(int64_t now) {
    while (!Timers.empty()) {
      const Timer t = Timers.front();
      const Slot& slot = Slots[t.Index];
      const bool current = slot.Busy && slot.Id == t.Id && slot.Sends == t.Sends;
      if (current && t.Deadline > now) break;
      Timers.pop_front();
      if (!current) continue;
      if (slot.Sends <= static_cast<uint32_t>(std::max<int32_t>(Owner.Retries, 0))) {
        RetryQueue.push_back(t.Index);
      } else {
        Finish(t.Index, TAsyncStatus::TimedOut);
      }
    }
  }

  // Datagrams the global rate lets go now.
  double Allowance(int64_t now) {
    if (Owner.RatePerSecond <= 0) return 1e18;
    const double burst = std::max(1.0, Owner.RatePerSecond / 100);
    Credit = std::min(burst, Credit + (now - CreditTime) * Owner.RatePerSecond / 1e6);
    CreditTime = now;
    return Credit;
  }

  // Sends what is queued; false when a socket is full.
  bool Flush(int64_t now, bool* blocked) {
    bool any = false;
    for (int f = 0; f < 2; ++f) {
      blocked[f] = false;
      std::deque<Pending>& queue = Outgoing[f];
      while (!queue.empty()) {
        Batch.clear();
        BatchSlots.clear();
        while (!queue.empty() && Batch.size() < 256) {
          const Pending p = queue.front();
          queue.pop_front();
          const Slot& slot = Slots[p.Index];
          if (!slot.Busy || slot.Id != p.Id) continue;
          Batch.push_back({&slot.Request.Target, slot.Packet.data(), slot.Packet.size()});
          BatchSlots.push_back(p);
        }
        if (Batch.empty()) break;
        const size_t sent = Sockets[f].Send(Batch.data(), Batch.size());
        for (size_t i = 0; i < sent; ++i) {
          Slot& slot = Slots[BatchSlots[i].Index];
          if (slot.Probe)
            ++Counters.Probes;
          else if (slot.Sends > 0)
            ++Counters.Retries;
          ++slot.Sends;
          ++Counters.Sent;
          Timers.push_back({now + TimeoutUs, BatchSlots[i].Index, slot.Id, slot.Sends});
        }
        any = any || sent > 0;
        if (sent == Batch.size()) continue;
        size_t rest = sent;
        if (Sockets[f].LastError() == TUDPBatchSocket::WouldBlock) {
          blocked[f] = true;
        } else {
          // No route, or not permitted: that is the target's answer.
          const int error = Sockets[f].LastError();
          const TSocketFault fault = SocketFault(error);
          Finish(BatchSlots[rest].Index,
                 fault == TSocketFault::Unreachable || fault == TSocketFault::Denied
                     ? TAsyncStatus::Unreachable
                     : TAsyncStatus::SendFailed,
                 error);
          ++rest;
        }
        // What did not go goes first next time.
        for (size_t i = BatchSlots.size(); i-- > rest;) queue.push_front(BatchSlots[i]);
        if (blocked[f]) break;
      }
    }
    return any;
  }

  bool Run(const Source& next, const Sink& done) {
    Templates.clear();
    Done = &done;
    Setup();
    if (!OpenSocket(4)) return false;
    More = true;
    int64_t lastProgress = NowUs();
    bool blocked[2] = {false, false};
    for (;;) {
      int64_t now = NowUs();
      const size_t received = ReceiveAll();
      now = NowUs();
      ExpireTimers(now);
      while (!Later.empty() && Later.top().When <= now) {
        Ready.push_back(std::move(const_cast<Deferred&>(Later.top()).Request));
        Later.pop();
      }

      double allowance = Allowance(now);
      size_t queued = 0;
      while (!RetryQueue.empty() && allowance >= 1) {
        Queue(RetryQueue.front());
        RetryQueue.pop_front();
        allowance -= 1;
        ++queued;
      }
      while (SlotFree() && allowance >= 1 && queued < 1024) {
        TAsyncRequest r;
        bool admitted = false;
        if (!Ready.empty()) {
          r = std::move(Ready.front());
          Ready.pop_front();
          admitted = true;
        } else if (More && next(r)) {
        } else {
          More = false;
          break;
        }
        const size_t before = InFlight();
        Start(std::move(r), now, admitted);
        if (InFlight() > before) {
          allowance -= 1;
          ++queued;
        }
      }
      if (Owner.RatePerSecond > 0) Credit = allowance;
      const bool sent = Flush(now, blocked);

      if (Owner.Progress && Owner.ProgressMs > 0 && now - lastProgress >= Owner.ProgressMs * 1000) {
        lastProgress = now;
        Owner.Progress(Counters);
      }
      if (!More && InFlight() == 0 && Ready.empty() && Later.empty() && WaitingCount == 0) break;
      if (received > 0 || sent) continue;

      // Nothing moved: sleep until a datagram, a deadline or a turn to send.
      int64_t wake = now + 100000;
      if (!Timers.empty()) wake = std::min(wake, Timers.front().Deadline);
      if (!Later.empty()) wake = std::min(wake, Later.top().When);
      const bool canStart = !RetryQueue.empty() || !Ready.empty() || (More && SlotFree());
      if (canStart && !blocked[0] && !blocked[1]) {
        if (Owner.RatePerSecond > 0)
          wake = std::min(wake,
                          now + static_cast<int64_t>((1 - Credit) * 1e6 / Owner.RatePerSecond) + 1);
        else
          wake = now;
      }
      const int64_t waitUs = std::max<int64_t>(wake - now, 0);
      TUDPBatchSocket* sockets[2] = {&Sockets[0], &Sockets[1]};
      TUDPBatchSocket::Wait(sockets, blocked, 2, static_cast<int>((waitUs + 999) / 1000));
    }
    if (Owner.Progress && Owner.ProgressMs > 0) Owner.Progress(Counters);
    return true;
  }
};

TSNMPAsync::TSNMPAsync() : FEngine(std::make_unique<Engine>(*this)) {}
TSNMPAsync::~TSNMPAsync() = default;

bool TSNMPAsync::Run(const Source& next, const Sink& done) {
  FEngine = std::make_unique<Engine>(*this);
  return FEngine->Run(next, done);
}

const TAsyncCounters& TSNMPAsync::Counters() const {
  return FEngine->Counters;
}

int TSNMPAsync::SocketError() const {
  return FEngine->SocketError;
}

}  // namespace kelvast
