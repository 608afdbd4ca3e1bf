// DES-CBC, 3DES-EDE-CBC and AES-CFB128 through libcrypto's EVP interface.
#include "net/cipher.h"

#include <climits>
#include <memory>

#include "net/libcrypto_posix.h"

namespace kelvast {

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { libcrypto::Get().CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// AES comes from the default provider; the method is fetched once (the static
// EVP_aes_*() descriptions would be looked up again on every use).
const EVP_CIPHER* AesMethod(const libcrypto::Calls& c, CipherKind kind) {
  static const EVP_CIPHER* const fetched[] = {
      c.CIPHER_fetch(nullptr, "AES-128-CFB", nullptr),
      c.CIPHER_fetch(nullptr, "AES-192-CFB", nullptr),
      c.CIPHER_fetch(nullptr, "AES-256-CFB", nullptr),
  };
  const EVP_CIPHER* m = fetched[static_cast<size_t>(kind) - 1];
  if (m != nullptr) return m;
  c.ERR_clear_error();
  switch (kind) {
    case CipherKind::AES128_CFB:
      return c.aes_128_cfb128();
    case CipherKind::AES192_CFB:
      return c.aes_192_cfb128();
    default:
      return c.aes_256_cfb128();
  }
}

// 3DES-EDE stays in OpenSSL 3's default provider; fetched once like AES.
const EVP_CIPHER* Des3Method(const libcrypto::Calls& c) {
  static const EVP_CIPHER* const fetched = c.CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
  if (fetched != nullptr) return fetched;
  c.ERR_clear_error();
  return c.des_ede3_cbc();
}

// DES. OpenSSL 3 keeps single DES in its legacy provider, which is not loaded
// by default. It is looked for once, on the first use of DES: first where the
// process's configuration may already offer it, then in a library context of
// our own into which the legacy provider is loaded, so that loading it changes
// nothing for the rest of the process.
struct DesLookup {
  const EVP_CIPHER* Method = nullptr;
  std::string Error;
};

const DesLookup& Des(const libcrypto::Calls& c) {
  static const DesLookup lookup = [&c] {
    DesLookup l;
    l.Method = c.CIPHER_fetch(nullptr, "DES-CBC", nullptr);
    if (l.Method == nullptr) {
      c.ERR_clear_error();
      OSSL_LIB_CTX* ctx = c.LIB_CTX_new();
      if (ctx != nullptr && c.PROVIDER_load(ctx, "legacy") != nullptr)
        l.Method = c.CIPHER_fetch(ctx, "DES-CBC", nullptr);
      c.ERR_clear_error();
      // The context stays for the life of the process: the method lives in it.
    }
    if (l.Method == nullptr)
      l.Error =
          "DES is not available: OpenSSL's legacy provider (ossl-modules/legacy.so) could not "
          "be loaded";
    return l;
  }();
  return lookup;
}

const EVP_CIPHER* Method(CipherKind kind, std::string& error) {
  const libcrypto::Calls* c = libcrypto::Load(error);
  if (c == nullptr) return nullptr;
  if (kind == CipherKind::DES_CBC) {
    const DesLookup& des = Des(*c);
    if (des.Method == nullptr) error = des.Error;
    return des.Method;
  }
  if (kind == CipherKind::DES_EDE3_CBC) return Des3Method(*c);
  return AesMethod(*c, kind);
}

bool Run(bool encrypt, CipherKind kind, std::string_view key, std::string_view iv,
         std::string_view in, std::string& out, std::string& error) {
  const EVP_CIPHER* cipher = Method(kind, error);
  if (cipher == nullptr) return false;
  if (key.size() != CipherKeySize(kind) || iv.size() != CipherIvSize(kind)) {
    error = "wrong key or IV length for the cipher";
    return false;
  }
  if (in.size() % CipherUnit(kind) != 0) {
    error = "the data is not a whole number of cipher blocks";
    return false;
  }
  if (in.size() > INT_MAX) {
    error = "the data is too long for the cipher";
    return false;
  }
  // One context per thread, reset for each use: making a new one costs an
  // allocation that a short message notices.
  const libcrypto::Calls& c = libcrypto::Get();  // loaded by Method above
  thread_local CipherCtx ctx(c.CIPHER_CTX_new());
  if (!ctx) {
    error = "the crypto library has no memory for a cipher";
    return false;
  }
  out.resize(in.size());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, tail = 0;
  const bool ok =
      c.CipherInit_ex(ctx.get(), cipher, nullptr,
                      reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) == 1 &&
      c.CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
      c.CipherUpdate(ctx.get(), dst, &n, reinterpret_cast<const unsigned char*>(in.data()),
                     static_cast<int>(in.size())) == 1 &&
      c.CipherFinal_ex(ctx.get(), dst + n, &tail) == 1 &&
      static_cast<size_t>(n) + static_cast<size_t>(tail) == in.size();
  c.CIPHER_CTX_reset(ctx.get());
  if (!ok) {
    c.ERR_clear_error();
    out.clear();
    error = "the crypto library failed to run the cipher";
  }
  return ok;
}

}  // namespace

bool CipherAvailable(CipherKind kind, std::string& error) {
  return Method(kind, error) != nullptr;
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
