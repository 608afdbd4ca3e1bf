// Unpredictable numbers from Windows CNG's system generator.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <stdexcept>

#include "net/random.h"

namespace kelvast {

uint64_t RandomNumber() {
  unsigned char bytes[8];
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("no random numbers");
  uint64_t n = 0;
  for (unsigned char b : bytes) n = (n << 8) | b;
  return n;
}

}  // namespace kelvast
