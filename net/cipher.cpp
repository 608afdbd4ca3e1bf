// What the ciphers of both platforms share: key, IV and unit sizes.
#include "net/cipher.h"

namespace kelvast {

size_t CipherKeySize(CipherKind kind) {
  switch (kind) {
    case CipherKind::DES_CBC:
      return 8;
    case CipherKind::AES128_CFB:
      return 16;
    case CipherKind::AES192_CFB:
    case CipherKind::DES_EDE3_CBC:
      return 24;
    case CipherKind::AES256_CFB:
      return 32;
  }
  return 0;
}

size_t CipherIvSize(CipherKind kind) {
  return kind == CipherKind::DES_CBC || kind == CipherKind::DES_EDE3_CBC ? 8 : 16;
}

size_t CipherUnit(CipherKind kind) {
  return CipherIvSize(kind) == 8 ? 8 : 1;
}

}  // namespace kelvast
