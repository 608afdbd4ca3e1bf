// The user-based security model's keys, privacy transforms and caches.
#include "snmp/usm.h"

#include <atomic>

#include "net/random.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"

namespace kelvast {

namespace {

// Length of the password expansion of RFC 3414 (password to key).
constexpr size_t kPasswordExpansion = 1048576;
// msgPrivacyParameters of DES and AES: an 8-byte salt.
constexpr size_t kSaltLength = 8;

void PutUint32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// DES and 3DES-EDE: CBC with a pre-IV after the cipher's key and the boots in
// the salt.
bool ChainsBlocks(TV3Priv mode) {
  return mode == TV3Priv::PrivDES || mode == TV3Priv::Priv3DES;
}

// The key extension of draft-reeder-snmpv3-usm-3desede (AES-192-C, AES-256-C,
// 3DES) rather than draft-blumenthal-aes-usm's.
bool ExtendsAsReeder(TV3Priv mode) {
  return mode == TV3Priv::PrivAES192Reeder || mode == TV3Priv::PrivAES256Reeder ||
         mode == TV3Priv::Priv3DES;
}

// The IV of a message and the salt carried as msgPrivacyParameters. DES (RFC
// 3414 8.1.1.1) and 3DES-EDE: salt = boots | 32-bit counter, IV = pre-IV XOR
// salt, the pre-IV being the 8 bytes after the cipher's key. AES (RFC 3826
// 3.1.2.1): salt = 64-bit counter, IV = boots | time | salt.
std::string MakeIv(TV3Priv mode, std::string_view privKey, int32_t boots, int32_t time,
                   std::string_view salt) {
  std::string iv;
  if (ChainsBlocks(mode)) {
    iv.assign(privKey.substr(CipherKeySize(PrivCipher(mode)), kSaltLength));
    for (size_t i = 0; i < kSaltLength; ++i) iv[i] = static_cast<char>(iv[i] ^ salt[i]);
  } else {
    PutUint32(iv, static_cast<uint32_t>(boots));
    PutUint32(iv, static_cast<uint32_t>(time));
    iv.append(salt);
  }
  return iv;
}

}  // namespace

DigestKind AuthDigest(TV3Auth mode) {
  switch (mode) {
    case TV3Auth::AuthMD5:
      return DigestKind::MD5;
    case TV3Auth::AuthSHA1:
      return DigestKind::SHA1;
    case TV3Auth::AuthSHA224:
      return DigestKind::SHA224;
    case TV3Auth::AuthSHA256:
      return DigestKind::SHA256;
    case TV3Auth::AuthSHA384:
      return DigestKind::SHA384;
    case TV3Auth::AuthSHA512:
      return DigestKind::SHA512;
  }
  return DigestKind::MD5;
}

size_t AuthMacLength(TV3Auth mode) {
  switch (mode) {
    case TV3Auth::AuthSHA224:
      return 16;
    case TV3Auth::AuthSHA256:
      return 24;
    case TV3Auth::AuthSHA384:
      return 32;
    case TV3Auth::AuthSHA512:
      return 48;
    default:
      return 12;
  }
}

CipherKind PrivCipher(TV3Priv mode) {
  switch (mode) {
    case TV3Priv::PrivDES:
      return CipherKind::DES_CBC;
    case TV3Priv::PrivAES192:
    case TV3Priv::PrivAES192Reeder:
      return CipherKind::AES192_CFB;
    case TV3Priv::PrivAES256:
    case TV3Priv::PrivAES256Reeder:
      return CipherKind::AES256_CFB;
    case TV3Priv::Priv3DES:
      return CipherKind::DES_EDE3_CBC;
    default:
      return CipherKind::AES128_CFB;
  }
}

size_t PrivKeyLength(TV3Priv mode) {
  const size_t key = CipherKeySize(PrivCipher(mode));
  return ChainsBlocks(mode) ? key + kSaltLength : key;
}

TV3Secret MakeSecret(std::string bytes) {
  auto* s = new std::string(std::move(bytes));
  return TV3Secret(s, [](const std::string* p) {
    WipeSecret(*const_cast<std::string*>(p));
    delete p;
  });
}

std::string PasswordToKey(TV3Auth mode, const std::string& password) {
  return LongHash(AuthDigest(mode), password, kPasswordExpansion);
}

std::string LocalizeKu(TV3Auth mode, std::string_view ku, std::string_view engineID) {
  std::string joined;
  joined.reserve(2 * ku.size() + engineID.size());
  joined.append(ku).append(engineID).append(ku);
  std::string key = Digest(AuthDigest(mode), joined);
  WipeSecret(joined);
  return key;
}

// AES-192, AES-256 and 3DES need more key than MD5, SHA-1 and (for 32 bytes)
// SHA-224 give. draft-blumenthal-aes-usm-04 (net-snmp's AES-192 and AES-256)
// appends the digest of the key so far until it is long enough.
// draft-reeder-snmpv3-usm-3desede (AES-192-C, AES-256-C, 3DES) takes the key so
// far as a password: it is expanded to a key, localized to the engine, and
// appended.
std::string ExtendPrivKey(TV3Auth mode, TV3Priv priv, std::string_view engineID,
                          std::string localized) {
  const size_t need = PrivKeyLength(priv);
  while (!localized.empty() && localized.size() < need) {
    std::string more;
    if (ExtendsAsReeder(priv)) {
      std::string ku = PasswordToKey(mode, localized);
      more = LocalizeKu(mode, ku, engineID);
      WipeSecret(ku);
    } else {
      more = Digest(AuthDigest(mode), localized);
    }
    localized += more;
    WipeSecret(more);
  }
  localized.resize(need);
  return localized;
}

bool EncryptScopedPdu(TV3Priv mode, std::string_view privKey, int32_t boots, int32_t time,
                      uint64_t salt, std::string_view scopedPdu, std::string& encrypted,
                      std::string& privParams, std::string& error) {
  if (privKey.size() != PrivKeyLength(mode)) {
    error = "wrong privacy key length";
    return false;
  }
  privParams.clear();
  if (ChainsBlocks(mode)) {
    PutUint32(privParams, static_cast<uint32_t>(boots));
    PutUint32(privParams, static_cast<uint32_t>(salt));
  } else {
    PutUint32(privParams, static_cast<uint32_t>(salt >> 32));
    PutUint32(privParams, static_cast<uint32_t>(salt));
  }
  const CipherKind cipher = PrivCipher(mode);
  const std::string iv = MakeIv(mode, privKey, boots, time, privParams);
  const std::string_view key = privKey.substr(0, CipherKeySize(cipher));
  const size_t unit = CipherUnit(cipher);
  if (scopedPdu.size() % unit == 0) return Encrypt(cipher, key, iv, scopedPdu, encrypted, error);
  // DES and 3DES: the PDU is padded to whole blocks (RFC 3414 8.1.1.2; the padding's
  // value does not matter, the receiver reads the PDU's own length).
  std::string padded(scopedPdu);
  padded.resize(scopedPdu.size() + unit - scopedPdu.size() % unit, '\0');
  const bool ok = Encrypt(cipher, key, iv, padded, encrypted, error);
  WipeSecret(padded);
  return ok;
}

bool DecryptScopedPdu(TV3Priv mode, std::string_view privKey, int32_t boots, int32_t time,
                      std::string_view privParams, std::string_view encrypted, std::string& plain,
                      std::string& error) {
  if (privKey.size() != PrivKeyLength(mode)) {
    error = "wrong privacy key length";
    return false;
  }
  if (privParams.size() != kSaltLength) {
    error = "the privacy parameters are not 8 bytes";
    return false;
  }
  const CipherKind cipher = PrivCipher(mode);
  const std::string iv = MakeIv(mode, privKey, boots, time, privParams);
  return Decrypt(cipher, privKey.substr(0, CipherKeySize(cipher)), iv, encrypted, plain, error);
}

bool TrimScopedPdu(std::string& plain) {
  if (plain.size() < 2 || static_cast<uint8_t>(plain[0]) != BerTag::Sequence) return false;
  size_t at = 2;
  size_t length = static_cast<uint8_t>(plain[1]);
  if (length >= 0x80) {
    const size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || plain.size() - at < octets) return false;
    length = 0;
    for (size_t k = 0; k < octets; ++k) length = (length << 8) | static_cast<uint8_t>(plain[at++]);
  }
  if (length > plain.size() - at) return false;
  plain.resize(at + length);
  return true;
}

