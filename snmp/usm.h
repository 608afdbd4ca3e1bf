// The user-based security model of SNMPv3 (RFC 3414, RFC 3826, RFC 7860), the
// one place of version-3 security that the requester, the asynchronous
// requester and the notification receiver all use: its constants and counters,
// users, what is known of an engine, keys from passwords, the privacy
// transforms of a scoped PDU, and the caches of localized keys and of what
// engine discovery learned per agent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/cipher.h"
#include "net/digest.h"
#include "net/udpaddress.h"
#include "snmp/snmpsend.h"

namespace kelvast {

// The numbers of the model (RFC 3412, RFC 3414, RFC 3411).
namespace Usm {
// msgSecurityModel of the user-based security model.
constexpr int32_t SecurityModel = 3;
// msgFlags bits.
constexpr uint8_t FlagAuth = 0x01;
constexpr uint8_t FlagPriv = 0x02;
constexpr uint8_t FlagReportable = 0x04;
// The time window (RFC 3414 3.2 step 7), in seconds.
constexpr int64_t TimeWindow = 150;
// The highest boots count: an engine that reaches it is unusable until its
// keys change (RFC 3414 2.2.2).
constexpr int32_t MaxEngineBoots = 2147483647;
// Lengths of an engine ID (RFC 3411: 5 to 32 octets) and of a user name (at
// most 32 octets).
constexpr size_t MinEngineIDLength = 5;
constexpr size_t MaxEngineIDLength = 32;
constexpr size_t MaxUserNameLength = 32;
}  // namespace Usm

// The counters a Report of the model names (RFC 3414 5, usmStats).
namespace UsmStats {
constexpr const char* UnsupportedSecLevels = "1.3.6.1.6.3.15.1.1.1.0";
constexpr const char* NotInTimeWindows = "1.3.6.1.6.3.15.1.1.2.0";
constexpr const char* UnknownUserNames = "1.3.6.1.6.3.15.1.1.3.0";
constexpr const char* UnknownEngineIDs = "1.3.6.1.6.3.15.1.1.4.0";
constexpr const char* WrongDigests = "1.3.6.1.6.3.15.1.1.5.0";
constexpr const char* DecryptionErrors = "1.3.6.1.6.3.15.1.1.6.0";
}  // namespace UsmStats

// True when level is at least lowest (AuthPriv > AuthNoPriv > NoAuthNoPriv).
constexpr bool LevelAtLeast(TV3Flags level, TV3Flags lowest) {
  return static_cast<int>(level) >= static_cast<int>(lowest);
}

// True when a message is authenticated (AuthNoPriv, AuthPriv).
constexpr bool Authenticates(TV3Flags level) {
  return level == TV3Flags::AuthNoPriv || level == TV3Flags::AuthPriv;
}

// A version-3 user: who sends or receives, at which security level and with
// which protocols and passwords. The requesters send as one; a receiver
// accepts notifications from those it knows.
struct TV3User {
  std::string Name;
  // The security level of what is sent; for a receiver, the lowest level it
  // accepts from the user.
  TV3Flags Level = TV3Flags::NoAuthNoPriv;
  TV3Auth AuthMode = TV3Auth::AuthMD5;
  std::string AuthPassword;  // empty: the user has no authentication key
  TV3Priv PrivMode = TV3Priv::PrivAES;
  std::string PrivPassword;  // empty: the user has no privacy key
};

// What is known of one engine: its ID, and the notion of its clock (boots and
// time as of a local tick).
struct TV3Engine {
  std::string EngineID;
  int32_t Boots = 0;
  int32_t Time = 0;
  uint32_t TimeStamp = 0;  // local tick (ms) at which Time was current
};

// The user's name, level, protocols and passwords into a record.
void ApplyUser(TSNMPRec& rec, const TV3User& user);
// The engine into a record as its authoritative engine.
void ApplyEngine(TSNMPRec& rec, const TV3Engine& engine);
// The authoritative engine a decoded message names.
TV3Engine EngineOf(const TSNMPRec& rec);

// The hash of an authentication protocol.
DigestKind AuthDigest(TV3Auth mode);
// Length of msgAuthenticationParameters: 12 (MD5, SHA-1), 16, 24, 32, 48 (SHA-224
// to SHA-512).
size_t AuthMacLength(TV3Auth mode);
// The cipher of a privacy protocol.
CipherKind PrivCipher(TV3Priv mode);
// Length of the privacy key a protocol takes: 16 for DES (the DES key, then the
// pre-IV), 32 for 3DES (three DES keys, then the pre-IV), 16, 24, 32 for AES.
size_t PrivKeyLength(TV3Priv mode);

// A secret that overwrites its bytes when the last holder lets it go.
using TV3Secret = std::shared_ptr<const std::string>;
TV3Secret MakeSecret(std::string bytes);

// Password to key (RFC 3414 A.2): the digest of the password repeated to 1 MiB.
// The password must not be empty.
std::string PasswordToKey(TV3Auth mode, const std::string& password);
// Key localization: digest(Ku | engineID | Ku).
std::string LocalizeKu(TV3Auth mode, std::string_view ku, std::string_view engineID);
// A localized key made long enough for the privacy protocol (AES-192, AES-256
// and 3DES under a digest shorter than the key) with the protocol's key
// extension, then cut to PrivKeyLength. engineID is the one the key was
// localized to (the Reeder extension localizes again).
std::string ExtendPrivKey(TV3Auth mode, TV3Priv priv, std::string_view engineID,
                          std::string localized);

// The privacy transform of a scoped PDU (RFC 3414 8.1.1, RFC 3826 3.1) under a
// privacy key of PrivKeyLength bytes (3DES as DES, draft-reeder-snmpv3-usm-3desede
// 5.1.1). boots and time are the message's
// msgAuthoritativeEngineBoots and msgAuthoritativeEngineTime; salt is a number
// that must not repeat under one key (DES uses its low 32 bits). Encryption
// gives the encrypted PDU and msgPrivacyParameters (8 bytes); DES pads the PDU
// to whole blocks. Decryption takes them back; the plain text may end in DES's
// padding. False, with the reason in error, when the protocol is not available
// or the sizes do not fit.
bool EncryptScopedPdu(TV3Priv mode, std::string_view privKey, int32_t boots, int32_t time,
                      uint64_t salt, std::string_view scopedPdu, std::string& encrypted,
                      std::string& privParams, std::string& error);
bool DecryptScopedPdu(TV3Priv mode, std::string_view privKey, int32_t boots, int32_t time,
                      std::string_view privParams, std::string_view encrypted, std::string& plain,
                      std::string& error);
// The plain text of a decryption as a scoped PDU: one SEQUENCE with a definite
// length of at most four octets, cut from what follows it (DES's padding).
// False when the text does not begin with such a SEQUENCE that fits.
bool TrimScopedPdu(std::string& plain);
// The message authentication code of a protocol under a localized key: the
// HMAC cut to AuthMacLength (HMAC-MD5-96 ... HMAC-SHA-512-384). The key goes in
// as it is: HMAC extends it with zeros to the hash's block (RFC 3414, RFC 7860).
std::string AuthMac(TV3Auth mode, std::string_view message, std::string_view key);
// The check of a received message's MAC (RFC 3414 3.2 step 6): the
// AuthMacLength bytes at offset (0-based) must be the MAC of the message with
// those bytes set to zero. False when they do not fit in the message.
bool VerifyAuthMac(TV3Auth mode, std::string_view key, const std::string& message, size_t offset);
// A salt for the next encryption: a process-wide counter that starts at a random
// value.
uint64_t NextSalt();
// False, with the reason in error, when this system cannot run the privacy
// protocol (DES without OpenSSL's legacy provider).
bool PrivAvailable(TV3Priv mode, std::string& error);
// An unpredictable first request-id (and msgID) for a run of requests: 1 to
// 2^31 - 1, so that counting up from it takes long to wrap.
int32_t RandomRequestID();

// Localized keys, each derived once per protocol, password and engine ID: the
// 1 MiB password expansion once per protocol and password, the localization once
// per engine ID. Safe to share between threads. Keys and passwords are
// overwritten when the cache is cleared or destroyed.
class TV3KeyCache {
 public:
  TV3KeyCache() = default;
  ~TV3KeyCache();
  TV3KeyCache(const TV3KeyCache&) = delete;
  TV3KeyCache& operator=(const TV3KeyCache&) = delete;

