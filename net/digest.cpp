// What the digests of both platforms share: sizes, the named shorthands and the
// comparison of digests.
#include "net/digest.h"

namespace kelvast {

// Gives each digest kind its output length and passes the MD5 and SHA-1 shorthands on to the
// platform's Digest, Hmac and LongHash, whose exceptions reach the caller unchanged.
size_t DigestSize(DigestKind kind) {
  switch (kind) {
    case DigestKind::MD5:
      return 16;
    case DigestKind::SHA1:
      return 20;
    case DigestKind::SHA224:
      return 28;
    case DigestKind::SHA256:
      return 32;
    case DigestKind::SHA384:
      return 48;
    case DigestKind::SHA512:
      return 64;
  }
  return 0;
}

std::string MD5Digest(const std::string& data) {
  return Digest(DigestKind::MD5, data);
}

std::string SHA1Digest(const std::string& data) {
  return Digest(DigestKind::SHA1, data);
}

std::string HMAC_MD5(const std::string& message, const std::string& key) {
  return Hmac(DigestKind::MD5, message, key);
}

std::string HMAC_SHA1(const std::string& message, const std::string& key) {
  return Hmac(DigestKind::SHA1, message, key);
}

// An empty password makes LongHash throw std::invalid_argument, since no repetition of it could
// fill length bytes.
std::string MD5LongHash(const std::string& password, size_t length) {
  return LongHash(DigestKind::MD5, password, length);
}

std::string SHA1LongHash(const std::string& password, size_t length) {
  return LongHash(DigestKind::SHA1, password, length);
}

bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at, whatever differs first.
  unsigned char diff = 0;
  // XOR gives zero only for equal bytes, and OR keeps each bit that ever differed: 0x41 against
  // 0x43 leaves 0x02 in diff for good.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace kelvast
