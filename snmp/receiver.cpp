// The trap and inform receiver's judgement of a datagram: a strict check of the
// message's form, the community or the user-based security model (RFC 3414,
// section 3.2: user, security level, digest, time window), and the answers.
#include "snmp/receiver.h"

#include <string_view>

#include "net/digest.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"

namespace kelvast {

namespace {

// Caches are bounded: a sender that names a new engine ID with every message
// makes them start afresh rather than grow.
constexpr size_t kCacheLimit = 4096;

// The first two bindings of every version-2c and version-3 notification (RFC
// 3416 4.2.6).
constexpr const char* kSysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char* kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";

// A notification of version 2c or 3 starts with sysUpTime.0 and snmpTrapOID.0.
bool HasTrapHeader(const TSNMPRec& rec) {
  return rec.VariableCount() >= 2 && rec.Variable(0).OidText == kSysUpTime &&
         rec.Variable(0).ValueTag == BerTag::TimeTicks && rec.Variable(1).OidText == kSnmpTrapOid &&
         rec.Variable(1).ValueTag == BerTag::ObjectId;
}

}  // namespace

const char* VerdictText(TNotifyVerdict verdict) {
  switch (verdict) {
    case TNotifyVerdict::Accepted:
      return "accepted";
    case TNotifyVerdict::Answered:
      return "engine discovery answered";
    case TNotifyVerdict::Undecodable:
      return "undecodable";
    case TNotifyVerdict::NotNotification:
      return "not a notification";
    case TNotifyVerdict::UnknownCommunity:
      return "unknown community";
    // The refusals of the inbound check, in its words.
    case TNotifyVerdict::UnknownUser:
      return V3VerdictText(TV3Verdict::UnknownUserName);
    case TNotifyVerdict::UnsupportedSecLevel:
      return V3VerdictText(TV3Verdict::UnsupportedSecLevel);
    case TNotifyVerdict::WrongDigest:
      return V3VerdictText(TV3Verdict::WrongDigest);
    case TNotifyVerdict::NotInTimeWindow:
      return V3VerdictText(TV3Verdict::NotInTimeWindow);
    case TNotifyVerdict::DecryptionError:
      return V3VerdictText(TV3Verdict::DecryptionError);
    case TNotifyVerdict::UnknownEngineID:
      return V3VerdictText(TV3Verdict::UnknownEngineID);
    case TNotifyVerdict::NoTrapHeader:
      return "no sysUpTime.0 and snmpTrapOID.0 first";
  }
  return "?";
}

TNotificationReceiver::TNotificationReceiver()
    : FRec(std::make_unique<TSNMPRec>()), FAnswer(std::make_unique<TSNMPRec>()) {
  FResponder.Keys()->SetLimit(kCacheLimit);
}

TNotificationReceiver::~TNotificationReceiver() = default;

void TNotificationReceiver::AddCommunity(const std::string& community) {
  FCommunities.push_back(community);
}

void TNotificationReceiver::AddUser(const TV3User& user) {
  FResponder.AddUser(user, EngineID);
}

TNotifyVerdict TNotificationReceiver::Handle(const std::string& datagram, std::string& answer) {
  answer.clear();
  TNotifyVerdict verdict = TNotifyVerdict::Undecodable;
  // The codec's strict check of form first: what a sender on the network
  // makes of a message is decoded only when every item is whole.
  BerMessageForm form;
  if (BerMessageWellFormed(datagram, form)) {
    if (form.Version == SnmpVersion::V1 || form.Version == SnmpVersion::V2c) {
      // A version-1 trap whose header numbers do not fit their types does
      // not decode.
      if (FRec->ParsePacket(datagram)) verdict = HandleCommunity(answer);
    } else if (form.Version == SnmpVersion::V3 && form.SecurityModel == Usm::SecurityModel &&
               (form.Flags & (Usm::FlagAuth | Usm::FlagPriv)) != Usm::FlagPriv) {
      FRec->ParsePacket(datagram);
      verdict = HandleV3(datagram, answer);
    }
  }
  if (verdict == TNotifyVerdict::Undecodable) FRec->Reset();
  ++FCounts[static_cast<size_t>(verdict)];
  return verdict;
}

TNotifyVerdict TNotificationReceiver::HandleCommunity(std::string& answer) {
  const TSNMPRec& rec = *FRec;
  bool known = false;
  for (const std::string& c : FCommunities)
    if (c.size() == rec.Community.size() && SameBytes(c, rec.Community)) known = true;
  const bool v1 = rec.Version == SnmpVersion::V1;
  const bool notification =
      v1 ? rec.PDUType == PduType::Trap
         : rec.PDUType == PduType::V2Trap || rec.PDUType == PduType::InformRequest;
  if (!notification) return TNotifyVerdict::NotNotification;
  if (!known) return TNotifyVerdict::UnknownCommunity;
  if (!v1 && !HasTrapHeader(rec)) return TNotifyVerdict::NoTrapHeader;
  if (rec.PDUType == PduType::InformRequest) {
    // RFC 3416 (4.2.7): the Response carries the request-id and the bindings of
    // the inform.
    TSNMPRec& a = *FAnswer;
    a.Reset();
    a.Version = rec.Version;
    a.Community = rec.Community;
    a.PDUType = PduType::GetResponse;
    a.ID = rec.ID;
    CopyBindings(rec, a);
    answer = a.BuildPacket();
  }
  return TNotifyVerdict::Accepted;
}

TV3Engine TNotificationReceiver::OwnEngine() const {
  return TV3Engine{EngineID, EngineBoots, LocalEngineTime(), GetTick()};
}

TNotifyVerdict TNotificationReceiver::HandleV3(const std::string& datagram, std::string& answer) {
  TSNMPRec& rec = *FRec;
  const bool encrypted = rec.Encrypted();
  const bool ours = rec.AuthEngineID == EngineID;
  // Only an unencrypted PDU shows its type before the checks.
  const bool confirmed = !encrypted && ConfirmedPdu(rec.PDUType);
  const bool reportable = ReportableMessage(rec);
  const TV3Engine own = OwnEngine();
  // RFC 3414 (3.2, step 3): we are authoritative for what asks for an answer,
  // so its engine ID must be ours. A sender that does not know it yet learns it
  // from the Report: this is the engine discovery before an inform.
  if (confirmed && !ours) {
    if (!reportable) return TNotifyVerdict::UnknownEngineID;
    answer = FResponder.Report(rec, own, TV3Verdict::UnknownEngineID,
                               Count(TNotifyVerdict::Answered) + 1);
    return TNotifyVerdict::Answered;
  }
  // Reports go only to what was sent to our engine and asked for one.
  const bool reportOk = reportable && ours;
  const TV3User* found = FResponder.FindUser(rec.UserName);
  auto report = [&](TV3Verdict refusal, TNotifyVerdict verdict) {
    if (reportOk) answer = FResponder.Report(rec, own, refusal, Count(verdict) + 1, found);
    return verdict;
  };

  // The one inbound check: as the authoritative engine (an inform to us), or
  // against what we last heard of the sender's engine (a trap). The clock is
  // kept only for what passed the check.
  TV3Engine clock;
  clock.EngineID = rec.AuthEngineID;
  if (auto it = FClocks.find(rec.AuthEngineID); it != FClocks.end()) clock = it->second;
  TV3Inbound side;
  side.User = found;
  side.Authoritative = ours;
  side.OwnBoots = own.Boots;
  side.OwnTime = own.Time;
  side.Engine = &clock;
  side.Strict = true;
  const TV3Flags level = rec.Flags;
  switch (CheckInbound(rec, datagram, side, *FResponder.Keys())) {
    case TV3Verdict::Accepted:
      break;
    case TV3Verdict::UnknownEngineID:
      return TNotifyVerdict::UnknownEngineID;
    case TV3Verdict::UnknownUserName:
      return report(TV3Verdict::UnknownUserName, TNotifyVerdict::UnknownUser);
    case TV3Verdict::UnsupportedSecLevel:
      return report(TV3Verdict::UnsupportedSecLevel, TNotifyVerdict::UnsupportedSecLevel);
    case TV3Verdict::WrongDigest:
      return report(TV3Verdict::WrongDigest, TNotifyVerdict::WrongDigest);
    case TV3Verdict::NotInTimeWindow:
      return report(TV3Verdict::NotInTimeWindow, TNotifyVerdict::NotInTimeWindow);
    case TV3Verdict::DecryptionError:
      // Without the privacy flag the PDU must come in plain.
      if (level != TV3Flags::AuthPriv) return TNotifyVerdict::Undecodable;
      return report(TV3Verdict::DecryptionError, TNotifyVerdict::DecryptionError);
  }
  if (Authenticates(level) && !ours) {
    if (FClocks.size() >= kCacheLimit && FClocks.find(clock.EngineID) == FClocks.end())
      FClocks.clear();
    FClocks[clock.EngineID] = clock;
  }
  // Now the PDU's type shows: what asks for an answer must name our engine.
  if (encrypted && ConfirmedPdu(rec.PDUType) && !ours) return TNotifyVerdict::UnknownEngineID;

  if (rec.PDUType != PduType::V2Trap && rec.PDUType != PduType::InformRequest)
    return TNotifyVerdict::NotNotification;
  // Without sysUpTime.0 and snmpTrapOID.0 first it is no notification that
  // can be shown, and an inform so made is not answered (as snmptrapd does).
  if (!HasTrapHeader(rec)) return TNotifyVerdict::NoTrapHeader;
  if (rec.PDUType == PduType::InformRequest) {
    // The Response carries the request-id and the bindings of the inform
    // (RFC 3416 4.2.7), at the inform's security level.
    TSNMPRec& a = *FAnswer;
    a.Reset();
    a.PDUType = PduType::GetResponse;
    CopyBindings(rec, a);
    answer = FResponder.Answer(rec, *found, own, a);
  }
  return TNotifyVerdict::Accepted;
}

}  // namespace kelvast
