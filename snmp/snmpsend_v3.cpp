// Version-3 message security (user-based security model, RFC 3412 / RFC 3414,
// RFC 3826, RFC 7860): the version-3 frame of BuildPacket and ParsePacket with
// authentication and privacy, key localization, the checks of a reply (digest,
// time window, decryption), and engine discovery on the requester.
#include <memory>

#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/localengine.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

namespace {

// A length that msgAuthenticationParameters has under some protocol.
bool IsMacLength(size_t n) {
  return n == 12 || n == 16 || n == 24 || n == 32 || n == 48;
}

std::string Octets(const std::string& bytes) {
  return BerObject(bytes, BerTag::OctetString);
}

std::string Integer(int32_t value) {
  return BerObject(BerEncodeInteger(value), BerTag::Integer);
}

// Where an item's content starts (1-based) and how long its header says it is;
// contentPos is 0 when there was no item to read.
struct ItemPlace {
  size_t contentPos = 0;
  uint64_t contentLength = 0;
};

// Reads one item like BerReadItem and also tells its place. The header is read
// a second time from a copy of the position; BerDecodeLength treats missing
// octets as 0 and never reads outside the buffer.
std::string ReadItemAt(size_t& pos, const std::string& buffer, int& valueType, ItemPlace& place) {
  place = ItemPlace{};
  if (pos + 1 <= buffer.size()) {
    size_t p = pos + 1;
    place.contentLength = BerDecodeLength(p, buffer);
    place.contentPos = p;
  }
  return BerReadItem(pos, buffer, valueType);
}

// True when `text` is exactly the raw content of the item at `place`, so that
// byte i of the text lies at position place.contentPos + i - 1 of the buffer.
// Items whose text is made by a rule (decimal, dotted) or whose content did not
// fit are not.
bool IsRawContent(const std::string& buffer, const ItemPlace& place, const std::string& text) {
  if (place.contentPos == 0 || place.contentLength != text.size()) return false;
  if (place.contentPos - 1 > buffer.size() || buffer.size() - (place.contentPos - 1) < text.size())
    return false;
  return buffer.compare(place.contentPos - 1, text.size(), text) == 0;
}

}  // namespace

TV3KeyCache& TSNMPRec::Keys() const {
  if (!FKeyCache) FKeyCache = std::make_shared<TV3KeyCache>();
  return *FKeyCache;
}

void TSNMPRec::ShareKeyCache(std::shared_ptr<TV3KeyCache> cache) {
  FKeyCache = std::move(cache);
}

// The key of RFC 3414's password-to-key and key-localization algorithms (with
// AuthMode's hash): the digest of the password repeated to 1 MiB (Ku), then
// digest(Ku | engine ID | Ku). The password is used as it is. An empty password
// has no expansion (there is nothing to repeat), so it gives no key: the result
// is empty.
std::string TSNMPRec::LocalizeKey(const std::string& password) const {
  const TV3Secret key = Keys().AuthKey(AuthMode, password, AuthEngineID);
  return key ? *key : std::string();
}

