// The privacy ciphers on Windows CNG (bcrypt). CNG's own CFB mode is CFB8 under
// wine and has no settable feedback size there, and CNG has no single DES, so:
// AES-CFB128 is built here on AES-ECB (each keystream block is the cipher of
// the previous ciphertext block, the IV first), and DES-CBC is 3DES-CBC with
// the key K|K|K, which encrypts, decrypts and encrypts again with K and so
// equals single DES. 3DES-EDE-CBC is CNG's own.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/cipher.h"
#include "net/digest.h"

namespace kelvast {

namespace {

// Opens a CNG algorithm and fixes its chaining mode at once, so that keys made from the handle
// work in that mode. Provider below keeps the objects as statics, so each algorithm is opened once
// and closed at process exit.
class TProvider {
 public:
  TProvider(const wchar_t* algorithm, const wchar_t* mode) {
    // The mode is set only if the open succeeded. CNG wants the property's size in bytes with the
    // closing null: "ChainingModeCBC" has 15 characters, so (15 + 1) * 2 = 32.
    FOk = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&FHandle, algorithm, nullptr, 0)) &&
          BCRYPT_SUCCESS(BCryptSetProperty(
              FHandle, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(mode)),
              static_cast<ULONG>((wcslen(mode) + 1) * sizeof(wchar_t)), 0));
  }
  ~TProvider() {
    // Tests the handle and not FOk: when the open worked but setting the mode failed, there is
    // still a handle to close.
    if (FHandle != nullptr) BCryptCloseAlgorithmProvider(FHandle, 0);
  }
  TProvider(const TProvider&) = delete;
  TProvider& operator=(const TProvider&) = delete;
  // Null also when only the mode could not be set, so a handle in the wrong mode is not given out.
  BCRYPT_ALG_HANDLE Handle() const { return FOk ? FHandle : nullptr; }

 private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
  bool FOk = false;
};

// Single DES and 3DES share one provider, and the three AES sizes share the other. The statics are
// initialized on first use, also under concurrent calls; a failed open is kept and not tried
// again.
BCRYPT_ALG_HANDLE Provider(CipherKind kind) {
  if (kind == CipherKind::DES_CBC || kind == CipherKind::DES_EDE3_CBC) {
    static const TProvider des3(BCRYPT_3DES_ALGORITHM, BCRYPT_CHAIN_MODE_CBC);
    return des3.Handle();
  }
  static const TProvider aes(BCRYPT_AES_ALGORITHM, BCRYPT_CHAIN_MODE_ECB);
  return aes.Handle();
}

// A key object of CNG, destroyed with this.
class TKey {
 public:
  TKey(BCRYPT_ALG_HANDLE provider, std::string_view secret) {
    // The length of the secret picks the AES variant: 16, 24 or 32 bytes. With no buffer passed
    // for the key object, CNG allocates it and BCryptDestroyKey frees it.
    FOk = BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(
        provider, &FKey, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data())),
        static_cast<ULONG>(secret.size()), 0));
  }
  ~TKey() {
    if (FKey != nullptr) BCryptDestroyKey(FKey);
  }
  // A copy would destroy the same key handle twice.
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  bool Ok() const { return FOk; }
  BCRYPT_KEY_HANDLE Handle() const { return FKey; }

 private:
  BCRYPT_KEY_HANDLE FKey = nullptr;
  bool FOk = false;
};

// Both directions run the block cipher forwards, since it only makes the keystream that is XORed
// with the data. Run has checked that iv holds 16 bytes.
bool AesCfb128(bool encrypt, std::string_view key, std::string_view iv, std::string_view in,
               std::string& out) {
  // The kind here only selects the AES provider; keys of 24 and 32 bytes work through it too.
  TKey k(Provider(CipherKind::AES128_CFB), key);
  if (!k.Ok()) return false;
  unsigned char feedback[16];
  std::memcpy(feedback, iv.data(), 16);
  out.resize(in.size());
  for (size_t at = 0; at < in.size(); at += 16) {
    unsigned char stream[16];
    ULONG done = 0;
    if (!BCRYPT_SUCCESS(
            BCryptEncrypt(k.Handle(), feedback, 16, nullptr, nullptr, 0, stream, 16, &done, 0)) ||
        done != 16)
      return false;
    // The last block may be short: 20 bytes take a round of 16 and one of 4, the rest of that
    // keystream unused. Feedback is then only partly replaced, which does no harm as no round
    // follows.
    const size_t n = std::min<size_t>(16, in.size() - at);
    for (size_t i = 0; i < n; ++i) {
      // The names fit decryption; when encrypting, c is the plaintext and p the ciphertext.
      const auto c = static_cast<unsigned char>(in[at + i]);
      const auto p = static_cast<unsigned char>(c ^ stream[i]);
      out[at + i] = static_cast<char>(p);
      // The next block's feedback is always the ciphertext.
      feedback[i] = encrypt ? p : c;
    }
    // Keystream XORed with the ciphertext gives the plaintext, so it is not left on the stack.
    SecureZeroMemory(stream, sizeof stream);
  }
  return true;
}

