// ApplyOctetHint and ApplyIntegerHint (DISPLAY-HINT clauses of RFC 2579) on
// arbitrary hints and values. The first input octet says how long the hint is
// (up to 63 octets); the hint follows, and the rest is the value: the octets of
// a string, and the same octets as a big-endian number. Besides ending (a hint
// that takes no octets once looped for ever), the text an octet hint gives
// grows at most with the data: four characters for each octet (three digits
// and a separator; a repeat count octet gives at most a terminator), and a
// number's text stays short (at most 99 decimal places, a sign and its digits).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "mib/mib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t hintSize = data[0] & 0x3F;
  if (size - 1 < hintSize) return 0;
  const std::string hint(reinterpret_cast<const char*>(data + 1), hintSize);
  const std::string value(reinterpret_cast<const char*>(data + 1 + hintSize), size - 1 - hintSize);

  std::string text;
  if (kelvast::mib::ApplyOctetHint(hint, value, text)) FUZZ_CHECK(text.size() <= 4 * value.size());

  uint64_t bits = 0;
  for (size_t i = 0; i < value.size() && i < 8; ++i)
    bits = (bits << 8) | static_cast<uint8_t>(value[i]);
  std::string number;
  if (kelvast::mib::ApplyIntegerHint(hint, static_cast<int64_t>(bits), number))
    FUZZ_CHECK(!number.empty() && number.size() <= 128);  // "d-99": a hundred digits
  return 0;
}