std::string TSNMPRec::BuildV3(const std::string& pdu) {
  FSecurityError.clear();
  if (ContextEngineID.empty()) ContextEngineID = AuthEngineID;
  std::string scopedPdu =
      BerObject(Octets(ContextEngineID) + Octets(ContextName) + pdu, BerTag::Sequence);

  uint8_t flags = 0;
  if (Authenticates(Flags)) flags |= Usm::FlagAuth;
  if (Flags == TV3Flags::AuthPriv) flags |= Usm::FlagPriv;
  if (FlagReportable) flags |= Usm::FlagReportable;

  const int32_t msgID = FNextMsgID.value_or(ID);
  FNextMsgID.reset();
  const std::string header =
      Integer(Version) +
      BerObject(Integer(msgID) + Integer(MaxSize) +
                    Octets(std::string(1, static_cast<char>(flags))) + Integer(Usm::SecurityModel),
                BerTag::Sequence);

  // The agent's time now, estimated from the time it last told us and the whole
  // seconds since then. Unsigned arithmetic: the sum wraps like a 32-bit counter.
  // A record that knows no clock of the engine (the discovery probe, the first
  // request to an engine ID given beforehand) sends boots 0 and time 0 (RFC
  // 3414 4).
  const bool clockKnown = AuthEngineBoots != 0 || AuthEngineTime != 0 || AuthEngineTimeStamp != 0;
  const uint32_t seconds = clockKnown ? TickDelta(AuthEngineTimeStamp, GetTick()) / 1000u : 0;
  const int32_t estimate = static_cast<int32_t>(static_cast<uint32_t>(AuthEngineTime) + seconds);

  // Privacy: the scoped PDU goes encrypted in an OCTET STRING, and the salt
  // becomes msgPrivacyParameters. Without a privacy password the PDU stays in
  // plain (the requester never sends such a message).
  if (Flags == TV3Flags::AuthPriv && !PrivPassword.empty()) {
    const TV3Secret key = Keys().PrivKey(AuthMode, PrivMode, PrivPassword, AuthEngineID);
    std::string encrypted, salt;
    if (!EncryptScopedPdu(PrivMode, *key, AuthEngineBoots, estimate, NextSalt(), scopedPdu,
                          encrypted, salt, FSecurityError))
      return std::string();
    PrivKey = salt;
    scopedPdu = Octets(encrypted);
  }

  const std::string firstParams =
      Octets(AuthEngineID) + Integer(AuthEngineBoots) + Integer(estimate) + Octets(UserName);
  auto frame = [&](const std::string& authParams) {
    const std::string secParams =
        BerObject(firstParams + Octets(authParams) + Octets(PrivKey), BerTag::Sequence);
    return BerObject(header + Octets(secParams) + scopedPdu, BerTag::Sequence);
  };

  if (Authenticates(Flags)) {
    const std::string zeros(AuthMacLength(AuthMode), '\0');
    const TV3Secret key = Keys().AuthKey(AuthMode, Password, AuthEngineID);
    if (!key) {
      // No password, no key: the parameters are sent as zero bytes and nothing
      // is hashed. An agent rejects such a message.
      AuthKey = zeros;
    } else {
      // The MAC covers the whole message with the parameter bytes at zero; the
      // final message differs from this draft only in those bytes.
      AuthKey = AuthMac(AuthMode, frame(zeros), *key);
    }
  }
  return frame(AuthKey);
}

void TSNMPRec::ParseV3(const std::string& buffer, size_t& pos) {
  int tag = 0;
  BerReadItem(pos, buffer, tag);  // msgGlobalData: enter the SEQUENCE
  FMsgID = ReadNumber(BerReadItem(pos, buffer, tag));
  MaxSize = ReadNumber(BerReadItem(pos, buffer, tag));

  const std::string flagsText = BerReadItem(pos, buffer, tag);
  const uint8_t flags = flagsText.empty() ? 0 : static_cast<uint8_t>(flagsText[0]);
  FlagReportable = (flags & Usm::FlagReportable) != 0;
  switch (flags & (Usm::FlagAuth | Usm::FlagPriv)) {
    case Usm::FlagAuth:
      Flags = TV3Flags::AuthNoPriv;
      break;
    case Usm::FlagAuth | Usm::FlagPriv:
      Flags = TV3Flags::AuthPriv;
      break;
    default:  // 00, and 10 (privacy without authentication, which is not a valid level)
      Flags = TV3Flags::NoAuthNoPriv;
      break;
  }

  const int32_t securityModel = ReadNumber(BerReadItem(pos, buffer, tag));

  ItemPlace secPlace;
  const std::string secParams = ReadItemAt(pos, buffer, tag, secPlace);
  if (securityModel == Usm::SecurityModel && !secParams.empty()) {
    // The parameters are a BER encoding of their own inside the OCTET STRING;
    // they are read from that string, and inner positions are carried over to
    // the received message where the string's bytes are the message's own.
    const bool mapsToBuffer = IsRawContent(buffer, secPlace, secParams);
    size_t p = 1;
    BerReadItem(p, secParams, tag);  // enter the SEQUENCE
    AuthEngineID = BerReadItem(p, secParams, tag);
    AuthEngineBoots = ReadNumber(BerReadItem(p, secParams, tag));
    AuthEngineTime = ReadNumber(BerReadItem(p, secParams, tag));
    AuthEngineTimeStamp = GetTick();
    UserName = BerReadItem(p, secParams, tag);
    ItemPlace authPlace;
    AuthKey = ReadItemAt(p, secParams, tag, authPlace);
    if (mapsToBuffer && IsMacLength(AuthKey.size()) && IsRawContent(secParams, authPlace, AuthKey))
      FAuthParamsPos = secPlace.contentPos + authPlace.contentPos - 1;
    PrivKey = BerReadItem(p, secParams, tag);
  }

  // The scopedPDU: a SEQUENCE is entered; an encrypted one (an OCTET STRING) is
  // kept whole for DecryptReply, and the fields after it come out empty.
  const size_t scopedPos = pos;
  const std::string encrypted = BerReadItem(pos, buffer, tag);
  if (tag == BerTag::OctetString && !encrypted.empty()) {
    FEncryptedPdu = encrypted;
    FEncryptedPos = scopedPos;
  }
  ContextEngineID = BerReadItem(pos, buffer, tag);
  ContextName = BerReadItem(pos, buffer, tag);
}

