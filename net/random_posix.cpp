// Unpredictable numbers through libcrypto's generator.
#include "net/random.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace kelvast {

uint64_t RandomNumber() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random numbers");
  uint64_t n = 0;
  for (unsigned char b : bytes) n = (n << 8) | b;
  return n;
}

}  // namespace kelvast
