// libcrypto, mapped when a digest or a cipher is first needed. A program that
// speaks only versions 1 and 2c never loads it: its load-time relocations (some
// 21,000, bound at load) were a third of a short command's start.
#pragma once

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <string>

namespace kelvast::libcrypto {

// The entry points the digests and ciphers use, found in the loaded library.
struct Calls {
  decltype(&::EVP_MD_fetch) MD_fetch;
  decltype(&::EVP_md5) md5;
  decltype(&::EVP_sha1) sha1;
  decltype(&::EVP_sha224) sha224;
  decltype(&::EVP_sha256) sha256;
  decltype(&::EVP_sha384) sha384;
  decltype(&::EVP_sha512) sha512;
  decltype(&::EVP_MD_CTX_new) MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) MD_CTX_free;
  decltype(&::EVP_DigestInit_ex) DigestInit_ex;
  decltype(&::EVP_DigestUpdate) DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) DigestFinal_ex;
  decltype(&::HMAC) Hmac;
  decltype(&::EVP_CIPHER_fetch) CIPHER_fetch;
  decltype(&::EVP_aes_128_cfb128) aes_128_cfb128;
  decltype(&::EVP_aes_192_cfb128) aes_192_cfb128;
  decltype(&::EVP_aes_256_cfb128) aes_256_cfb128;
  decltype(&::EVP_des_ede3_cbc) des_ede3_cbc;
  decltype(&::EVP_CIPHER_CTX_new) CIPHER_CTX_new;
  decltype(&::EVP_CIPHER_CTX_free) CIPHER_CTX_free;
  decltype(&::EVP_CIPHER_CTX_reset) CIPHER_CTX_reset;
  decltype(&::EVP_CIPHER_CTX_set_padding) CIPHER_CTX_set_padding;
  decltype(&::EVP_CipherInit_ex) CipherInit_ex;
  decltype(&::EVP_CipherUpdate) CipherUpdate;
  decltype(&::EVP_CipherFinal_ex) CipherFinal_ex;
  decltype(&::ERR_clear_error) ERR_clear_error;
  decltype(&::OSSL_LIB_CTX_new) LIB_CTX_new;
  decltype(&::OSSL_PROVIDER_load) PROVIDER_load;
};

// The calls, loading the library on first use; nullptr with the reason in
// error when it cannot be loaded or lacks one of them.
const Calls* Load(std::string& error);
// The same; throws std::runtime_error with the reason.
const Calls& Get();

}  // namespace kelvast::libcrypto