// The steps of the inbound check (usm.cpp) for a reply, made on the record that
// was sent, which holds the password, AuthMode and engine ID.
bool TSNMPRec::VerifyReplyDigest(const std::string& received, const TSNMPRec& reply) const {
  if (reply.Flags == TV3Flags::NoAuthNoPriv) {
    // A response comes at the security level of its request (RFC 3412): an
    // authenticated request answered in plain could be a forgery by anyone on
    // the path, so only an unauthenticated request takes a plain answer.
    return !Authenticates(Flags);
  }
  const TV3Secret key = Keys().AuthKey(AuthMode, Password, AuthEngineID);
  return key && UsmDigestValid(reply, received, AuthMode, *key);
}

bool TSNMPRec::ReplyInTimeWindow(const TSNMPRec& reply) const {
  if (reply.Flags == TV3Flags::NoAuthNoPriv) return true;
  TV3Engine clock = EngineOf(*this);
  return UsmInTimeWindow(reply, clock, nullptr);
}

bool TSNMPRec::DecryptReply(const std::string& /*received*/, TSNMPRec& reply) const {
  if (reply.Flags != TV3Flags::AuthPriv) return true;
  // A reply that claims privacy but carries its PDU in plain is not what the
  // agent sends.
  if (PrivPassword.empty()) return false;
  const TV3Secret key = Keys().PrivKey(AuthMode, PrivMode, PrivPassword, AuthEngineID);
  return key && UsmDecrypt(reply, PrivMode, *key, false, nullptr);
}

// The discovery probe: an unauthenticated, reportable version-3 GET with no
// engine ID, no user and no bindings. An agent answers it with a Report whose
// security parameters carry its engine ID, boots and time.
std::string TSNMPSend::DiscoverEngineID() {
  auto probe = std::make_unique<TSNMPRec>();
  probe->Version = SnmpVersion::V3;
  probe->MaxSize = Query().MaxSize;
  probe->UserName.clear();
  probe->FlagReportable = true;
  probe->PDUType = PduType::GetRequest;
  ++FDiscoveryMessages;
  if (!Exchange(*probe, Reply())) return std::string();
  const std::string& id = Reply().AuthEngineID;
  if (!id.empty() && !ValidEngineID(id)) {
    // RFC 3411: an engine ID has 5 to 32 octets; with another no key can be
    // localized that the agent shares.
    Fail(TSendFailure::NoEngine, "the agent at " + HostIP() + " gave an engine ID of " +
                                     std::to_string(id.size()) +
                                     " bytes in discovery (RFC 3411 allows 5 to 32)");
    return std::string();
  }
  return id;
}

void TSNMPSend::DiscoverEngineClock(TV3Engine& engine) {
  engine.EngineID = DiscoverEngineID();
  if (engine.EngineID.empty()) return;
  engine.Boots = Reply().AuthEngineBoots;
  engine.Time = Reply().AuthEngineTime;
  engine.TimeStamp = Reply().AuthEngineTimeStamp;
  if (engine.Time != 0) return;

  // The agent gave no time: ask again as the user, under the engine ID just
  // learned, so that the agent answers (with a notInTimeWindow Report) with its
  // current boots and time. The probe uses the user's protocols; under any
  // other digest the agent could never authenticate it, and a message that
  // claims privacy is always encrypted.
  auto probe = std::make_unique<TSNMPRec>();
  probe->Version = SnmpVersion::V3;
  probe->UserName = Query().UserName;
  probe->Password = Query().Password;
  probe->FlagReportable = true;
  probe->Flags = Query().Flags;
  probe->AuthMode = Query().AuthMode;
  probe->PrivMode = Query().PrivMode;
  probe->PrivPassword = Query().PrivPassword;
  probe->MaxSize = Query().MaxSize;
  probe->PDUType = PduType::GetRequest;
  probe->AuthEngineID = Reply().AuthEngineID;
  ++FDiscoveryMessages;
  if (Exchange(*probe, Reply())) {
    engine.Boots = Reply().AuthEngineBoots;
    engine.Time = Reply().AuthEngineTime;
    engine.TimeStamp = Reply().AuthEngineTimeStamp;
  }
}

}  // namespace kelvast
