// Symmetric ciphers for version-3 privacy: DES-CBC (RFC 3414), AES in 128-bit
// cipher feedback mode (RFC 3826) and 3DES-EDE-CBC (draft-reeder-snmpv3-usm-3desede).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvast {

enum class CipherKind : uint8_t { DES_CBC, AES128_CFB, AES192_CFB, AES256_CFB, DES_EDE3_CBC };

// Key length in bytes: 8, 16, 24, 32; 24 for 3DES (three DES keys).
size_t CipherKeySize(CipherKind kind);
// Length of the initialization vector: 8 for DES and 3DES, 16 for AES.
size_t CipherIvSize(CipherKind kind);
// The unit the input of DES-CBC and 3DES-CBC must be a whole number of (8); 1
// for AES-CFB.
size_t CipherUnit(CipherKind kind);

// False, with the reason in error, when this system's crypto library cannot run
// the cipher (DES-CBC needs OpenSSL 3's legacy provider, which is loaded the
// first time DES is asked for).
bool CipherAvailable(CipherKind kind, std::string& error);

// Encrypts or decrypts `in` with the key and IV (of the sizes above; no
// padding is added or removed). The result replaces out. False, with the reason
// in error, when the cipher is not available, a size does not fit, or the
// crypto library fails.
bool Encrypt(CipherKind kind, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out, std::string& error);
bool Decrypt(CipherKind kind, std::string_view key, std::string_view iv, std::string_view in,
             std::string& out, std::string& error);

}  // namespace kelvast
