// What decoding a datagram costs in memory: whatever the nesting of its items,
// ParsePacket on a datagram of up to 65,507 bytes (the most UDP carries) holds
// and allocates memory in proportion to its size, a few megabytes at most.
//
// This binary counts every allocation made through operator new, so that the
// peak of the bytes in use during a decoding can be measured.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "deep_messages.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace {

std::atomic<size_t> gInUse{0};
std::atomic<size_t> gPeak{0};

void Count(void* p) {
  const size_t now = gInUse += malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  gInUse -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

using namespace kelvast;

namespace {

constexpr size_t kLargestDatagram = 65507;
// What a decoding may use at most: the datagram's bytes a few times over.
constexpr size_t kBudget = 4u << 20;

std::string Int(int32_t v) {
  return BerObject(BerEncodeInteger(v), BerTag::Integer);
}

// A version-2c GetResponse around a binding list given as its content.
std::string Response(const std::string& list) {
  const std::string pdu =
      BerObject(Int(1) + Int(0) + Int(0) + BerObject(list, BerTag::Sequence), PduType::GetResponse);
  return BerObject(Int(SnmpVersion::V2c) + BerObject("meadow", BerTag::OctetString) + pdu,
                   BerTag::Sequence);
}

// The largest message of some kind: grows n until the message would not fit.
template <typename Make>
std::string Largest(Make make) {
  size_t n = 1;
  while (make(n * 2).size() <= kLargestDatagram) n *= 2;
  for (size_t step = n / 2; step > 0; step /= 2)
    if (make(n + step).size() <= kLargestDatagram) n += step;
  return make(n);
}

std::string Repeated(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t k = 0; k < n; ++k) out += piece;
  return out;
}

struct Shape {
  const char* name;
  std::string message;
};

// Peak bytes in use while a fresh record decodes the message, beyond what was
// in use before; the record stays alive until the end, so what it holds counts.
size_t PeakOfDecoding(const std::string& message, int32_t& bindings) {
  const size_t before = gInUse.load();
  gPeak = before;
  {
    TSNMPRec rec;
    EXPECT_TRUE(rec.ParsePacket(message));
    bindings = rec.VariableCount();
  }
  return gPeak.load() - before;
}

TEST(DecodeCost, AnyNestingStaysWithinAFewMegabytes) {
  const Shape shapes[] = {
      // The reply of the report: one binding whose value is 15,000 nested
      // SEQUENCEs (59,875 bytes).
      {"value nested 15000 deep", NestedValueReply(15000)},
      {"value nested as deep as fits", Largest([](size_t n) { return NestedValueReply(n); })},
      // The binding list itself a nest of SEQUENCEs, so that every binding's
      // header, name and value are SEQUENCEs too.
      {"list nested as deep as fits",
       Largest([](size_t n) { return Response(NestedSequences(n)); })},
      // Each binding a SEQUENCE holding a name and a nested value.
      {"many bindings with nested values", Largest([](size_t n) {
         const std::string binding = BerObject(
             BerObject(OidToBer("1.3.6.1.2.1.1.1.0"), BerTag::ObjectId) + NestedSequences(40),
             BerTag::Sequence);
         return Response(Repeated(binding, n));
       })},
      // The most bindings a datagram holds: empty name, NULL value.
      {"smallest bindings", Largest([](size_t n) {
         return Response(Repeated(std::string("\x30\x04\x06\x00\x05\x00", 6), n));
       })},
      // Names whose text is longest for their octets (".127" for each).
      {"longest name texts", Largest([](size_t n) {
         return Response(BerObject(BerObject(std::string(n, '\x7F'), BerTag::ObjectId) + "\x05\x00",
                                   BerTag::Sequence));
       })},
      // Version 3, the nested value in the scoped PDU.
      {"version 3 nested value", Largest([](size_t n) {
         TSNMPRec r;
         r.Version = SnmpVersion::V3;
         r.PDUType = PduType::GetResponse;
         r.AuthEngineID = "engine";
         r.UserName = "user";
         r.AddVariable("1.3.6.1.2.1.1.1.0", NestedSequences(n), BerTag::Sequence);
         return r.BuildPacket();
       })},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_LE(s.message.size(), kLargestDatagram);
    int32_t bindings = 0;
    const size_t peak = PeakOfDecoding(s.message, bindings);
    EXPECT_LE(peak, kBudget) << s.message.size() << " bytes, " << bindings << " bindings";
    std::cout << "[ decoding ] " << s.name << ": " << s.message.size() << " bytes, " << bindings
              << " bindings, peak " << peak << " bytes\n";
  }
}

// A constructed item where a name or a value belongs is one item: its text is
// its content, and the next binding follows it.
TEST(DecodeCost, NestedValueIsOneBinding) {
  const std::string nest = NestedSequences(14999);
  TSNMPRec rec;
  ASSERT_TRUE(rec.ParsePacket(NestedValueReply(15000)));
  ASSERT_EQ(rec.VariableCount(), 1);
  EXPECT_EQ(rec.Variable(0).OidText, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(rec.Variable(0).ValueTag, BerTag::Sequence);
  EXPECT_EQ(rec.Variable(0).ValueText, nest);

  // Three bindings: a nested value, a nested name, then a plain one.
  const std::string list =
      BerObject(BerObject(OidToBer("1.3.6.1"), BerTag::ObjectId) + NestedSequences(3),
                BerTag::Sequence) +
      BerObject(NestedSequences(2, BerObject("x", BerTag::OctetString)) + "\x02\x01\x07",
                BerTag::Sequence) +
      BerObject(BerObject(OidToBer("1.3.6.2"), BerTag::ObjectId) + "\x04\x01z", BerTag::Sequence);
  ASSERT_TRUE(rec.ParsePacket(Response(list)));
  ASSERT_EQ(rec.VariableCount(), 3);
  EXPECT_EQ(rec.Variable(0).ValueText, NestedSequences(2));
  EXPECT_EQ(rec.Variable(0).ValueTag, BerTag::Sequence);
  EXPECT_EQ(rec.Variable(1).OidText, NestedSequences(1, BerObject("x", BerTag::OctetString)));
  EXPECT_EQ(rec.Variable(1).ValueText, "7");
  EXPECT_EQ(rec.Variable(2).OidText, "1.3.6.2");
  EXPECT_EQ(rec.Variable(2).ValueText, "z");
}

}  // namespace
