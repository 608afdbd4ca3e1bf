// Digests and HMACs on Windows CNG (bcrypt).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "net/digest.h"

namespace kelvast {

namespace {

// An algorithm provider, opened once for the program's life. A failure here
// means the system's CNG is broken, which no caller can mend, so it is raised
// rather than turned into a wrong digest.
class TProvider {
 public:
  TProvider(const wchar_t* algorithm, ULONG flags) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&FHandle, algorithm, nullptr, flags)))
      throw std::runtime_error("digest algorithm not available");
  }
  ~TProvider() { BCryptCloseAlgorithmProvider(FHandle, 0); }
  TProvider(const TProvider&) = delete;
  TProvider& operator=(const TProvider&) = delete;
  BCRYPT_ALG_HANDLE Handle() const { return FHandle; }

 private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
};

enum class TAlg { MD5, SHA1 };

const TProvider& Provider(TAlg alg, bool hmac) {
  static const TProvider md5(BCRYPT_MD5_ALGORITHM, 0);
  static const TProvider sha1(BCRYPT_SHA1_ALGORITHM, 0);
  static const TProvider hmacMd5(BCRYPT_MD5_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  static const TProvider hmacSha1(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (alg == TAlg::MD5) return hmac ? hmacMd5 : md5;
  return hmac ? hmacSha1 : sha1;
}

// A digest run: create (with the key for an HMAC), any number of updates, final.
class THasher {
 public:
  THasher(TAlg alg, bool hmac, const std::string& key = {}) {
    const BCRYPT_ALG_HANDLE provider = Provider(alg, hmac).Handle();
    DWORD size = 0;
    ULONG got = 0;
    if (!BCRYPT_SUCCESS(BCryptGetProperty(provider, BCRYPT_HASH_LENGTH,
                                          reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0)))
      throw std::runtime_error("digest length not available");
    FLength = size;
    auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &FHash, nullptr, 0, hmac ? secret : nullptr,
                                         hmac ? static_cast<ULONG>(key.size()) : 0, 0)))
      throw std::runtime_error("digest initialisation failed");
  }
  ~THasher() {
    if (FHash != nullptr) BCryptDestroyHash(FHash);
  }
  THasher(const THasher&) = delete;
  THasher& operator=(const THasher&) = delete;

  void Update(const char* data, size_t size) {
    while (size > 0) {
      const ULONG take = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
      if (!BCRYPT_SUCCESS(
              BCryptHashData(FHash, reinterpret_cast<PUCHAR>(const_cast<char*>(data)), take, 0)))
        throw std::runtime_error("digest update failed");
      data += take;
      size -= take;
    }
  }
  std::string Final() {
    std::string out(FLength, '\0');
    if (!BCRYPT_SUCCESS(BCryptFinishHash(FHash, reinterpret_cast<PUCHAR>(out.data()), FLength, 0)))
      throw std::runtime_error("digest finalisation failed");
    return out;
  }

 private:
  BCRYPT_HASH_HANDLE FHash = nullptr;
  ULONG FLength = 0;
};

std::string Digest(TAlg alg, const std::string& data) {
  THasher h(alg, false);
  h.Update(data.data(), data.size());
  return h.Final();
}

std::string Hmac(TAlg alg, const std::string& message, const std::string& key) {
  THasher h(alg, true, key);
  h.Update(message.data(), message.size());
  return h.Final();
}

// The password repeated end to end up to `length` bytes, fed to the digest in
// 64 KiB blocks that each hold a whole number of copies, so every block starts
// at the first byte of the password and the sequence stays continuous.
std::string LongHash(TAlg alg, const std::string& password, size_t length) {
  if (password.empty()) throw std::invalid_argument("empty password");
  constexpr size_t kBlock = 64 * 1024;
  const size_t n = password.size();
  const size_t copies = std::max<size_t>(1, kBlock / n);
  std::string block;
  block.reserve(copies * n);
  for (size_t i = 0; i < copies; ++i) block += password;

  THasher h(alg, false);
  size_t left = length;
  while (left > 0) {
    const size_t take = std::min(left, block.size());
    h.Update(block.data(), take);
    left -= take;
  }
  return h.Final();
}

}  // namespace

std::string MD5Digest(const std::string& data) {
  return Digest(TAlg::MD5, data);
}

std::string SHA1Digest(const std::string& data) {
  return Digest(TAlg::SHA1, data);
}

std::string HMAC_MD5(const std::string& message, const std::string& key) {
  return Hmac(TAlg::MD5, message, key);
}

std::string HMAC_SHA1(const std::string& message, const std::string& key) {
  return Hmac(TAlg::SHA1, message, key);
}

std::string MD5LongHash(const std::string& password, size_t length) {
  return LongHash(TAlg::MD5, password, length);
}

std::string SHA1LongHash(const std::string& password, size_t length) {
  return LongHash(TAlg::SHA1, password, length);
}

bool SameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at, whatever differs first.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kelvast