std::string AuthMac(TV3Auth mode, std::string_view message, std::string_view key) {
  std::string mac = Hmac(AuthDigest(mode), message, key);
  mac.resize(AuthMacLength(mode));
  return mac;
}

bool VerifyAuthMac(TV3Auth mode, std::string_view key, const std::string& message, size_t offset) {
  const size_t length = AuthMacLength(mode);
  if (offset > message.size() || message.size() - offset < length) return false;
  std::string zeroed = message;
  zeroed.replace(offset, length, length, '\0');
  return SameBytes(AuthMac(mode, zeroed, key), std::string_view(message).substr(offset, length));
}

uint64_t NextSalt() {
  static std::atomic<uint64_t> counter{RandomNumber()};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

bool PrivAvailable(TV3Priv mode, std::string& error) {
  return CipherAvailable(PrivCipher(mode), error);
}

int32_t RandomRequestID() {
  return static_cast<int32_t>(RandomNumber() % 0x7FFFFFFFu) + 1;
}

TV3KeyCache::~TV3KeyCache() {
  Clear();
}

void TV3KeyCache::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  // The map keys hold passwords: they are overwritten before the nodes go. The
  // secrets wipe themselves when their last holder lets them go.
  for (auto* map : {&FKu, &FLocalized}) {
    for (auto& entry : *map) WipeSecret(const_cast<std::string&>(entry.first));
    map->clear();
  }
}

