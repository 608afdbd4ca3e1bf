// Digests and HMACs through libcrypto's EVP interface.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "net/digest.h"

namespace kelvast {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// A digest run: init, any number of updates, final. A libcrypto failure here
// means the library itself is broken (out of memory, algorithm missing), which
// no caller can mend, so it is raised rather than turned into a wrong digest.
class Hasher {
 public:
  explicit Hasher(const EVP_MD* md) : FCtx(EVP_MD_CTX_new()) {
    if (!FCtx || EVP_DigestInit_ex(FCtx.get(), md, nullptr) != 1)
      throw std::runtime_error("digest initialisation failed");
  }
  void Update(const char* data, size_t size) {
    if (size != 0 && EVP_DigestUpdate(FCtx.get(), data, size) != 1)
      throw std::runtime_error("digest update failed");
  }
  std::string Final() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    if (EVP_DigestFinal_ex(FCtx.get(), out, &outLen) != 1)
      throw std::runtime_error("digest finalisation failed");
    return std::string(reinterpret_cast<const char*>(out), outLen);
  }

 private:
  MdCtx FCtx;
};

std::string Digest(const EVP_MD* md, const std::string& data) {
  Hasher h(md);
  h.Update(data.data(), data.size());
  return h.Final();
}

std::string Hmac(const EVP_MD* md, const std::string& message, const std::string& key) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  // HMAC() takes the key length as int; keys here are short (at most 64 bytes in
  // practice), and a longer one is first reduced to its digest as RFC 2104 says.
  std::string k = key;
  if (k.size() > 64) k = Digest(md, k);
  const unsigned char* res =
      HMAC(md, k.data(), static_cast<int>(k.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &outLen);
  if (res == nullptr) throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<const char*>(out), outLen);
}

// The password repeated end to end up to `length` bytes, fed to the digest in
// large blocks: a 64 KiB buffer is filled with whole copies of the password
// once, and every update hands over a whole buffer (the last one is cut to what
// is left). The buffer holds a whole number of copies, so each block starts at
// the first byte of the password and the sequence stays continuous.
std::string LongHash(const EVP_MD* md, const std::string& password, size_t length) {
  if (password.empty()) throw std::invalid_argument("empty password");
  constexpr size_t kBlock = 64 * 1024;
  const size_t n = password.size();
  size_t copies = std::max<size_t>(1, kBlock / n);
  std::string block;
  block.reserve(copies * n);
  for (size_t i = 0; i < copies; ++i) block += password;

  Hasher h(md);
  size_t left = length;
  while (left > 0) {
    size_t take = std::min(left, block.size());
    h.Update(block.data(), take);
    left -= take;
  }
  return h.Final();
}

}  // namespace

std::string MD5Digest(const std::string& data) {
  return Digest(EVP_md5(), data);
}

std::string SHA1Digest(const std::string& data) {
  return Digest(EVP_sha1(), data);
}

std::string HMAC_MD5(const std::string& message, const std::string& key) {
  return Hmac(EVP_md5(), message, key);
}

std::string HMAC_SHA1(const std::string& message, const std::string& key) {
  return Hmac(EVP_sha1(), message, key);
}

std::string MD5LongHash(const std::string& password, size_t length) {
  return LongHash(EVP_md5(), password, length);
}

std::string SHA1LongHash(const std::string& password, size_t length) {
  return LongHash(EVP_sha1(), password, length);
}

bool SameBytes(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace kelvast
