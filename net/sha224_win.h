// SHA-224 (FIPS 180-4) for Windows, whose CNG has no SHA-224: SHA-256's
// compression with SHA-224's initial value, cut to 28 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvast {

class TSha224 {
 public:
  TSha224();
  void Update(const char* data, size_t size);
  std::string Final();  // 28 bytes; the object is spent afterwards

 private:
  void Block(const unsigned char* block);

  uint32_t FState[8];
  unsigned char FBuffer[64];
  size_t FBuffered = 0;
  uint64_t FLength = 0;  // bytes hashed so far
};

}  // namespace kelvast