void TV3KeyCache::SetLimit(size_t localizedKeys) {
  std::lock_guard<std::mutex> lock(FLock);
  FLimit = localizedKeys;
}

// Call with FLock held. Keeps a new localized key under id.
void TV3KeyCache::Keep(const std::string& id, const TV3Secret& key) {
  if (FLimit != 0 && FLocalized.size() >= FLimit) {
    for (auto& entry : FLocalized) WipeSecret(const_cast<std::string&>(entry.first));
    FLocalized.clear();
  }
  FLocalized.emplace(id, key);
}

TV3Secret TV3KeyCache::Find(std::unordered_map<std::string, TV3Secret>& map,
                            const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? TV3Secret() : it->second;
}

// Call with FLock held.
TV3Secret TV3KeyCache::Ku(TV3Auth mode, const std::string& password) {
  std::string id(1, static_cast<char>(mode));
  id += password;
  TV3Secret ku = Find(FKu, id);
  if (!ku) {
    ku = MakeSecret(PasswordToKey(mode, password));
    FKu.emplace(id, ku);
  }
  WipeSecret(id);
  return ku;
}

namespace {

// The cache's name of a localized key: protocol bytes, the password's length,
// the password and the engine ID.
std::string LocalizedId(TV3Auth mode, int priv, const std::string& password,
                        const std::string& engineID) {
  std::string id;
  id += static_cast<char>(mode);
  id += static_cast<char>(priv);
  PutUint32(id, static_cast<uint32_t>(password.size()));
  id += password;
  id += engineID;
  return id;
}

}  // namespace

TV3Secret TV3KeyCache::AuthKey(TV3Auth mode, const std::string& password,
                               const std::string& engineID) {
  if (password.empty()) return TV3Secret();
  std::lock_guard<std::mutex> lock(FLock);
  std::string id = LocalizedId(mode, 0xFF, password, engineID);
  TV3Secret key = Find(FLocalized, id);
  if (!key) {
    key = MakeSecret(LocalizeKu(mode, *Ku(mode, password), engineID));
    Keep(id, key);
  }
  WipeSecret(id);
  return key;
}

TV3Secret TV3KeyCache::PrivKey(TV3Auth mode, TV3Priv priv, const std::string& password,
                               const std::string& engineID) {
  if (password.empty()) return TV3Secret();
  std::lock_guard<std::mutex> lock(FLock);
  std::string id = LocalizedId(mode, static_cast<int>(priv), password, engineID);
  TV3Secret key = Find(FLocalized, id);
  if (!key) {
    key = MakeSecret(
        ExtendPrivKey(mode, priv, engineID, LocalizeKu(mode, *Ku(mode, password), engineID)));
    Keep(id, key);
  }
  WipeSecret(id);
  return key;
}

bool TV3EngineCache::Find(const std::string& target, TV3Engine& engine) const {
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = FEngines.find(target);
  if (it == FEngines.end()) return false;
  engine = it->second;
  return true;
}

void TV3EngineCache::Store(const std::string& target, const TV3Engine& engine) {
  std::lock_guard<std::mutex> lock(FLock);
  FEngines[target] = engine;
}

void TV3EngineCache::Forget(const std::string& target) {
  std::lock_guard<std::mutex> lock(FLock);
  FEngines.erase(target);
}

void TV3EngineCache::Update(const std::string& target, const std::string& engineID, int32_t boots,
                            int32_t time, uint32_t timeStamp) {
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = FEngines.find(target);
  if (it == FEngines.end() || it->second.EngineID != engineID) return;
  TV3Engine& e = it->second;
  const int64_t known = static_cast<int64_t>(e.Time) + TickDelta(e.TimeStamp, timeStamp) / 1000;
  if (boots > e.Boots || (boots == e.Boots && time > known)) {
    e.Boots = boots;
    e.Time = time;
    e.TimeStamp = timeStamp;
  }
}

void TV3EngineCache::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  FEngines.clear();
}

}  // namespace kelvast