// 3DES-EDE-CBC under a 24-byte key; single DES passes K|K|K.
bool Des3Cbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out) {
  TKey k(Provider(CipherKind::DES_EDE3_CBC), key);
  if (!k.Ok()) return false;
  unsigned char chain[8];
  // CNG updates the IV buffer as it chains, so it gets a copy and the caller's IV stays as it was.
  std::memcpy(chain, iv.data(), 8);
  out.resize(in.size());
  if (in.empty()) return true;
  auto* src = reinterpret_cast<PUCHAR>(const_cast<char*>(in.data()));
  auto* dst = reinterpret_cast<PUCHAR>(out.data());
  const auto size = static_cast<ULONG>(in.size());
  ULONG done = 0;
  // No padding flag is passed, so size must be a multiple of 8, as Run has checked, and the output
  // is as long as the input.
  const NTSTATUS status =
      encrypt ? BCryptEncrypt(k.Handle(), src, size, nullptr, chain, 8, dst, size, &done, 0)
              : BCryptDecrypt(k.Handle(), src, size, nullptr, chain, 8, dst, size, &done, 0);
  return BCRYPT_SUCCESS(status) && done == size;
}

// The 8-byte key becomes 24 bytes, the length Des3Cbc needs; the copy is wiped whether or not the
// cipher ran.
bool DesCbc(bool encrypt, std::string_view key, std::string_view iv, std::string_view in,
            std::string& out) {
  std::string tripled;
  tripled.reserve(24);
  for (int i = 0; i < 3; ++i) tripled.append(key);
  const bool ok = Des3Cbc(encrypt, tripled, iv, in, out);
  WipeSecret(tripled);
  return ok;
}

bool Run(bool encrypt, CipherKind kind, std::string_view key, std::string_view iv,
         std::string_view in, std::string& out, std::string& error) {
  // Comes first so that no key is made from a null provider. The size checks after it guard the
  // fixed-size IV copies in the helpers.
  if (!CipherAvailable(kind, error)) return false;
  if (key.size() != CipherKeySize(kind) || iv.size() != CipherIvSize(kind)) {
    error = "wrong key or IV length for the cipher";
    return false;
  }
  // For AES the unit is 1 and any length passes; for DES and 3DES, 20 bytes leave 4 over and are
  // refused.
  if (in.size() % CipherUnit(kind) != 0) {
    error = "the data is not a whole number of cipher blocks";
    return false;
  }
  // Keeps the length within what the cast to ULONG in Des3Cbc can hold.
  if (in.size() > 0x7FFFFFFF) {
    error = "the data is too long for the cipher";
    return false;
  }
  const bool ok = kind == CipherKind::DES_CBC        ? DesCbc(encrypt, key, iv, in, out)
                  : kind == CipherKind::DES_EDE3_CBC ? Des3Cbc(encrypt, key, iv, in, out)
                                                     : AesCfb128(encrypt, key, iv, in, out);
  // A failure midway may leave part of the result in out, so it is emptied; the checks above
  // return with out untouched.
  if (!ok) {
    out.clear();
    error = "the system's crypto library failed to run the cipher";
  }
  return ok;
}

}  // namespace

bool CipherAvailable(CipherKind kind, std::string& error) {
  if (Provider(kind) != nullptr) return true;
  // A unit of 8 means DES or 3DES; both name 3DES, because single DES runs on it here.
  error = CipherUnit(kind) == 8 ? "the system's CNG has no 3DES-CBC"
                                : "the system's CNG has no AES-ECB";
  return false;
}

bool Encrypt(CipherKind kind, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out, std::string& error) {
  return Run(true, kind, key, iv, in, out, error);
}

bool Decrypt(CipherKind kind, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out, std::string& error) {
  return Run(false, kind, key, iv, in, out, error);
}

}  // namespace kelvast
