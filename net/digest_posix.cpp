// Digests and HMACs through libcrypto's EVP interface.
#include "net/digest.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "net/libcrypto_posix.h"

namespace kelvast {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { libcrypto::Get().MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The algorithm of a kind. libcrypto's EVP_md5() and friends are static
// descriptions that are looked up in the provider on every use; a method
// fetched once saves that lookup, which counts for short messages. When the
// fetch fails (an OpenSSL without providers) the static description serves.
const EVP_MD* Method(DigestKind kind) {
  const libcrypto::Calls& c = libcrypto::Get();
  static const EVP_MD* const fetched[] = {
      c.MD_fetch(nullptr, "MD5", nullptr),    c.MD_fetch(nullptr, "SHA1", nullptr),
      c.MD_fetch(nullptr, "SHA224", nullptr), c.MD_fetch(nullptr, "SHA256", nullptr),
      c.MD_fetch(nullptr, "SHA384", nullptr), c.MD_fetch(nullptr, "SHA512", nullptr),
  };
  const size_t i = static_cast<size_t>(kind);
  if (i < std::size(fetched) && fetched[i] != nullptr) return fetched[i];
  switch (kind) {
    case DigestKind::MD5:
      return c.md5();
    case DigestKind::SHA1:
      return c.sha1();
    case DigestKind::SHA224:
      return c.sha224();
    case DigestKind::SHA256:
      return c.sha256();
    case DigestKind::SHA384:
      return c.sha384();
    case DigestKind::SHA512:
      return c.sha512();
  }
  throw std::invalid_argument("unknown digest");
}

// A digest run: init, any number of updates, final. A libcrypto failure here
// means the library itself is broken (out of memory, algorithm missing), which
// no caller can mend, so it is raised rather than turned into a wrong digest.
class Hasher {
 public:
  explicit Hasher(const EVP_MD* md) : C(libcrypto::Get()), FCtx(C.MD_CTX_new()) {
    if (!FCtx || C.DigestInit_ex(FCtx.get(), md, nullptr) != 1)
      throw std::runtime_error("digest initialisation failed");
  }
  void Update(const char* data, size_t size) {
    if (size != 0 && C.DigestUpdate(FCtx.get(), data, size) != 1)
      throw std::runtime_error("digest update failed");
  }
  std::string Final() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    if (C.DigestFinal_ex(FCtx.get(), out, &outLen) != 1)
      throw std::runtime_error("digest finalisation failed");
    return std::string(reinterpret_cast<const char*>(out), outLen);
  }

 private:
  const libcrypto::Calls& C;
  MdCtx FCtx;
};

}  // namespace

std::string Digest(DigestKind kind, std::string_view data) {
  Hasher h(Method(kind));
  h.Update(data.data(), data.size());
  return h.Final();
}

std::string Hmac(DigestKind kind, std::string_view message, std::string_view key) {
  const EVP_MD* md = Method(kind);
  // HMAC() takes the key length as int; a longer key is first reduced to its
  // digest, as RFC 2104 does with every key longer than the hash's block.
  std::string reduced;
  if (key.size() > INT_MAX) {
    reduced = Digest(kind, key);
    key = reduced;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLen = 0;
  const unsigned char* res = libcrypto::Get().Hmac(
      md, key.data(), static_cast<int>(key.size()),
      reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &outLen);
  if (res == nullptr) throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<const char*>(out), outLen);
}

// The password repeated end to end up to `length` bytes, fed to the digest in
// large blocks. A buffer holds the password stream for 64 KiB plus one more
// copy; each update hands over 64 KiB (a whole number of every digest's block,
// so libcrypto never carries a partial block from one update to the next)
// starting at the offset where the stream stands in the password, and the last
// update is cut to what is left. The buffer holds the password and is wiped
// afterwards.
std::string LongHash(DigestKind kind, const std::string& password, size_t length) {
  if (password.empty()) throw std::invalid_argument("empty password");
  constexpr size_t kBlock = 64 * 1024;
  const size_t n = password.size();
  std::string stream;
  stream.reserve(kBlock + n);
  while (stream.size() < kBlock + n) stream += password;

  Hasher h(Method(kind));
  size_t done = 0;
  while (done < length) {
    const size_t take = std::min(length - done, kBlock);
    h.Update(stream.data() + done % n, take);
    done += take;
  }
  WipeSecret(stream);
  return h.Final();
}

void WipeSecret(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace kelvast
