// Digests and HMACs through libcrypto, for version-3 key derivation and authentication.
#pragma once

#include <cstddef>
#include <string>

namespace kelvast {

std::string MD5Digest(const std::string& data);
std::string SHA1Digest(const std::string& data);
std::string HMAC_MD5(const std::string& message, const std::string& key);
std::string HMAC_SHA1(const std::string& message, const std::string& key);
// Digest of the first `length` bytes of the password repeated end to end. The
// password must not be empty.
std::string MD5LongHash(const std::string& password, size_t length);
std::string SHA1LongHash(const std::string& password, size_t length);
// Constant-time comparison of two byte strings of equal length.
bool SameBytes(const std::string& a, const std::string& b);

}  // namespace kelvast
