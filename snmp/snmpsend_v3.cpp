// Version-3 message security (user-based security model, RFC 3412 / RFC 3414):
// the version-3 frame of BuildPacket and ParsePacket, key localization, the check
// of a reply's digest, and engine discovery on the requester.
//
// Only authentication is provided (HMAC-MD5-96 and HMAC-SHA-96). With AuthPriv
// the privacy bit is set and the message is authenticated as with AuthNoPriv,
// but the scoped PDU always travels in plain and PrivKey goes out verbatim.
#include <memory>

#include "net/digest.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace kelvast {

namespace {

// Length of the password expansion of RFC 3414 (password to key).
constexpr size_t kPasswordExpansion = 1048576;
// HMAC-MD5-96 and HMAC-SHA-96 keep the first 12 bytes of the digest.
constexpr size_t kAuthParamsLength = 12;
// The localized key is extended with zero bytes to one 64-byte block.
constexpr size_t kHmacKeyLength = 64;
// msgSecurityModel of the user-based security model.
constexpr int32_t kUserBasedSecurityModel = 3;

constexpr uint8_t kFlagAuth = 0x01;
constexpr uint8_t kFlagPriv = 0x02;
constexpr uint8_t kFlagReportable = 0x04;

bool Authenticates(TV3Flags flags) {
  return flags == TV3Flags::AuthNoPriv || flags == TV3Flags::AuthPriv;
}

std::string Octets(const std::string& bytes) {
  return BerObject(bytes, BerTag::OctetString);
}

std::string Integer(int32_t value) {
  return BerObject(BerEncodeInteger(value), BerTag::Integer);
}

std::string HmacKey(const std::string& localizedKey) {
  std::string key = localizedKey;
  key.resize(kHmacKeyLength, '\0');
  return key;
}

std::string Hmac96(TV3Auth mode, const std::string& message, const std::string& key) {
  std::string digest = mode == TV3Auth::AuthSHA1 ? HMAC_SHA1(message, key) : HMAC_MD5(message, key);
  return digest.substr(0, kAuthParamsLength);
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

// The key of RFC 3414's password-to-key and key-localization algorithms: the
// digest of the password repeated to 1 MiB (Ku), then digest(Ku | engine ID | Ku).
// The password is used as it is. An empty password has no expansion (there is
// nothing to repeat), so it gives no key: the result is empty.
std::string TSNMPRec::LocalizeKey(const std::string& password) const {
  if (password.empty()) return std::string();
  if (AuthMode == TV3Auth::AuthSHA1) {
    std::string ku = SHA1LongHash(password, kPasswordExpansion);
    return SHA1Digest(ku + AuthEngineID + ku);
  }
  std::string ku = MD5LongHash(password, kPasswordExpansion);
  return MD5Digest(ku + AuthEngineID + ku);
}

std::string TSNMPRec::BuildV3(const std::string& pdu) {
  if (ContextEngineID.empty()) ContextEngineID = AuthEngineID;
  const std::string scopedPdu =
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

  const std::string firstParams =
      Octets(AuthEngineID) + Integer(AuthEngineBoots) + Integer(estimate) + Octets(UserName);
  auto frame = [&](const std::string& authParams) {
    const std::string secParams =
        BerObject(firstParams + Octets(authParams) + Octets(PrivKey), BerTag::Sequence);
    return BerObject(header + Octets(secParams) + scopedPdu, BerTag::Sequence);
  };

  if (Authenticates(Flags)) {
    const std::string zeros(kAuthParamsLength, '\0');
    if (Password.empty()) {
      // No password, no key: the parameters are sent as 12 zero bytes and
      // nothing is hashed. An agent rejects such a message.
      AuthKey = zeros;
    } else {
      // The digest covers the whole message with the 12 parameter bytes at zero;
      // the final message differs from this draft only in those 12 bytes.
      AuthKey = Hmac96(AuthMode, frame(zeros), HmacKey(LocalizeKey(Password)));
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
    if (mapsToBuffer && AuthKey.size() == kAuthParamsLength &&
        IsRawContent(secParams, authPlace, AuthKey))
      FAuthParamsPos = secPlace.contentPos + authPlace.contentPos - 1;
    PrivKey = BerReadItem(p, secParams, tag);
  }

  BerReadItem(pos, buffer, tag);  // scopedPDU: enter the SEQUENCE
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
  if (reply.AuthKey.size() != kAuthParamsLength) return false;
  if (Password.empty()) return false;
  const size_t at = reply.AuthParamsPos();
  if (at == 0 || at - 1 > received.size() || received.size() - (at - 1) < kAuthParamsLength)
    return false;
  if (received.compare(at - 1, kAuthParamsLength, reply.AuthKey) != 0) return false;

  std::string copy = received;
  copy.replace(at - 1, kAuthParamsLength, kAuthParamsLength, '\0');
  const std::string expected = Hmac96(AuthMode, copy, HmacKey(LocalizeKey(Password)));
  return SameBytes(expected, reply.AuthKey);
}

// The discovery probe: an unauthenticated, reportable version-3 GET with no
// engine ID, no user and no bindings. An agent answers it with a Report whose
// security parameters carry its engine ID, boots and time.
std::string TSNMPSend::DiscoverEngineID() {
  auto probe = std::make_unique<TSNMPRec>();
  probe->Version = SnmpVersion::V3;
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
  // current boots and time. The probe uses the user's digest algorithm; under
  // any other the agent could never authenticate it.
  auto probe = std::make_unique<TSNMPRec>();
  probe->Version = SnmpVersion::V3;
  probe->UserName = Query().UserName;
  probe->Password = Query().Password;
  probe->FlagReportable = true;
  probe->Flags = Query().Flags;
  probe->AuthMode = Query().AuthMode;
  probe->PDUType = PduType::GetRequest;
  probe->AuthEngineID = Reply().AuthEngineID;
  if (Exchange(*probe, Reply())) {
    sync.SyncEngineBoots = Reply().AuthEngineBoots;
    sync.SyncEngineTime = Reply().AuthEngineTime;
    sync.SyncTimeStamp = Reply().AuthEngineTimeStamp;
  }
}

}  // namespace kelvast