  // The authentication key: DigestSize of the protocol's hash. Null for an empty
  // password.
  TV3Secret AuthKey(TV3Auth mode, const std::string& password, const std::string& engineID);
  // The privacy key (PrivKeyLength bytes), derived with the authentication
  // protocol's hash from the privacy password. Null for an empty password.
  TV3Secret PrivKey(TV3Auth mode, TV3Priv priv, const std::string& password,
                    const std::string& engineID);
  void Clear();
  // At most this many localized keys are kept (0: no bound); when one more is
  // needed the localized keys start afresh, the expanded passwords stay. For
  // caches whose engine IDs come from peers that nobody vouches for.
  void SetLimit(size_t localizedKeys);

 private:
  TV3Secret Find(std::unordered_map<std::string, TV3Secret>& map, const std::string& key);
  TV3Secret Ku(TV3Auth mode, const std::string& password);
  void Keep(const std::string& id, const TV3Secret& key);

  std::mutex FLock;
  std::unordered_map<std::string, TV3Secret> FKu;
  std::unordered_map<std::string, TV3Secret> FLocalized;
  size_t FLimit = 0;
};

// What the inbound check of a version-3 message found (RFC 3414 3.2): accepted,
// or the step that refused it. The refusals are those a Report names with a
// usmStats counter.
enum class TV3Verdict : uint8_t {
  Accepted,
  UnknownEngineID,      // step 3: not the engine expected
  UnknownUserName,      // step 4
  UnsupportedSecLevel,  // step 5: a level the user does not have
  WrongDigest,          // step 6
  NotInTimeWindow,      // step 7, also for an engine whose boots count is used up
  DecryptionError,      // step 8: privacy parameters or scoped PDU that do not decrypt
};
// The level's name as net-snmp's tools and ours take it: "noAuthNoPriv",
// "authNoPriv", "authPriv".
const char* V3LevelName(TV3Flags level);

// The verdict in plain words ("wrong digest").
const char* V3VerdictText(TV3Verdict verdict);
// The usmStats counter a Report names for a refusal (null for Accepted).
const char* V3VerdictCounter(TV3Verdict verdict);

// The side that receives a message, for the inbound check.
struct TV3Inbound {
  // The user named by the message; null when it is not known.
  const TV3User* User = nullptr;
  // True when we are the message's authoritative engine (an inform or a request
  // sent to us): the time window is then around our own boots and time.
  bool Authoritative = false;
  int32_t OwnBoots = 0;
  int32_t OwnTime = 0;
  // Otherwise the notion of the sender's engine: its ID (empty: any) and its
  // clock, which an authentic message inside the window moves on (RFC 3414
  // 3.2 step 7b). A clock with boots, time and time stamp all 0 is not known
  // yet: the message's is taken. Null: no window is checked.
  TV3Engine* Engine = nullptr;
  // The decrypted scoped PDU must pass the codec's strict check of form
  // (BerScopedPduWellFormed), for input from anyone on the network.
  bool Strict = false;
  // Step 5 checks only that the user has the keys of the level claimed; the
  // user's lowest level is then for the access control to enforce (an agent
  // answers a request below it with authorizationError, RFC 3415).
  bool KeysOnly = false;
};

// The inbound check of RFC 3414 (3.2) in its order: engine ID, user, security
// level, digest, time window, decryption. message is datagram as ParsePacket
// decoded it; an encrypted scoped PDU is decrypted into it. Gives the verdict;
// why (when not null) receives what was found for a refusal, in words.
TV3Verdict CheckInbound(TSNMPRec& message, const std::string& datagram, const TV3Inbound& side,
                        TV3KeyCache& keys, std::string* why = nullptr);

// The steps of the check on their own. The digest of step 6: the message's
// msgAuthenticationParameters are the MAC under key (a localized key of mode).
bool UsmDigestValid(const TSNMPRec& message, const std::string& datagram, TV3Auth mode,
                    const std::string& key);
// The time window of step 7b around a notion of the sender's engine clock,
// which moves on for a later message inside it. False, with why, outside.
bool UsmInTimeWindow(const TSNMPRec& message, TV3Engine& clock, std::string* why);
// Step 8: decrypts the scoped PDU of message under a privacy key of mode and
// decodes it into message. False, with why, when it does not decrypt to a
// scoped PDU.
bool UsmDecrypt(TSNMPRec& message, TV3Priv mode, const std::string& key, bool strict,
                std::string* why);

// Engines per agent, by the agent's address and port (the one form every
// requester names an agent in). Safe to share between threads: requesters that
// share one discover each agent once between them.
class TV3EngineCache {
 public:
  bool Find(const TUDPAddress& agent, TV3Engine& engine) const;
  void Store(const TUDPAddress& agent, const TV3Engine& engine);
  void Forget(const TUDPAddress& agent);
  // An authentic message from the engine (RFC 3414 3.2 step 7b): a later boots
  // count, or the same with a later time, becomes the notion of the engine's
  // clock. Nothing happens for an unknown agent or another engine ID.
  void Update(const TUDPAddress& agent, const std::string& engineID, int32_t boots, int32_t time,
              uint32_t timeStamp);
  void Clear();
  size_t Size() const;

 private:
  mutable std::mutex FLock;
  std::unordered_map<TUDPAddress, TV3Engine, TUDPAddressHash> FEngines;
};

}  // namespace kelvast
