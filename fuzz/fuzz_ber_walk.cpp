// Walks an arbitrary buffer item by item with BerReadItem, the way the message
// decoders do, and checks what the codec promises about positions: a call with
// fewer than two octets left reads nothing and leaves the position alone; every
// other call takes the tag octet as the value type and moves the position on by
// at least two octets, never backwards. The sanitizers catch any read outside
// the buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "snmp/asn1util.h"

using namespace kelvast;

namespace {

void Walk(const std::string& buffer, size_t start) {
  size_t pos = start;
  // Each successful read advances by at least two octets, so the walk ends
  // within size / 2 + 1 reads; the bound only turns a broken promise into a
  // failure instead of a hang.
  for (size_t step = 0; step <= buffer.size() / 2 + 1; ++step) {
    const size_t before = pos;
    int valueType = -1;
    const std::string text = BerReadItem(pos, buffer, valueType);
    if (before + 1 > buffer.size()) {
      FUZZ_CHECK(pos == before);
      FUZZ_CHECK(valueType == BerTag::Null);
      FUZZ_CHECK(text.empty());
      return;
    }
    FUZZ_CHECK(pos >= before + 2);
    FUZZ_CHECK(valueType == static_cast<uint8_t>(buffer[before - 1]));
    // The header alone, read again, must end where a constructed item's
    // position stops, and a content that fits must come back whole.
    size_t afterTag = before + 1;
    const uint32_t length = BerDecodeLength(afterTag, buffer);
    FUZZ_CHECK(afterTag > before + 1);
    const bool fits = static_cast<uint64_t>(afterTag) + length <= buffer.size() + 1ull;
    if (!fits) {
      FUZZ_CHECK(pos == afterTag);
      FUZZ_CHECK(text.empty());
    } else if (valueType & 0x20) {
      FUZZ_CHECK(pos == afterTag);
      FUZZ_CHECK(text == buffer.substr(afterTag - 1, length));
    } else {
      FUZZ_CHECK(pos == afterTag + length);
    }
  }
  FUZZ_CHECK(!"the walk did not end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string buffer(reinterpret_cast<const char*>(data), size);
  // From the start, as a decoder does, and from the second octet, so that the
  // walk also runs out of step with the items of a well-formed message.
  Walk(buffer, 1);
  Walk(buffer, 2);
  return 0;
}
