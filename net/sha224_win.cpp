/*
 * Hashes a message that arrives in pieces of any size. The constructor sets the eight words of
 * FState; Update cuts the input into 64-byte blocks for Block, which folds one block at a time
 * into FState. Bytes short of a block wait in FBuffer for the next call. Final pads through Update
 * and so changes the state: one object serves one message.
 */
#include "net/sha224_win.h"

#include <algorithm>
#include <cstring>

namespace kelvast {

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t Rotr(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

}  // namespace

TSha224::TSha224()
    : FState{0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
             0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4},
      FBuffer{} {}

void TSha224::Block(const unsigned char* p) {
  uint32_t w[64];
  // Words are read big-endian whatever the machine: bytes 61 62 63 80 give 0x61626380.
  for (int i = 0; i < 16; ++i)
    w[i] = static_cast<uint32_t>(p[4 * i]) << 24 | static_cast<uint32_t>(p[4 * i + 1]) << 16 |
           static_cast<uint32_t>(p[4 * i + 2]) << 8 | static_cast<uint32_t>(p[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
  uint32_t e = FState[4], f = FState[5], g = FState[6], h = FState[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    const uint32_t ch = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + ch + K[i] + w[i];
    const uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the old state, not replacing it, chains this block to the ones before.
  FState[0] += a;
  FState[1] += b;
  FState[2] += c;
  FState[3] += d;
  FState[4] += e;
  FState[5] += f;
  FState[6] += g;
  FState[7] += h;
}

void TSha224::Update(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  FLength += size;
  // With 60 bytes waiting and 10 arriving, 4 fill the buffer, it is hashed, and the other 6 end up
  // at its start.
  if (FBuffered != 0) {
    const size_t take = std::min(size, sizeof FBuffer - FBuffered);
    std::memcpy(FBuffer + FBuffered, p, take);
    FBuffered += take;
    p += take;
    size -= take;
    if (FBuffered < sizeof FBuffer) return;
    Block(FBuffer);
    FBuffered = 0;
  }
  for (; size >= 64; p += 64, size -= 64) Block(p);
  if (size != 0) std::memcpy(FBuffer, p, size);
  FBuffered = size;
}

std::string TSha224::Final() {
  // Taken before the padding goes through Update, which adds the padding's size to FLength.
  const uint64_t bits = FLength * 8;
  unsigned char pad[72] = {0x80};
  // The padding ends 8 bytes short of a block: 3 bytes waiting take 53, while 56 take 64 and run
  // into a second block. That longest case, with the 8 bytes of length, fills pad's 72.
  const size_t padLength = (FBuffered < 56 ? 56 : 120) - FBuffered;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  Update(reinterpret_cast<const char*>(pad), padLength + 8);
  std::string out(28, '\0');
  // The eighth word is left out.
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 4; ++j)
      out[static_cast<size_t>(4 * i + j)] = static_cast<char>(FState[i] >> (24 - 8 * j));
  return out;
}

}  // namespace kelvast
