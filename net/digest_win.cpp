// Digests and HMACs on Windows CNG (bcrypt); SHA-224, which CNG lacks, from
// net/sha224_win.h with HMAC built on it as RFC 2104 describes.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "net/digest.h"
#include "net/sha224_win.h"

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

const wchar_t* AlgorithmName(DigestKind kind) {
  switch (kind) {
    case DigestKind::MD5:
      return BCRYPT_MD5_ALGORITHM;
    case DigestKind::SHA1:
      return BCRYPT_SHA1_ALGORITHM;
    case DigestKind::SHA256:
      return BCRYPT_SHA256_ALGORITHM;
    case DigestKind::SHA384:
      return BCRYPT_SHA384_ALGORITHM;
    case DigestKind::SHA512:
      return BCRYPT_SHA512_ALGORITHM;
    case DigestKind::SHA224:
      break;
  }
  throw std::invalid_argument("no CNG algorithm for this digest");
}

BCRYPT_ALG_HANDLE Provider(DigestKind kind, bool hmac) {
  // One provider per digest and use, opened the first time it is asked for.
  static std::unique_ptr<TProvider> providers[6][2];
  static std::once_flag opened[6][2];
  const auto i = static_cast<size_t>(kind);
  const size_t j = hmac ? 1 : 0;
  std::call_once(opened[i][j], [&] {
    providers[i][j] =
        std::make_unique<TProvider>(AlgorithmName(kind), hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
  });
  if (!providers[i][j]) throw std::runtime_error("digest algorithm not available");
  return providers[i][j]->Handle();
}

// A digest run: create (with the key for an HMAC), any number of updates, final.
class THasher {
 public:
  THasher(DigestKind kind, bool hmac, std::string_view key = {}) : FKind(kind) {
    if (kind == DigestKind::SHA224) {
      FSha224 = std::make_unique<TSha224>();
      return;
    }
    auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    if (!BCRYPT_SUCCESS(BCryptCreateHash(Provider(kind, hmac), &FHash, nullptr, 0,
                                         hmac ? secret : nullptr,
                                         hmac ? static_cast<ULONG>(key.size()) : 0, 0)))
      throw std::runtime_error("digest initialisation failed");
  }
  ~THasher() {
    if (FHash != nullptr) BCryptDestroyHash(FHash);
  }
  THasher(const THasher&) = delete;
  THasher& operator=(const THasher&) = delete;

  void Update(const char* data, size_t size) {
    if (FSha224) {
      FSha224->Update(data, size);
      return;
    }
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
    if (FSha224) return FSha224->Final();
    std::string out(DigestSize(FKind), '\0');
    if (!BCRYPT_SUCCESS(BCryptFinishHash(FHash, reinterpret_cast<PUCHAR>(out.data()),
                                         static_cast<ULONG>(out.size()), 0)))
      throw std::runtime_error("digest finalisation failed");
    return out;
  }

 private:
  DigestKind FKind;
  BCRYPT_HASH_HANDLE FHash = nullptr;
  std::unique_ptr<TSha224> FSha224;
};

// HMAC (RFC 2104) over SHA-224, whose block is 64 bytes.
std::string HmacSha224(std::string_view message, std::string_view key) {
  constexpr size_t kBlock = 64;
  std::string k(key);
  if (k.size() > kBlock) k = Digest(DigestKind::SHA224, k);
  k.resize(kBlock, '\0');
  std::string inner(kBlock, '\0'), outer(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5c);
  }
  TSha224 in;
  in.Update(inner.data(), inner.size());
  in.Update(message.data(), message.size());
  const std::string innerDigest = in.Final();
  TSha224 out;
  out.Update(outer.data(), outer.size());
  out.Update(innerDigest.data(), innerDigest.size());
  WipeSecret(k);
  WipeSecret(inner);
  WipeSecret(outer);
  return out.Final();
}

}  // namespace

std::string Digest(DigestKind kind, std::string_view data) {
  THasher h(kind, false);
  h.Update(data.data(), data.size());
  return h.Final();
}

std::string Hmac(DigestKind kind, std::string_view message, std::string_view key) {
  if (kind == DigestKind::SHA224) return HmacSha224(message, key);
  // CNG takes the key length as ULONG; a longer key is first reduced to its
  // digest, as RFC 2104 does with every key longer than the hash's block.
  std::string reduced;
  if (key.size() > 0xFFFFFFFFu) {
    reduced = Digest(kind, key);
    key = reduced;
  }
  THasher h(kind, true, key);
  h.Update(message.data(), message.size());
  return h.Final();
}

// The password repeated end to end up to `length` bytes, fed to the digest in
// 64 KiB blocks that each hold a whole number of copies, so every block starts
// at the first byte of the password and the sequence stays continuous. The
// block holds the password and is wiped afterwards.
std::string LongHash(DigestKind kind, const std::string& password, size_t length) {
  if (password.empty()) throw std::invalid_argument("empty password");
  constexpr size_t kBlock = 64 * 1024;
  const size_t n = password.size();
  const size_t copies = std::max<size_t>(1, kBlock / n);
  std::string block;
  block.reserve(copies * n);
  for (size_t i = 0; i < copies; ++i) block += password;

  THasher h(kind, false);
  size_t left = length;
  while (left > 0) {
    const size_t take = std::min(left, block.size());
    h.Update(block.data(), take);
    left -= take;
  }
  WipeSecret(block);
  return h.Final();
}

void WipeSecret(std::string& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size());
  secret.clear();
}

}  // namespace kelvast
