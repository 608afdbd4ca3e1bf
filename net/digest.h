// Digests and HMACs, for version-3 key derivation and authentication.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvast {

// The hash functions of the authentication protocols (RFC 3414, RFC 7860).
enum class DigestKind : uint8_t { MD5, SHA1, SHA224, SHA256, SHA384, SHA512 };

// Length of a digest in bytes: 16, 20, 28, 32, 48, 64.
size_t DigestSize(DigestKind kind);
std::string Digest(DigestKind kind, std::string_view data);
// HMAC (RFC 2104) with the given hash; a key of any length.
std::string Hmac(DigestKind kind, std::string_view message, std::string_view key);
// Digest of the first `length` bytes of the password repeated end to end. The
// password must not be empty.
std::string LongHash(DigestKind kind, const std::string& password, size_t length);

std::string MD5Digest(const std::string& data);
std::string SHA1Digest(const std::string& data);
std::string HMAC_MD5(const std::string& message, const std::string& key);
std::string HMAC_SHA1(const std::string& message, const std::string& key);
std::string MD5LongHash(const std::string& password, size_t length);
std::string SHA1LongHash(const std::string& password, size_t length);

// Constant-time comparison of two byte strings of equal length.
bool SameBytes(std::string_view a, std::string_view b);
// Overwrites a secret's bytes (in a way the compiler does not drop) and empties it.
void WipeSecret(std::string& secret);

}  // namespace kelvast
