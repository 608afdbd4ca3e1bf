// The user-based security model of SNMPv3 (RFC 3414, RFC 3826, RFC 7860) in
// pieces that work without a record or a requester: keys from passwords, the
// privacy transforms of a scoped PDU, and the caches of localized keys and of
// what engine discovery learned per agent. The record and the requester use
// them; a receiver of version-3 notifications or a requester for many agents
// can use them directly.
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
#include "snmp/snmpsend.h"

namespace kelvast {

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

// What discovery learned about one agent's engine.
struct TV3Engine {
  std::string EngineID;
  int32_t Boots = 0;
  int32_t Time = 0;
  uint32_t TimeStamp = 0;  // local tick (ms) at which Time was current
};

// Engines per target (any text that names an agent, such as "host:port"). Safe
// to share between threads.
class TV3EngineCache {
 public:
  bool Find(const std::string& target, TV3Engine& engine) const;
  void Store(const std::string& target, const TV3Engine& engine);
  void Forget(const std::string& target);
  // An authentic message from the engine (RFC 3414 3.2 step 7b): a later boots
  // count, or the same with a later time, becomes the notion of the engine's
  // clock. Nothing happens for an unknown target or another engine ID.
  void Update(const std::string& target, const std::string& engineID, int32_t boots, int32_t time,
              uint32_t timeStamp);
  void Clear();

 private:
  mutable std::mutex FLock;
  std::unordered_map<std::string, TV3Engine> FEngines;
};

}  // namespace kelvast
