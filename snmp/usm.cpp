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

// Appends the value with its highest byte first, as the salt and IV fields need it: 0x01020304
// goes out as 01 02 03 04. Each cast keeps only the low 8 bits of the shifted value.
void PutUint32(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// DES and 3DES-EDE: CBC with a pre-IV after the cipher's key and the boots in
// the salt.
bool ChainsBlocks(TV3Priv mode) {
  // The answer fixes the key length (PrivKeyLength), the salt layout (EncryptScopedPdu) and the IV
  // rule (MakeIv), so a new mode has to fit all three.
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
    // The key's length was checked by both callers, so the 8 bytes after the cipher key are there:
    // bytes 8 to 15 for DES, 24 to 31 for 3DES. The loop below also indexes 8 salt bytes, which
    // the callers guarantee.
    iv.assign(privKey.substr(CipherKeySize(PrivCipher(mode)), kSaltLength));
    for (size_t i = 0; i < kSaltLength; ++i) iv[i] = static_cast<char>(iv[i] ^ salt[i]);
  } else {
    // 4 bytes of boots, 4 of time and 8 of salt make the 16-byte AES block. Both ends must use the
    // same boots and time, so BuildV3 passes the values it writes into the message and UsmDecrypt
    // takes them from the message received.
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
  // A value that matches no case is treated as MD5; the default of 12 in AuthMacLength agrees with
  // that.
  return DigestKind::MD5;
}

// The HMAC is cut to this many bytes, so the result is shorter than the digest: MD5 gives 16 bytes
// and SHA-1 gives 20, and both send 12. The sender reserves this many zero bytes before hashing,
// so the length must be known before the MAC is.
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

// The Reeder variants use the same cipher as their counterparts; they differ only in how
// ExtendPrivKey lengthens a short key.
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

// This is the length of the localized key material, not of the cipher's key: DES takes 8 + 8 = 16
// bytes and 3DES 24 + 8 = 32, the last 8 being the pre-IV.
size_t PrivKeyLength(TV3Priv mode) {
  const size_t key = CipherKeySize(PrivCipher(mode));
  return ChainsBlocks(mode) ? key + kSaltLength : key;
}

// The deleter overwrites the bytes before freeing them, so a secret is wiped exactly when its last
// holder releases it. The const_cast is allowed because the string was created non-const just
// above.
TV3Secret MakeSecret(std::string bytes) {
  auto* s = new std::string(std::move(bytes));
  return TV3Secret(s, [](const std::string* p) {
    WipeSecret(*const_cast<std::string*>(p));
    delete p;
  });
}

// Hashes 1 MiB for each call, whatever the password's length, which is why TV3KeyCache::Ku keeps
// the result.
std::string PasswordToKey(TV3Auth mode, const std::string& password) {
  return LongHash(AuthDigest(mode), password, kPasswordExpansion);
}

std::string LocalizeKu(TV3Auth mode, std::string_view ku, std::string_view engineID) {
  std::string joined;
  // Reserving the full size first keeps the appends from reallocating, which would leave copies of
  // Ku in freed memory that the wipe below does not reach. A 16-byte Ku and a 12-byte engine ID
  // need 44 bytes.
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
  // With MD5 and AES-256 the 16 bytes grow to 32 in one round; with SHA-1 and 3DES 20 bytes grow
  // to 40 and are cut to 32 below. A digest that is already long enough skips the loop, as SHA-256
  // with DES does, where 32 bytes are cut to 16.
  while (!localized.empty() && localized.size() < need) {
    std::string more;
    if (ExtendsAsReeder(priv)) {
      // This expansion hashes another 1 MiB, so a Reeder key costs more than the other extension;
      // the cache of localized keys saves repeating it.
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
  // The length is checked first because the later steps cut the key and the pre-IV out of it by
  // position.
  if (privKey.size() != PrivKeyLength(mode)) {
    error = "wrong privacy key length";
    return false;
  }
  privParams.clear();
  if (ChainsBlocks(mode)) {
    PutUint32(privParams, static_cast<uint32_t>(boots));
    // Only the low 32 bits of the counter fit beside the boots: a salt of 0x0000000100000005 is
    // sent as 00 00 00 05 after the 4 boots bytes. AES sends all 64 bits.
    PutUint32(privParams, static_cast<uint32_t>(salt));
  } else {
    PutUint32(privParams, static_cast<uint32_t>(salt >> 32));
    PutUint32(privParams, static_cast<uint32_t>(salt));
  }
  const CipherKind cipher = PrivCipher(mode);
  const std::string iv = MakeIv(mode, privKey, boots, time, privParams);
  // The cipher gets only its own part of the material; for DES and 3DES the pre-IV behind it has
  // already gone into the IV.
  const std::string_view key = privKey.substr(0, CipherKeySize(cipher));
  const size_t unit = CipherUnit(cipher);
  if (scopedPdu.size() % unit == 0) return Encrypt(cipher, key, iv, scopedPdu, encrypted, error);
  // DES and 3DES: the PDU is padded to whole blocks (RFC 3414 8.1.1.2; the padding's
  // value does not matter, the receiver reads the PDU's own length).
  std::string padded(scopedPdu);
  // With 8-byte blocks a PDU of 61 bytes becomes 61 + 8 - 5 = 64. A PDU that already fills whole
  // blocks returned above; here it would gain a needless extra block.
  padded.resize(scopedPdu.size() + unit - scopedPdu.size() % unit, '\0');
  const bool ok = Encrypt(cipher, key, iv, padded, encrypted, error);
  // The padded copy holds the PDU in plain, so it is wiped whether or not encryption succeeded.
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
  // These bytes come from the message. MakeIv indexes 8 of them for DES and 3DES, and with AES any
  // other length would not give a 16-byte IV.
  if (privParams.size() != kSaltLength) {
    error = "the privacy parameters are not 8 bytes";
    return false;
  }
  const CipherKind cipher = PrivCipher(mode);
  const std::string iv = MakeIv(mode, privKey, boots, time, privParams);
  return Decrypt(cipher, privKey.substr(0, CipherKeySize(cipher)), iv, encrypted, plain, error);
}

// Cuts the decrypted text to the length its own SEQUENCE header gives, which drops block padding:
// 64 bytes starting 30 3B hold 2 + 59 = 61 bytes of PDU. The text is left unchanged when the
// header is not usable.
bool TrimScopedPdu(std::string& plain) {
  if (plain.size() < 2 || static_cast<uint8_t>(plain[0]) != BerTag::Sequence) return false;
  size_t at = 2;
  size_t length = static_cast<uint8_t>(plain[1]);
  // Long form: the low 7 bits count the length octets that follow. 30 82 01 2C means two octets, a
  // content of 300 bytes and a total of 304.
  if (length >= 0x80) {
    const size_t octets = length & 0x7F;
    // Refuses the indefinite form (0x80), more than 4 length octets, and a header that runs past
    // the end.
    if (octets == 0 || octets > 4 || plain.size() - at < octets) return false;
    length = 0;
    for (size_t k = 0; k < octets; ++k) length = (length << 8) | static_cast<uint8_t>(plain[at++]);
  }
  // Compared by subtraction, which cannot wrap since at never exceeds the size; adding at to a
  // large claimed length could wrap where size_t has 32 bits.
  if (length > plain.size() - at) return false;
  plain.resize(at + length);
  return true;
}

std::string AuthMac(TV3Auth mode, std::string_view message, std::string_view key) {
  std::string mac = Hmac(AuthDigest(mode), message, key);
  // Keeps the leading bytes of the HMAC, for SHA-256 the first 24 of 32.
  mac.resize(AuthMacLength(mode));
  return mac;
}

// The offset is 0-based. The sender computed the MAC with the parameter bytes at zero, so the same
// bytes are zeroed in a copy and the MAC is computed again. With SHA-1 and offset 60, bytes 60 to
// 71 are zeroed and then compared with the original's.
bool VerifyAuthMac(TV3Auth mode, std::string_view key, const std::string& message, size_t offset) {
  const size_t length = AuthMacLength(mode);
  // The first test keeps the subtraction in the second from wrapping.
  if (offset > message.size() || message.size() - offset < length) return false;
  std::string zeroed = message;
  zeroed.replace(offset, length, length, '\0');
  return SameBytes(AuthMac(mode, zeroed, key), std::string_view(message).substr(offset, length));
}

uint64_t NextSalt() {
  // One counter serves the whole process, under every key. The atomic increment gives concurrent
  // callers different values, so messages under one key do not share a salt by racing; relaxed
  // order is enough because no other data depends on it.
  static std::atomic<uint64_t> counter{RandomNumber()};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

bool PrivAvailable(TV3Priv mode, std::string& error) {
  return CipherAvailable(PrivCipher(mode), error);
}

int32_t RandomRequestID() {
  // The remainder lies in 0 to 2147483646, so the ID lies in 1 to 2147483647 and is never zero or
  // negative.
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
    // Overwriting a key in place breaks the map's hashing, so nothing may look up or insert until
    // the map is cleared on the next line. The lock keeps other threads out in between.
    for (auto& entry : *map) WipeSecret(const_cast<std::string&>(entry.first));
    map->clear();
  }
}

void TV3KeyCache::SetLimit(size_t localizedKeys) {
  std::lock_guard<std::mutex> lock(FLock);
  // Nothing is dropped here; a lower limit takes effect when Keep next stores a key. Zero means no
  // limit, and only localized keys are counted.
  FLimit = localizedKeys;
}

// Call with FLock held. Keeps a new localized key under id.
void TV3KeyCache::Keep(const std::string& id, const TV3Secret& key) {
  // At the limit the whole map is emptied rather than one entry: with a limit of 100, the 101st
  // key ends up alone. Keys already handed out stay valid through their own holders, and FKu is
  // kept, so localizing again does not repeat the password expansion.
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
  // The hash is part of the name because one password gives a different Ku under each. No engine
  // ID is needed: Ku does not depend on the engine, so 100 agents sharing a user cost one
  // expansion.
  std::string id(1, static_cast<char>(mode));
  id += password;
  TV3Secret ku = Find(FKu, id);
  if (!ku) {
    ku = MakeSecret(PasswordToKey(mode, password));
    FKu.emplace(id, ku);
  }
  // The map has its own copy of the name; this local one also contains the password.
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
  // The length keeps names apart that would otherwise join to the same bytes, such as password
  // "ab" with engine "c" and password "a" with engine "bc".
  PutUint32(id, static_cast<uint32_t>(password.size()));
  id += password;
  id += engineID;
  return id;
}

}  // namespace

TV3Secret TV3KeyCache::AuthKey(TV3Auth mode, const std::string& password,
                               const std::string& engineID) {
  // An empty password has no key, and callers must test the result before they dereference it.
  if (password.empty()) return TV3Secret();
  // Held through the derivation, so threads asking for the same new key compute it once, while
  // other lookups wait. Ku and Keep rely on this lock and must not take it themselves, as
  // std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(FLock);
  // 0xFF stands where PrivKey puts its protocol value, so a digest key and a privacy key from the
  // same password get different names. No TV3Priv value may become 0xFF.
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
    // The privacy key starts from the same Ku and localization as the digest key, using the
    // authentication hash, and is then brought to the length the cipher needs. The finished key is
    // cached, extension included.
    key = MakeSecret(
        ExtendPrivKey(mode, priv, engineID, LocalizeKu(mode, *Ku(mode, password), engineID)));
    Keep(id, key);
  }
  WipeSecret(id);
  return key;
}

const char* V3LevelName(TV3Flags level) {
  switch (level) {
    case TV3Flags::NoAuthNoPriv:
      return "noAuthNoPriv";
    case TV3Flags::AuthNoPriv:
      return "authNoPriv";
    case TV3Flags::AuthPriv:
      break;
  }
  return "authPriv";
}

const char* V3VerdictText(TV3Verdict verdict) {
  switch (verdict) {
    case TV3Verdict::Accepted:
      return "accepted";
    case TV3Verdict::UnknownEngineID:
      return "unknown engine ID";
    case TV3Verdict::UnknownUserName:
      return "unknown user";
    case TV3Verdict::UnsupportedSecLevel:
      return "unsupported security level";
    case TV3Verdict::WrongDigest:
      return "wrong digest";
    case TV3Verdict::NotInTimeWindow:
      return "not in time window";
    case TV3Verdict::DecryptionError:
      return "decryption error";
  }
  return "?";
}

// Accepted has no counter and gives a null pointer, so the result must be tested before it is used
// as a string.
const char* V3VerdictCounter(TV3Verdict verdict) {
  switch (verdict) {
    case TV3Verdict::Accepted:
      return nullptr;
    case TV3Verdict::UnknownEngineID:
      return UsmStats::UnknownEngineIDs;
    case TV3Verdict::UnknownUserName:
      return UsmStats::UnknownUserNames;
    case TV3Verdict::UnsupportedSecLevel:
      return UsmStats::UnsupportedSecLevels;
    case TV3Verdict::WrongDigest:
      return UsmStats::WrongDigests;
    case TV3Verdict::NotInTimeWindow:
      return UsmStats::NotInTimeWindows;
    case TV3Verdict::DecryptionError:
      return UsmStats::DecryptionErrors;
  }
  return nullptr;
}

namespace {

// The reason is optional, and callers that pass null still get the verdict.
void Say(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

const char* const kUnusable =
    "engineBoots 2147483647: the engine is unusable until its keys change (RFC 3414)";

// Step 7a: we are authoritative; the message must carry our boots and a time
// within the window of ours.
bool InOwnWindow(const TSNMPRec& m, int32_t boots, int32_t time, std::string* why) {
  // The highest boots value is refused on either side before anything is compared, so even two
  // equal counts at that value do not pass.
  if (boots == Usm::MaxEngineBoots || m.AuthEngineBoots == Usm::MaxEngineBoots) {
    Say(why, kUnusable);
    return false;
  }
  if (m.AuthEngineBoots != boots) {
    Say(why, "engineBoots " + std::to_string(m.AuthEngineBoots) + " where ours is " +
                 std::to_string(boots));
    return false;
  }
  // Widened to 64 bits because the message's time may be any 32-bit value, negative ones included.
  // The window is open to both sides and includes its ends: at our time 1000, the times 850 to
  // 1150 pass.
  const int64_t diff = static_cast<int64_t>(m.AuthEngineTime) - time;
  if (diff > Usm::TimeWindow || diff < -Usm::TimeWindow) {
    Say(why, "engineTime " + std::to_string(m.AuthEngineTime) + " is more than 150 s from ours (" +
                 std::to_string(time) + ")");
    return false;
  }
  return true;
}

}  // namespace

bool UsmDigestValid(const TSNMPRec& m, const std::string& datagram, TV3Auth mode,
                    const std::string& key) {
  const size_t length = AuthMacLength(mode);
  // The length must be that of the user's protocol, not merely one that some protocol uses, which
  // is all ParseV3 checks.
  if (m.AuthKey.size() != length || key.empty()) return false;
  const size_t at = m.AuthParamsPos();
  // The position is 1-based and 0 means that none was recorded; testing 0 first keeps at - 1 from
  // wrapping.
  if (at == 0 || at - 1 > datagram.size() || datagram.size() - (at - 1) < length) return false;
  // Ties the parsed parameters to this datagram: a record parsed from other bytes would point at
  // the wrong place. Position 61 is offset 60 for VerifyAuthMac.
  if (datagram.compare(at - 1, length, m.AuthKey) != 0) return false;
  return VerifyAuthMac(mode, key, datagram, at - 1);
}

// The check for the side that follows another engine's clock. The clock is both input and output:
// it changes only when the message is accepted and newer, so a refused or older message cannot
// move it.
bool UsmInTimeWindow(const TSNMPRec& m, TV3Engine& clock, std::string* why) {
  if (m.AuthEngineBoots < 0 || m.AuthEngineTime < 0) {
    Say(why, "negative engineBoots or engineTime (" + std::to_string(m.AuthEngineBoots) + ", " +
                 std::to_string(m.AuthEngineTime) + ")");
    return false;
  }
  if (m.AuthEngineBoots == Usm::MaxEngineBoots || clock.Boots == Usm::MaxEngineBoots) {
    Say(why, kUnusable);
    return false;
  }
  // All three fields at zero mean that no clock has been learned; the first message then sets it
  // without a window check.
  const bool known = clock.Boots != 0 || clock.Time != 0 || clock.TimeStamp != 0;
  const uint32_t now = GetTick();
  if (known) {
    if (m.AuthEngineBoots < clock.Boots) {
      Say(why, "engineBoots went back from " + std::to_string(clock.Boots) + " to " +
                   std::to_string(m.AuthEngineBoots));
      return false;
    }
    // A stored time of 5000 taken 20 seconds ago gives 5020. With the same boots, 4869 is refused,
    // 4870 to 5020 pass and leave the clock alone, and anything later passes and moves it. There
    // is no upper bound, unlike in InOwnWindow.
    const int64_t estimate =
        static_cast<int64_t>(clock.Time) + TickDelta(clock.TimeStamp, now) / 1000;
    if (m.AuthEngineBoots == clock.Boots) {
      if (m.AuthEngineTime < estimate - Usm::TimeWindow) {
        Say(why, "engineTime went back to " + std::to_string(m.AuthEngineTime) +
                     " where the engine's clock stood at about " + std::to_string(estimate) +
                     " (more than 150 s)");
        return false;
      }
      if (m.AuthEngineTime <= estimate) return true;
    }
  }
  // A later boots count, or the same with a later time: the new notion of the
  // engine's clock (RFC 3414 3.2 step 7b).
  clock.Boots = m.AuthEngineBoots;
  clock.Time = m.AuthEngineTime;
  clock.TimeStamp = now;
  return true;
}

bool UsmDecrypt(TSNMPRec& m, TV3Priv mode, const std::string& key, bool strict, std::string* why) {
  if (m.PrivKey.size() != kSaltLength) {
    Say(why, "privParameters of " + std::to_string(m.PrivKey.size()) + " bytes, not " +
                 std::to_string(kSaltLength));
    return false;
  }
  if (!m.Encrypted()) {
    Say(why, "the scoped PDU came in plain under the privacy flag");
    return false;
  }
  // The decrypted text must pass in order: trimming to its SEQUENCE, the stricter BER check if
  // asked for, and then parsing into the record. Parsing comes last so that text failing an
  // earlier test never reaches the record.
  std::string plain, error;
  if (!DecryptScopedPdu(mode, key, m.AuthEngineBoots, m.AuthEngineTime, m.PrivKey, m.EncryptedPdu(),
                        plain, error)) {
    Say(why, error);
    return false;
  }
  // DES may leave padding after the scoped PDU's SEQUENCE; under a wrong key
  // the text is almost never one.
  const bool ok =
      TrimScopedPdu(plain) && (!strict || BerScopedPduWellFormed(plain)) && m.ParseScopedPdu(plain);
  WipeSecret(plain);
  if (!ok) Say(why, "the scoped PDU does not decrypt to a well-formed PDU");
  return ok;
}

// Runs the checks in order and returns at the first that fails. The record must have been parsed
// from this same datagram, since the digest is checked over its bytes. The digest comes before the
// time window because boots and time prove nothing until authenticated, and decryption comes last.
TV3Verdict CheckInbound(TSNMPRec& m, const std::string& datagram, const TV3Inbound& side,
                        TV3KeyCache& keys, std::string* why) {
  // Step 3: a sender's engine we expect (ours is the caller's to check).
  if (!side.Authoritative && side.Engine != nullptr && !side.Engine->EngineID.empty() &&
      m.AuthEngineID != side.Engine->EngineID) {
    Say(why, "the message names another engine ID than the agent's");
    return TV3Verdict::UnknownEngineID;
  }
  // Step 4.
  if (side.User == nullptr || side.User->Name != m.UserName) {
    Say(why, "the message names user \"" + m.UserName + "\"");
    return TV3Verdict::UnknownUserName;
  }
  const TV3User& user = *side.User;
  // Step 5: not below the user's level, and keys for the level claimed.
  const TV3Flags level = m.Flags;
  // KeysOnly drops the minimum level but not the need for passwords: an authNoPriv message for an
  // authPriv user then passes this step, yet an authPriv message still needs both passwords.
  if ((!side.KeysOnly && !LevelAtLeast(level, user.Level)) ||
      (Authenticates(level) && user.AuthPassword.empty()) ||
      (level == TV3Flags::AuthPriv && user.PrivPassword.empty())) {
    Say(why, "the message's security level is not the user's");
    return TV3Verdict::UnsupportedSecLevel;
  }
  // Without authentication there is no digest to check and no time to trust, so the clock is
  // neither tested nor updated.
  if (!Authenticates(level)) {
    if (m.Encrypted()) {
      Say(why, "an encrypted scoped PDU without the privacy flag");
      return TV3Verdict::DecryptionError;
    }
    return TV3Verdict::Accepted;
  }
  // Step 6.
  const TV3Secret authKey = keys.AuthKey(user.AuthMode, user.AuthPassword, m.AuthEngineID);
  if (!authKey || !UsmDigestValid(m, datagram, user.AuthMode, *authKey)) {
    Say(why, "the digest does not match the user's key");
    return TV3Verdict::WrongDigest;
  }
  // Step 7.
  if (side.Authoritative) {
    if (!InOwnWindow(m, side.OwnBoots, side.OwnTime, why)) return TV3Verdict::NotInTimeWindow;
  } else if (side.Engine != nullptr) {
    // The digest has been verified, so boots and time come from a holder of the key and may
    // advance the stored clock. That update stays even if decryption fails below.
    TV3Engine clock = *side.Engine;
    if (!UsmInTimeWindow(m, clock, why)) return TV3Verdict::NotInTimeWindow;
    *side.Engine = clock;
  }
  // Step 8.
  if (level == TV3Flags::AuthPriv) {
    const TV3Secret privKey =
        keys.PrivKey(user.AuthMode, user.PrivMode, user.PrivPassword, m.AuthEngineID);
    if (!privKey || !UsmDecrypt(m, user.PrivMode, *privKey, side.Strict, why))
      return TV3Verdict::DecryptionError;
  } else if (m.Encrypted()) {
    Say(why, "an encrypted scoped PDU without the privacy flag");
    return TV3Verdict::DecryptionError;
  }
  return TV3Verdict::Accepted;
}

void ApplyUser(TSNMPRec& rec, const TV3User& user) {
  rec.UserName = user.Name;
  rec.Flags = user.Level;
  rec.AuthMode = user.AuthMode;
  rec.Password = user.AuthPassword;
  rec.PrivMode = user.PrivMode;
  rec.PrivPassword = user.PrivPassword;
}

// The time and its stamp belong together: BuildV3 adds the seconds since the stamp to the time, so
// replacing one without the other would give a wrong estimate.
void ApplyEngine(TSNMPRec& rec, const TV3Engine& engine) {
  rec.AuthEngineID = engine.EngineID;
  rec.AuthEngineBoots = engine.Boots;
  rec.AuthEngineTime = engine.Time;
  rec.AuthEngineTimeStamp = engine.TimeStamp;
}

TV3Engine EngineOf(const TSNMPRec& rec) {
  return TV3Engine{rec.AuthEngineID, rec.AuthEngineBoots, rec.AuthEngineTime,
                   rec.AuthEngineTimeStamp};
}

bool TV3EngineCache::Find(const TUDPAddress& agent, TV3Engine& engine) const {
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = FEngines.find(agent);
  if (it == FEngines.end()) return false;
  // Copied out under the lock, so the caller can use it while other threads change the cache. When
  // the agent is not found, the caller's value is left as it was.
  engine = it->second;
  return true;
}

void TV3EngineCache::Store(const TUDPAddress& agent, const TV3Engine& engine) {
  std::lock_guard<std::mutex> lock(FLock);
  // Replaces whatever is there, even with an older clock or another engine ID; Update is the one
  // that only moves forward.
  FEngines[agent] = engine;
}

void TV3EngineCache::Forget(const TUDPAddress& agent) {
  std::lock_guard<std::mutex> lock(FLock);
  FEngines.erase(agent);
}

void TV3EngineCache::Update(const TUDPAddress& agent, const std::string& engineID, int32_t boots,
                            int32_t time, uint32_t timeStamp) {
  std::lock_guard<std::mutex> lock(FLock);
  const auto it = FEngines.find(agent);
  // Never adds an agent, and ignores a clock that belongs to another engine ID than the one
  // stored.
  if (it == FEngines.end() || it->second.EngineID != engineID) return;
  TV3Engine& e = it->second;
  // The stored clock is carried to the moment of the new reading, not to the present. A time of
  // 100 with a stamp 10 seconds earlier gives 110, so a reading of 110 changes nothing and 111 is
  // stored. More boots win whatever the time, since the time restarts with them.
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

size_t TV3EngineCache::Size() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FEngines.size();
}

}  // namespace kelvast
