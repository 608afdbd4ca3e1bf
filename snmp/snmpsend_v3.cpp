// Version-3 message security (user-based security model, RFC 3412 / RFC 3414,
// RFC 3826, RFC 7860): the version-3 frame of BuildPacket and ParsePacket with
// authentication and privacy, key localization, the checks of a reply (digest,
// time window, decryption), and engine discovery on the requester.
#include <climits>
#include <memory>

#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

namespace kelvast {

namespace {

// msgSecurityModel of the user-based security model.
constexpr int32_t kUserBasedSecurityModel = 3;
// RFC 3414 3.2 step 7b: how far behind the estimate of the agent's time an
// authentic message may be, in seconds.
constexpr int64_t kTimeWindow = 150;

constexpr uint8_t kFlagAuth = 0x01;
constexpr uint8_t kFlagPriv = 0x02;
constexpr uint8_t kFlagReportable = 0x04;

bool Authenticates(TV3Flags flags) {
  return flags == TV3Flags::AuthNoPriv || flags == TV3Flags::AuthPriv;
}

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
  if (Authenticates(Flags)) flags |= kFlagAuth;
  if (Flags == TV3Flags::AuthPriv) flags |= kFlagPriv;
  if (FlagReportable) flags |= kFlagReportable;

  const int32_t msgID = FNextMsgID.value_or(ID);
  FNextMsgID.reset();
  const std::string header =
      Integer(Version) + BerObject(Integer(msgID) + Integer(MaxSize) +
                                       Octets(std::string(1, static_cast<char>(flags))) +
                                       Integer(kUserBasedSecurityModel),
                                   BerTag::Sequence);

  // The agent's time now, estimated from the time it last told us and the whole
  // seconds since then. Unsigned arithmetic: the sum wraps like a 32-bit counter.
  const uint32_t seconds = TickDelta(AuthEngineTimeStamp, GetTick()) / 1000u;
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
  FlagReportable = (flags & kFlagReportable) != 0;
  switch (flags & (kFlagAuth | kFlagPriv)) {
    case kFlagAuth:
      Flags = TV3Flags::AuthNoPriv;
      break;
    case kFlagAuth | kFlagPriv:
      Flags = TV3Flags::AuthPriv;
      break;
    default:  // 00, and 10 (privacy without authentication, which is not a valid level)
      Flags = TV3Flags::NoAuthNoPriv;
      break;
  }

  const int32_t securityModel = ReadNumber(BerReadItem(pos, buffer, tag));

  ItemPlace secPlace;
  const std::string secParams = ReadItemAt(pos, buffer, tag, secPlace);
  if (securityModel == kUserBasedSecurityModel && !secParams.empty()) {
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

// The incoming-message authentication check of RFC 3414 (3.2), made on the
// record that was sent, which holds the password, AuthMode and engine ID.
bool TSNMPRec::VerifyReplyDigest(const std::string& received, const TSNMPRec& reply) const {
  if (reply.Flags == TV3Flags::NoAuthNoPriv) {
    // A response comes at the security level of its request (RFC 3412): an
    // authenticated request answered in plain could be a forgery by anyone on
    // the path, so only an unauthenticated request takes a plain answer.
    return !Authenticates(Flags);
  }
  const size_t length = AuthMacLength(AuthMode);
  if (reply.AuthKey.size() != length) return false;
  if (Password.empty()) return false;
  const size_t at = reply.AuthParamsPos();
  if (at == 0 || at - 1 > received.size() || received.size() - (at - 1) < length) return false;
  if (received.compare(at - 1, length, reply.AuthKey) != 0) return false;
  const TV3Secret key = Keys().AuthKey(AuthMode, Password, AuthEngineID);
  return key && VerifyAuthMac(AuthMode, *key, received, at - 1);
}

bool TSNMPRec::ReplyInTimeWindow(const TSNMPRec& reply) const {
  if (reply.Flags == TV3Flags::NoAuthNoPriv) return true;
  if (AuthEngineBoots == 0 && AuthEngineTime == 0 && AuthEngineTimeStamp == 0) return true;
  if (AuthEngineBoots == INT32_MAX) return false;  // the engine's boots count is used up
  if (reply.AuthEngineBoots != AuthEngineBoots) return reply.AuthEngineBoots > AuthEngineBoots;
  const int64_t estimate =
      static_cast<int64_t>(AuthEngineTime) + TickDelta(AuthEngineTimeStamp, GetTick()) / 1000;
  return static_cast<int64_t>(reply.AuthEngineTime) >= estimate - kTimeWindow;
}

bool TSNMPRec::DecryptReply(const std::string& received, TSNMPRec& reply) const {
  if (reply.Flags != TV3Flags::AuthPriv) return true;
  // A reply that claims privacy but carries its PDU in plain is not what the
  // agent sends.
  if (reply.FEncryptedPdu.empty() || PrivPassword.empty()) return false;
  const TV3Secret key = Keys().PrivKey(AuthMode, PrivMode, PrivPassword, AuthEngineID);
  std::string plain, error;
  if (!DecryptScopedPdu(PrivMode, *key, reply.AuthEngineBoots, reply.AuthEngineTime, reply.PrivKey,
                        reply.FEncryptedPdu, plain, error))
    return false;
  // The plain text must be one SEQUENCE that fits (DES may add padding after
  // it). Under a wrong key it almost never is.
  if (!TrimScopedPdu(plain)) return false;

  // The message again with the plain scoped PDU in place of the encrypted one,
  // decoded as a whole. The positions found in the received message stay.
  size_t body = 2;
  BerDecodeLength(body, received);
  const size_t at = reply.FEncryptedPos;
  if (body > at || at - 1 > received.size()) return false;
  const std::string message =
      BerObject(received.substr(body - 1, at - body) + plain, BerTag::Sequence);
  const size_t authParamsPos = reply.FAuthParamsPos;
  const uint32_t stamp = reply.AuthEngineTimeStamp;
  if (!reply.ParsePacket(message) || reply.PDUType < PduType::GetRequest ||
      reply.PDUType > PduType::Report)
    return false;
  reply.FAuthParamsPos = authParamsPos;
  reply.AuthEngineTimeStamp = stamp;
  return true;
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
  if (!Exchange(*probe, Reply())) return std::string();
  return Reply().AuthEngineID;
}

void TSNMPSend::DiscoverEngineClock(TV3Sync& sync) {
  sync.SyncEngineID = DiscoverEngineID();
  sync.SyncEngineBoots = Reply().AuthEngineBoots;
  sync.SyncEngineTime = Reply().AuthEngineTime;
  sync.SyncTimeStamp = Reply().AuthEngineTimeStamp;
  if (sync.SyncEngineTime != 0) return;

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
  if (Exchange(*probe, Reply())) {
    sync.SyncEngineBoots = Reply().AuthEngineBoots;
    sync.SyncEngineTime = Reply().AuthEngineTime;
    sync.SyncTimeStamp = Reply().AuthEngineTimeStamp;
  }
}

}  // namespace kelvast
