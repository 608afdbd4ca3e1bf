// The trap and inform receiver's judgement of a datagram: a strict check of the
// message's form, the community or the user-based security model (RFC 3414,
// section 3.2: user, security level, digest, time window), and the answers.
#include "snmp/receiver.h"

#include <string_view>

#include "net/digest.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"

namespace kelvast {

struct TV3Frame {
  uint8_t flags = 0;
  int64_t securityModel = 0;
  size_t authOffset = 0;  // 0-based offset of msgAuthenticationParameters' content
  size_t authLength = 0;
  size_t bodyOffset = 0;       // where the message's content starts (after its header)
  size_t scopedOffset = 0;     // where the scoped PDU's item starts
  size_t encryptedOffset = 0;  // an encrypted scoped PDU: its content
  size_t encryptedLength = 0;
  bool encrypted = false;  // the scoped PDU travels as an OCTET STRING
};

namespace {

// The time window of RFC 3414: 150 seconds either side.
constexpr int64_t kTimeWindow = 150;
constexpr int32_t kMaxBoots = 2147483647;
constexpr int32_t kUserBasedSecurityModel = 3;
// Caches are bounded: a sender that names a new engine ID with every message
// makes them start afresh rather than grow.
constexpr size_t kCacheLimit = 4096;
// Nesting of constructed items in a well-formed message (message, scoped PDU,
// PDU, binding list, binding), with room to spare.
constexpr int kMaxDepth = 8;

constexpr uint8_t kFlagAuth = 0x01;
constexpr uint8_t kFlagPriv = 0x02;

// The usmStats counters a Report names (RFC 3414).
const std::string kUnsupportedSecLevels = "1.3.6.1.6.3.15.1.1.1.0";
const std::string kNotInTimeWindows = "1.3.6.1.6.3.15.1.1.2.0";
const std::string kUnknownUserNames = "1.3.6.1.6.3.15.1.1.3.0";
const std::string kUnknownEngineIDs = "1.3.6.1.6.3.15.1.1.4.0";
const std::string kWrongDigests = "1.3.6.1.6.3.15.1.1.5.0";
const std::string kDecryptionErrors = "1.3.6.1.6.3.15.1.1.6.0";

// One item as the strict reader finds it: tag and 0-based place of its content.
struct Tlv {
  uint8_t tag = 0;
  size_t pos = 0;
  size_t len = 0;
};

// Reads the item at off, which must end by end: one tag octet (SNMP uses no
// longer tags) and a definite length of at most four octets. Moves off past it.
bool ReadTlv(std::string_view buf, size_t& off, size_t end, Tlv& t) {
  if (off >= end || end - off < 2) return false;
  t.tag = static_cast<uint8_t>(buf[off]);
  if ((t.tag & 0x1F) == 0x1F) return false;
  size_t p = off + 1;
  const uint8_t first = static_cast<uint8_t>(buf[p++]);
  size_t len = first;
  if (first >= 0x80) {
    const size_t n = first & 0x7F;
    if (n == 0 || n > 4 || end - p < n) return false;
    len = 0;
    for (size_t k = 0; k < n; ++k) len = (len << 8) | static_cast<uint8_t>(buf[p++]);
  }
  if (len > end - p) return false;
  t.pos = p;
  t.len = len;
  off = p + len;
  return true;
}

// Reads the item at off and checks its tag.
bool Expect(std::string_view buf, size_t& off, size_t end, uint8_t tag, Tlv& t) {
  return ReadTlv(buf, off, end, t) && t.tag == tag;
}

// The content of [pos, end) is a series of whole items, constructed ones made of
// whole items too.
bool WellFormed(std::string_view buf, size_t pos, size_t end, int depth) {
  while (pos < end) {
    Tlv t;
    if (!ReadTlv(buf, pos, end, t)) return false;
    if ((t.tag & 0x20) != 0 && (depth == 0 || !WellFormed(buf, t.pos, t.pos + t.len, depth - 1)))
      return false;
  }
  return true;
}

// An INTEGER item's value, when it has one to four content octets.
bool SmallInteger(std::string_view buf, const Tlv& t, int64_t& value) {
  if (t.tag != BerTag::Integer || t.len == 0 || t.len > 4) return false;
  value = static_cast<int8_t>(buf[t.pos]);
  for (size_t k = 1; k < t.len; ++k) value = value * 256 + static_cast<uint8_t>(buf[t.pos + k]);
  return true;
}

// A PDU: the version-1 trap layout or the request layout, then a list of
// bindings, each an OBJECT IDENTIFIER and one primitive value.
bool PduShape(std::string_view buf, const Tlv& pdu) {
  if ((pdu.tag & 0xE0) != 0xA0) return false;
  size_t p = pdu.pos;
  const size_t end = pdu.pos + pdu.len;
  Tlv t;
  if (pdu.tag == PduType::Trap) {
    if (!Expect(buf, p, end, BerTag::ObjectId, t) || !Expect(buf, p, end, BerTag::IpAddress, t) ||
        t.len != 4 || !Expect(buf, p, end, BerTag::Integer, t) ||
        !Expect(buf, p, end, BerTag::Integer, t) || !Expect(buf, p, end, BerTag::TimeTicks, t))
      return false;
  } else {
    for (int k = 0; k < 3; ++k)
      if (!Expect(buf, p, end, BerTag::Integer, t)) return false;
  }
  Tlv list;
  if (!Expect(buf, p, end, BerTag::Sequence, list) || p != end) return false;
  p = list.pos;
  const size_t listEnd = list.pos + list.len;
  while (p < listEnd) {
    Tlv binding, name, value;
    if (!Expect(buf, p, listEnd, BerTag::Sequence, binding)) return false;
    size_t q = binding.pos;
    const size_t bindingEnd = binding.pos + binding.len;
    if (!Expect(buf, q, bindingEnd, BerTag::ObjectId, name) ||
        !ReadTlv(buf, q, bindingEnd, value) || (value.tag & 0x20) != 0 || q != bindingEnd)
      return false;
  }
  return true;
}

// The version-3 frame of RFC 3412 with the security parameters of RFC 3414.
bool V3Shape(std::string_view buf, size_t p, size_t end, TV3Frame& f) {
  Tlv global, t;
  if (!Expect(buf, p, end, BerTag::Sequence, global)) return false;
  size_t g = global.pos;
  const size_t globalEnd = global.pos + global.len;
  int64_t number = 0;
  if (!Expect(buf, g, globalEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
      !Expect(buf, g, globalEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
      !Expect(buf, g, globalEnd, BerTag::OctetString, t) || t.len != 1)
    return false;
  f.flags = static_cast<uint8_t>(buf[t.pos]);
  if (!Expect(buf, g, globalEnd, BerTag::Integer, t) || !SmallInteger(buf, t, f.securityModel) ||
      g != globalEnd)
    return false;

  Tlv sec;
  if (!Expect(buf, p, end, BerTag::OctetString, sec)) return false;
  if (f.securityModel == kUserBasedSecurityModel) {
    size_t s = sec.pos;
    const size_t secEnd = sec.pos + sec.len;
    Tlv usm;
    if (!Expect(buf, s, secEnd, BerTag::Sequence, usm) || s != secEnd) return false;
    s = usm.pos;
    const size_t usmEnd = usm.pos + usm.len;
    if (!Expect(buf, s, usmEnd, BerTag::OctetString, t) || t.len > 32 ||
        !Expect(buf, s, usmEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
        !Expect(buf, s, usmEnd, BerTag::Integer, t) || !SmallInteger(buf, t, number) ||
        !Expect(buf, s, usmEnd, BerTag::OctetString, t) || t.len > 32 ||
        !Expect(buf, s, usmEnd, BerTag::OctetString, t))
      return false;
    f.authOffset = t.pos;
    f.authLength = t.len;
    if (!Expect(buf, s, usmEnd, BerTag::OctetString, t) || s != usmEnd) return false;
  }

  Tlv scoped;
  f.scopedOffset = p;
  if (!ReadTlv(buf, p, end, scoped) || p != end) return false;
  if (scoped.tag == BerTag::OctetString) {
    f.encrypted = true;
    f.encryptedOffset = scoped.pos;
    f.encryptedLength = scoped.len;
    return true;
  }
  if (scoped.tag != BerTag::Sequence) return false;
  size_t s = scoped.pos;
  const size_t scopedEnd = scoped.pos + scoped.len;
  Tlv pdu;
  return Expect(buf, s, scopedEnd, BerTag::OctetString, t) &&
         Expect(buf, s, scopedEnd, BerTag::OctetString, t) && ReadTlv(buf, s, scopedEnd, pdu) &&
         s == scopedEnd && PduShape(buf, pdu) && WellFormed(buf, pdu.pos, pdu.pos + pdu.len, 4);
}

// The PDUs a sender expects an answer to (RFC 3411: the confirmed class).
bool Confirmed(int32_t pduType) {
  switch (pduType) {
    case PduType::GetRequest:
    case PduType::GetNextRequest:
    case PduType::SetRequest:
    case PduType::GetBulkRequest:
    case PduType::InformRequest:
      return true;
    default:
      return false;
  }
}

int Rank(TV3Flags level) {
  return static_cast<int>(level);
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
    case TNotifyVerdict::UnknownUser:
      return "unknown user";
    case TNotifyVerdict::UnsupportedSecLevel:
      return "unsupported security level";
    case TNotifyVerdict::WrongDigest:
      return "wrong digest";
    case TNotifyVerdict::NotInTimeWindow:
      return "not in time window";
    case TNotifyVerdict::DecryptionError:
      return "decryption error";
    case TNotifyVerdict::UnknownEngineID:
      return "unknown engine ID";
  }
  return "?";
}

TNotificationReceiver::TNotificationReceiver()
    : FRec(std::make_unique<TSNMPRec>()),
      FAnswer(std::make_unique<TSNMPRec>()),
      FKeys(std::make_shared<TV3KeyCache>()) {
  FKeys->SetLimit(kCacheLimit);
}

TNotificationReceiver::~TNotificationReceiver() = default;

void TNotificationReceiver::AddCommunity(const std::string& community) {
  FCommunities.push_back(community);
}

void TNotificationReceiver::AddUser(const TV3User& user) {
  FUsers.push_back(user);
  KeysFor(user, EngineID);
}

TNotifyVerdict TNotificationReceiver::Handle(const std::string& datagram, std::string& answer) {
  answer.clear();
  TNotifyVerdict verdict = TNotifyVerdict::Undecodable;
  const std::string_view buf(datagram);
  size_t p = 0;
  Tlv outer, version;
  int64_t v = -1;
  TV3Frame frame;
  if (Expect(buf, p, buf.size(), BerTag::Sequence, outer) && p == buf.size()) {
    p = outer.pos;
    const size_t end = outer.pos + outer.len;
    if (Expect(buf, p, end, BerTag::Integer, version) && SmallInteger(buf, version, v)) {
      if (v == SnmpVersion::V1 || v == SnmpVersion::V2c) {
        Tlv community, pdu;
        if (Expect(buf, p, end, BerTag::OctetString, community) && ReadTlv(buf, p, end, pdu) &&
            p == end && PduShape(buf, pdu) &&
            WellFormed(buf, pdu.pos, pdu.pos + pdu.len, kMaxDepth)) {
          // A version-1 trap whose header numbers do not fit their types
          // does not decode.
          if (FRec->ParsePacket(datagram)) verdict = HandleCommunity(answer);
        }
      } else if (v == SnmpVersion::V3 && V3Shape(buf, p, end, frame) &&
                 frame.securityModel == kUserBasedSecurityModel &&
                 (frame.flags & (kFlagAuth | kFlagPriv)) != kFlagPriv) {
        frame.bodyOffset = outer.pos;
        FRec->ParsePacket(datagram);
        verdict = HandleV3(datagram, frame, answer);
      }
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
  if (rec.PDUType == PduType::InformRequest) {
    // RFC 3416 (4.2.7): the Response carries the request-id and the bindings of
    // the inform.
    TSNMPRec& a = *FAnswer;
    a.Reset();
    a.Version = rec.Version;
    a.Community = rec.Community;
    a.PDUType = PduType::GetResponse;
    a.ID = rec.ID;
    for (int32_t i = 0; i < rec.VariableCount(); ++i) {
      const TSNMPMib& mib = rec.Variable(i);
      a.AddVariable(mib.OidText, mib.ValueText, mib.ValueTag);
    }
    answer = a.BuildPacket();
  }
  return TNotifyVerdict::Accepted;
}

TNotificationReceiver::Keys TNotificationReceiver::KeysFor(const TV3User& user,
                                                           const std::string& engineID) {
  return Keys{FKeys->AuthKey(user.AuthMode, user.AuthPassword, engineID),
              FKeys->PrivKey(user.AuthMode, user.PrivMode, user.PrivPassword, engineID)};
}

bool TNotificationReceiver::Decrypt(const std::string& datagram, const TV3Frame& frame,
                                    const TV3User& user, const Keys& keys) {
  const TSNMPRec& rec = *FRec;
  std::string plain, error;
  if (!keys.Priv ||
      !DecryptScopedPdu(
          user.PrivMode, *keys.Priv, rec.AuthEngineBoots, rec.AuthEngineTime, rec.PrivKey,
          std::string_view(datagram).substr(frame.encryptedOffset, frame.encryptedLength), plain,
          error))
    return false;
  // One SEQUENCE (DES may leave padding after it), which then takes the place
  // of the encrypted one; the message made so is checked and decoded whole.
  if (!TrimScopedPdu(plain)) return false;
  const std::string message =
      BerObject(datagram.substr(frame.bodyOffset, frame.scopedOffset - frame.bodyOffset) + plain,
                BerTag::Sequence);
  const std::string_view buf(message);
  size_t q = 0;
  Tlv outer, version;
  TV3Frame check;
  if (!Expect(buf, q, buf.size(), BerTag::Sequence, outer)) return false;
  q = outer.pos;
  if (!Expect(buf, q, buf.size(), BerTag::Integer, version) ||
      !V3Shape(buf, q, buf.size(), check) || check.encrypted)
    return false;
  FRec->ParsePacket(message);
  return true;
}

bool TNotificationReceiver::InTimeWindow(bool ours) {
  const TSNMPRec& rec = *FRec;
  if (rec.AuthEngineBoots == kMaxBoots || rec.AuthEngineBoots < 0 || rec.AuthEngineTime < 0)
    return false;
  if (ours) {
    // We are the authoritative engine (an inform): our own boots and time.
    const int64_t diff = static_cast<int64_t>(rec.AuthEngineTime) - LocalEngineTime();
    return rec.AuthEngineBoots == EngineBoots && diff <= kTimeWindow && diff >= -kTimeWindow;
  }
  // The sender is authoritative (a trap): the message may not be older than
  // what we last heard from its engine, less the window.
  const uint32_t now = GetTick();
  auto it = FClocks.find(rec.AuthEngineID);
  if (it != FClocks.end()) {
    const EngineClock& c = it->second;
    const int64_t local = static_cast<int64_t>(c.Time) + TickDelta(c.Tick, now) / 1000u;
    if (rec.AuthEngineBoots < c.Boots) return false;
    if (rec.AuthEngineBoots == c.Boots && rec.AuthEngineTime < local - kTimeWindow) return false;
    if (rec.AuthEngineBoots == c.Boots && rec.AuthEngineTime <= c.Time) return true;
  } else if (FClocks.size() >= kCacheLimit) {
    FClocks.clear();
  }
  FClocks[rec.AuthEngineID] = EngineClock{rec.AuthEngineBoots, rec.AuthEngineTime, now};
  return true;
}

std::string TNotificationReceiver::BuildV3Answer(const TV3User* user, TV3Flags level,
                                                 const std::string& reportOid,
                                                 uint64_t reportCount) {
  const TSNMPRec& rec = *FRec;
  TSNMPRec& a = *FAnswer;
  a.Reset();
  a.Version = SnmpVersion::V3;
  a.Flags = level;
  a.FlagReportable = false;
  a.UserName = rec.UserName;
  if (user != nullptr) {
    // The keys for our engine are in the cache since AddUser.
    a.ShareKeyCache(FKeys);
    a.AuthMode = user->AuthMode;
    a.Password = user->AuthPassword;
    a.PrivMode = user->PrivMode;
    a.PrivPassword = user->PrivPassword;
  }
  a.AuthEngineID = EngineID;
  a.AuthEngineBoots = EngineBoots;
  a.AuthEngineTime = LocalEngineTime();
  a.AuthEngineTimeStamp = GetTick();
  a.ID = rec.ID;
  a.SetNextMsgID(rec.MsgID());
  if (reportOid.empty()) {
    a.PDUType = PduType::GetResponse;
    a.ContextEngineID = rec.ContextEngineID;
    a.ContextName = rec.ContextName;
    for (int32_t i = 0; i < rec.VariableCount(); ++i) {
      const TSNMPMib& mib = rec.Variable(i);
      a.AddVariable(mib.OidText, mib.ValueText, mib.ValueTag);
    }
  } else {
    a.PDUType = PduType::Report;
    a.ContextEngineID = EngineID;
    a.AddVariable(reportOid, IntToText(static_cast<int32_t>(static_cast<uint32_t>(reportCount))),
                  BerTag::Counter32);
  }
  return a.BuildPacket();
}

TNotifyVerdict TNotificationReceiver::HandleV3(const std::string& datagram, const TV3Frame& frame,
                                               std::string& answer) {
  const TSNMPRec& rec = *FRec;
  const bool ours = rec.AuthEngineID == EngineID;
  // Only an unencrypted PDU shows its type before the checks.
  const bool confirmed = !frame.encrypted && Confirmed(rec.PDUType);
  const bool reportable = rec.FlagReportable && (frame.encrypted || confirmed);
  // RFC 3414 (3.2, step 3): we are authoritative for what asks for an answer,
  // so its engine ID must be ours. A sender that does not know it yet learns it
  // from the Report: this is the engine discovery before an inform.
  if (confirmed && !ours) {
    if (!reportable) return TNotifyVerdict::UnknownEngineID;
    answer = BuildV3Answer(nullptr, TV3Flags::NoAuthNoPriv, kUnknownEngineIDs,
                           Count(TNotifyVerdict::Answered) + 1);
    return TNotifyVerdict::Answered;
  }
  // Reports go only to what was sent to our engine and asked for one.
  const bool reportOk = reportable && ours;
  auto report = [&](const std::string& oid, TNotifyVerdict verdict) {
    if (reportOk) answer = BuildV3Answer(nullptr, TV3Flags::NoAuthNoPriv, oid, Count(verdict) + 1);
    return verdict;
  };

  const TV3User* found = nullptr;
  for (const TV3User& u : FUsers)
    if (u.Name == rec.UserName) {
      found = &u;
      break;
    }
  if (found == nullptr) return report(kUnknownUserNames, TNotifyVerdict::UnknownUser);
  const TV3User& user = *found;
  const TV3Flags level = rec.Flags;
  if (Rank(level) < Rank(user.Level) ||
      (level != TV3Flags::NoAuthNoPriv && user.AuthPassword.empty()) ||
      (level == TV3Flags::AuthPriv && user.PrivPassword.empty()))
    return report(kUnsupportedSecLevels, TNotifyVerdict::UnsupportedSecLevel);

  if (level != TV3Flags::NoAuthNoPriv) {
    const Keys keys = KeysFor(user, rec.AuthEngineID);
    if (frame.authLength != AuthMacLength(user.AuthMode) ||
        !VerifyAuthMac(user.AuthMode, *keys.Auth, datagram, frame.authOffset))
      return report(kWrongDigests, TNotifyVerdict::WrongDigest);
    if (!InTimeWindow(ours)) {
      // The one Report that is authenticated: it tells an honest sender our
      // boots and time (RFC 3414, 3.2 step 7a).
      if (reportOk)
        answer = BuildV3Answer(&user, TV3Flags::AuthNoPriv, kNotInTimeWindows,
                               Count(TNotifyVerdict::NotInTimeWindow) + 1);
      return TNotifyVerdict::NotInTimeWindow;
    }
    if (level == TV3Flags::AuthPriv) {
      // RFC 3414 (3.2, step 8). Without the privacy flag the PDU must come in
      // plain, and with it encrypted.
      if (!frame.encrypted || !Decrypt(datagram, frame, user, keys))
        return report(kDecryptionErrors, TNotifyVerdict::DecryptionError);
      // Now the PDU's type shows: what asks for an answer must name our engine.
      if (Confirmed(rec.PDUType) && !ours) return TNotifyVerdict::UnknownEngineID;
    }
  }
  if (frame.encrypted && level != TV3Flags::AuthPriv) return TNotifyVerdict::Undecodable;

  if (rec.PDUType == PduType::V2Trap) return TNotifyVerdict::Accepted;
  if (rec.PDUType == PduType::InformRequest) {
    answer = BuildV3Answer(&user, level, std::string(), 0);
    return TNotifyVerdict::Accepted;
  }
  return TNotifyVerdict::NotNotification;
}

}  // namespace kelvast
