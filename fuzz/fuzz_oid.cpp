// BerToOid and OidToBer on arbitrary input. The input is taken both as the
// content octets of an OBJECT IDENTIFIER and as a dotted text. Besides never
// failing, the conversions must agree with each other:
// - content -> text -> content gives the content in its canonical form (each
//   sub-identifier reduced to 32 bits and written in as few octets as hold it);
// - text -> content is already canonical, so a second trip through the text
//   changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "snmp/asn1util.h"

using namespace kelvast;

namespace {

// The canonical encoding of a content, computed here on its own: sub-identifiers
// end at an octet with bit 0x80 clear (or at the end of the content, where the
// missing octet counts as 0), keep their low 32 bits, and are written in base
// 128 with as few octets as hold them.
std::string Canonical(const std::string& content) {
  std::string out;
  size_t i = 0;
  while (i < content.size()) {
    uint32_t value = 0;
    for (;;) {
      const uint8_t octet = i < content.size() ? static_cast<uint8_t>(content[i]) : 0;
      ++i;
      value = (value << 7) + (octet & 0x7F);
      if (!(octet & 0x80)) break;
    }
    std::string digits(1, static_cast<char>(value & 0x7F));
    for (value >>= 7; value != 0; value >>= 7)
      digits.insert(digits.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    out += digits;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::string text = BerToOid(input);
  if (input.empty()) {
    FUZZ_CHECK(text.empty());
  } else {
    FUZZ_CHECK(OidToBer(text) == Canonical(input));
  }

  const std::string octets = OidToBer(input);
  FUZZ_CHECK(!octets.empty());
  FUZZ_CHECK(Canonical(octets) == octets);
  FUZZ_CHECK(OidToBer(BerToOid(octets)) == octets);
  return 0;
}
