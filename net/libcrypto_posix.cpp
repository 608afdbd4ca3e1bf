#include "net/libcrypto_posix.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <stdexcept>

namespace kelvast::libcrypto {

namespace {

#define KELVAST_TEXT(x) #x
#define KELVAST_SONAME(v) "libcrypto.so." KELVAST_TEXT(v)
// The name of the library of the version built against, as the loader knows it.
constexpr const char* kName = KELVAST_SONAME(OPENSSL_SHLIB_VERSION);

struct Loaded {
  Calls CallTable{};
  std::string Error;
};

// The entry point name into call; the first one missing is named in error.
template <typename F>
void Find(void* library, const char* name, F& call, std::string& error) {
  call = reinterpret_cast<F>(dlsym(library, name));
  if (call == nullptr && error.empty()) error = std::string(kName) + " has no " + name;
}

Loaded LoadOnce() {
  Loaded l;
  // Kept for the life of the process: the methods fetched from it live there.
  void* library = dlopen(kName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    l.Error = std::string("cannot load ") + kName + " (needed for SNMPv3 digests and ciphers)" +
              (reason != nullptr ? std::string(": ") + reason : std::string());
    return l;
  }
  Calls& c = l.CallTable;
  std::string& e = l.Error;
  Find(library, "EVP_MD_fetch", c.MD_fetch, e);
  Find(library, "EVP_md5", c.md5, e);
  Find(library, "EVP_sha1", c.sha1, e);
  Find(library, "EVP_sha224", c.sha224, e);
  Find(library, "EVP_sha256", c.sha256, e);
  Find(library, "EVP_sha384", c.sha384, e);
  Find(library, "EVP_sha512", c.sha512, e);
  Find(library, "EVP_MD_CTX_new", c.MD_CTX_new, e);
  Find(library, "EVP_MD_CTX_free", c.MD_CTX_free, e);
  Find(library, "EVP_DigestInit_ex", c.DigestInit_ex, e);
  Find(library, "EVP_DigestUpdate", c.DigestUpdate, e);
  Find(library, "EVP_DigestFinal_ex", c.DigestFinal_ex, e);
  Find(library, "HMAC", c.Hmac, e);
  Find(library, "EVP_CIPHER_fetch", c.CIPHER_fetch, e);
  Find(library, "EVP_aes_128_cfb128", c.aes_128_cfb128, e);
  Find(library, "EVP_aes_192_cfb128", c.aes_192_cfb128, e);
  Find(library, "EVP_aes_256_cfb128", c.aes_256_cfb128, e);
  Find(library, "EVP_des_ede3_cbc", c.des_ede3_cbc, e);
  Find(library, "EVP_CIPHER_CTX_new", c.CIPHER_CTX_new, e);
  Find(library, "EVP_CIPHER_CTX_free", c.CIPHER_CTX_free, e);
  Find(library, "EVP_CIPHER_CTX_reset", c.CIPHER_CTX_reset, e);
  Find(library, "EVP_CIPHER_CTX_set_padding", c.CIPHER_CTX_set_padding, e);
  Find(library, "EVP_CipherInit_ex", c.CipherInit_ex, e);
  Find(library, "EVP_CipherUpdate", c.CipherUpdate, e);
  Find(library, "EVP_CipherFinal_ex", c.CipherFinal_ex, e);
  Find(library, "ERR_clear_error", c.ERR_clear_error, e);
  Find(library, "OSSL_LIB_CTX_new", c.LIB_CTX_new, e);
  Find(library, "OSSL_PROVIDER_load", c.PROVIDER_load, e);
  return l;
}

}  // namespace

const Calls* Load(std::string& error) {
  // Never destroyed: a thread's cipher context is freed through it at exit,
  // possibly after the static objects are gone.
  static const Loaded* const loaded = new Loaded(LoadOnce());
  if (!loaded->Error.empty()) {
    error = loaded->Error;
    return nullptr;
  }
  return &loaded->CallTable;
}

const Calls& Get() {
  std::string error;
  const Calls* calls = Load(error);
  if (calls == nullptr) throw std::runtime_error(error);
  return *calls;
}

}  // namespace kelvast::libcrypto
