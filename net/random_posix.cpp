// Unpredictable numbers from the kernel's generator (getrandom): the same
// source libcrypto seeds from, without setting up libcrypto's generator in a
// process that needs only a request-id.
#include "net/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>

namespace kelvast {

uint64_t RandomNumber() {
  unsigned char bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers");
    }
    got += static_cast<size_t>(n);
  }
  uint64_t n = 0;
  for (unsigned char b : bytes) n = (n << 8) | b;
  return n;
}

}  // namespace kelvast
