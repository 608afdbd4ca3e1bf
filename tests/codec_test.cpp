// BER codec: encoders, length and item readers, object identifiers, number texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "snmp/asn1util.h"
#include "tests/hex.h"

using namespace kelvast;

namespace {

// ---------------------------------------------------------------- number texts

TEST(ReadNumber, AcceptedAndRejectedForms) {
  // A rejected text reads as 0, so the plain "0" row cannot tell success from failure; the other
  // accepted rows do that. Leading spaces are skipped, but a tab, a trailing space or a sign
  // before a hex form is rejected. A decimal must fit the signed range, so 2147483648 gives 0,
  // while hex fills the 32 bits as they stand: $FFFFFFFF is -1, and $100000000, which needs a 33rd
  // bit, gives 0.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+6", 6},
      {"-7", -7},
      {"007", 7},
      {"   12", 12},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999", 0},
      {"$1F", 31},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0XfF", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$100000000", 0},
      {"-$10", 0},
      {"$", 0},
      {"0x", 0},
      {"", 0},
      {" ", 0},
      {"12 ", 0},
      {"1 2", 0},
      {"\t12", 0},
      {"6x", 0},
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"1.5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadNumber(c.text), c.value) << '"' << c.text << '"';
}

// The value of a counter, gauge or time: unsigned decimal over the whole 32-bit
// range, and the signed and hex forms as the same 32 bits.
TEST(ReadUnsigned, AcceptedAndRejectedForms) {
  // Decimals above the signed limit are accepted here, up to 4294967295. A negative text keeps its
  // two's complement bits, so -1 becomes 4294967295. Overflow and stray characters again give 0.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"  128", 128},
      {"2147483648", 2147483648u},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"99999999999", 0},
      {"-1", 4294967295u},
      {"-2147483648", 2147483648u},
      {"+7", 7},
      {"$FFFFFFFF", 4294967295u},
      {"0x80000000", 2147483648u},
      {"", 0},
      {"12 ", 0},
      {"abc", 0},
      {"4294967295x", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadUnsigned(c.text), c.value) << '"' << c.text << '"';
}

// ---------------------------------------------------------------- encoders

TEST(Encoders, LengthIntegerUnsignedTable) {
  // Up to 127 the length is a single octet. Above that the first octet is 80 hex plus the number
  // of octets that follow, high octet first: 200 gives 81 C8, and 65536 needs three, 83 01 00 00.
  struct LengthCase {
    uint64_t n;
    const char* hex;
  } lengths[] = {{0, "00"},
                 {127, "7F"},
                 {128, "81 80"},
                 {200, "81 C8"},
                 {255, "81 FF"},
                 {256, "82 01 00"},
                 {65535, "82 FF FF"},
                 {65536, "83 01 00 00"},
                 {16777216, "84 01 00 00 00"},
                 {4294967295u, "84 FF FF FF FF"}};
  for (const auto& c : lengths) EXPECT_EQ(Hex(BerEncodeLength(c.n)), c.hex) << c.n;

  // A non-negative value takes as few octets as it can, with a 00 in front when the top bit would
  // otherwise read as a sign: 127 is 7F but 128 is 00 80. The negative rows keep all four octets,
  // so -1 is FF FF FF FF and not a single FF.
  struct IntCase {
    int32_t v;
    const char* hex;
  } ints[] = {{0, "00"},
              {1, "01"},
              {127, "7F"},
              {128, "00 80"},
              {255, "00 FF"},
              {256, "01 00"},
              {32767, "7F FF"},
              {32768, "00 80 00"},
              {65535, "00 FF FF"},
              {INT32_MAX, "7F FF FF FF"},
              {-1, "FF FF FF FF"},
              {-128, "FF FF FF 80"},
              {-129, "FF FF FF 7F"},
              {INT32_MIN, "80 00 00 00"}};
  for (const auto& c : ints) EXPECT_EQ(Hex(BerEncodeInteger(c.v)), c.hex) << c.v;

  // The content is still read as a signed number by BER rules, so a set top bit needs a leading
  // 00. 40000 is 9C40 hex and becomes 00 9C 40, and from 0x80000000 upwards the content is five
  // octets long.
  struct UnsCase {
    uint32_t v;
    const char* hex;
  } uns[] = {{0, "00"},
             {127, "7F"},
             {128, "00 80"},
             {200, "00 C8"},
             {255, "00 FF"},
             {256, "01 00"},
             {32767, "7F FF"},
             {40000, "00 9C 40"},
             {65535, "00 FF FF"},
             {0x7FFFFFFFu, "7F FF FF FF"},
             {0x80000000u, "00 80 00 00 00"},
             {0x80000001u, "00 80 00 00 01"},
             {0xFFFFFFFFu, "00 FF FF FF FF"}};
  for (const auto& c : uns) EXPECT_EQ(Hex(BerEncodeUnsigned(c.v)), c.hex) << c.v;
}

TEST(Encoders, BerObject) {
  EXPECT_EQ(Hex(BerObject("", 5)), "05 00");
  EXPECT_EQ(Hex(BerObject(Bytes("2B 06 01"), 6)), "06 03 2B 06 01");
  // 200 octets are more than the short length form can hold, so the header grows to three octets,
  // 04 81 C8.
  const std::string content(200, 'z');
  EXPECT_EQ(BerObject(content, 4), Bytes("04 81 C8") + content);
  // Just the low eight bits of the tag are written: 0x130 comes out as 30.
  EXPECT_EQ(Hex(BerObject("", 0x130)), "30 00");
}

TEST(Encoders, SubIdentifier) {
  // Seven bits go into each octet, high group first, and the 80 bit marks that another octet
  // follows. 128 is 1 * 128 + 0, hence 81 00. A negative value is encoded as its unsigned 32 bits:
  // the top four bits land in the first octet, so -1 starts with 8F and INT32_MIN with 88.
  struct Case {
    int32_t v;
    const char* hex;
  } cases[] = {{0, "00"},
               {127, "7F"},
               {128, "81 00"},
               {16383, "FF 7F"},
               {16384, "81 80 00"},
               {INT32_MAX, "87 FF FF FF 7F"},
               {-1, "8F FF FF FF 7F"},
               {INT32_MIN, "88 80 80 80 00"}};
  for (const auto& c : cases) EXPECT_EQ(Hex(BerEncodeSubIdentifier(c.v)), c.hex) << c.v;
}

// ---------------------------------------------------------------- readers

TEST(BerDecodeLength, Table) {
  // Octets that are missing count as 00 but still move the position: FF declares 127 length
  // octets, so it ends at 1 + 1 + 127 = 129. With more than four length octets the high ones drop
  // out of the 32-bit result, which is why 85 01 00 00 00 05 gives 5.
  struct Case {
    const char* buffer;
    uint32_t length;
    size_t posAfter;
  } cases[] = {
      {"05", 5, 2},
      {"81 80", 128, 3},
      {"82 01 00", 256, 4},
      {"80", 0, 2},
      {"85 00 00 00 01 00", 256, 7},
      {"85 01 00 00 00 05", 5, 7},
      {"84 FF FF FF FF", 4294967295u, 6},
      {"82 01", 256, 4},  // one octet missing counts as 00
      {"FF", 0, 129},     // 127 declared octets, none there
      {"", 0, 2},         // nothing at all
  };
  for (const auto& c : cases) {
    // Positions count from 1, as in the other readers, and the call moves pos past the length
    // octets; it has to start afresh for each row.
    size_t pos = 1;
    EXPECT_EQ(BerDecodeLength(pos, Bytes(c.buffer)), c.length) << c.buffer;
    EXPECT_EQ(pos, c.posAfter) << c.buffer;
  }
}

TEST(BerReadItem, Table) {
  // Text is given as hex octets when raw ("#" prefix) and as characters otherwise.
  struct Case {
    // When the declared length runs past the end, the text is empty and the position stops right
    // after the header: 04 05 61 62 ends at 3. The row with length FF FF FF F9 guards the sum,
    // since 7 + 4294967289 is exactly 2^32 and would wrap to 0 in 32 bits.
    const char* buffer;
    // With fewer than two octets left from here there is no room for a header. The reader then
    // reports type 5 with an empty text and leaves the position alone, even for a start at 100 in
    // a three-octet buffer.
    size_t pos;
    const char* text;
    int type;
    // A simple item ends after its content, but a constructed one (30, A2) ends after its header,
    // so the next read enters its first child. 30 03 02 01 07 read from 1 stops at 3, and the read
    // from 3 gives "7".
    size_t posAfter;
  } cases[] = {
      {"02 01 05", 1, "5", 2, 4},
      {"02 01 FF", 1, "-1", 2, 4},
      {"02 02 00 FF", 1, "255", 2, 5},
      {"02 02 FF 7F", 1, "-129", 2, 5},
      {"02 04 80 00 00 00", 1, "-2147483648", 2, 7},
      {"02 05 00 FF FF FF FF", 1, "-1", 2, 8},
      {"02 00", 1, "0", 2, 3},
      {"01 01 FF", 1, "-1", 1, 4},
      {"0A 01 02", 1, "2", 10, 4},
      {"04 03 61 62 63", 1, "#61 62 63", 4, 6},
      {"05 00", 1, "", 5, 3},
      {"05 02 AA BB 02 01 01", 1, "", 5, 5},
      {"06 03 2B 06 01", 1, "1.3.6.1", 6, 6},
      {"06 00", 1, "", 6, 3},
      {"40 04 C0 A8 00 01", 1, "192.168.0.1", 64, 7},
      {"40 00", 1, "", 64, 3},
      {"41 04 FF FF FF FF", 1, "4294967295", 65, 7},
      {"42 05 00 80 00 00 00", 1, "2147483648", 66, 8},
      {"43 03 01 00 00", 1, "65536", 67, 6},
      {"44 02 01 02", 1, "#01 02", 68, 5},
      {"46 05 00 FF FF FF FF", 1, "#00 FF FF FF FF", 70, 8},
      {"82 00", 1, "", 130, 3},
      {"30 03 02 01 07", 1, "#02 01 07", 48, 3},
      {"30 03 02 01 07", 3, "7", 2, 6},
      {"30 82 00 03 02 01 07", 1, "#02 01 07", 48, 5},
      {"A2 00", 1, "", 162, 3},
      {"", 1, "", 5, 1},
      {"02 01 05", 3, "", 5, 3},
      {"02 01 05", 4, "", 5, 4},
      {"02 01 05", 100, "", 5, 100},
      {"02 01", 1, "", 2, 3},
      {"04 05 61 62", 1, "", 4, 3},
      {"04 82 01", 1, "", 4, 5},
      {"04 84 FF FF FF FF 00", 1, "", 4, 7},
      {"05 84 FF FF FF F9", 1, "", 5, 7},
      {"30 84 FF FF FF FF 00", 1, "", 48, 7},
  };
  for (const auto& c : cases) {
    size_t pos = c.pos;
    // No row expects -1, so a reader that failed to set the type would be caught.
    int type = -1;
    const std::string text = BerReadItem(pos, Bytes(c.buffer), type);
    // An empty expected text has the terminating zero as its first character and so takes the
    // plain branch.
    const std::string expected = c.text[0] == '#' ? Bytes(c.text + 1) : std::string(c.text);
    EXPECT_EQ(Hex(text), Hex(expected)) << c.buffer << " from " << c.pos;
    EXPECT_EQ(type, c.type) << c.buffer << " from " << c.pos;
    EXPECT_EQ(pos, c.posAfter) << c.buffer << " from " << c.pos;
  }
}

TEST(BerReadItem, WalkOverMessageAlwaysMovesForward) {
  // A real GetResponse walked item by item, descending into every SEQUENCE.
  const std::string msg = Bytes(
      "30 29 02 01 00 04 06 6D 65 61 64 6F 77 A2 1C 02 01 01 02 01 00 02 01 00 30 11 30 0F 06 08 "
      "2B 06 01 02 01 01 01 00 04 03 61 62 63");
  size_t pos = 1;
  std::vector<int> tags;
  // Because positions count from 1, the last octet is at msg.size() and the comparison must
  // include it.
  while (pos <= msg.size()) {
    const size_t before = pos;
    int type = 0;
    BerReadItem(pos, msg, type);
    // A header is at least a tag and a length octet. This has to be an ASSERT: if the position
    // stood still, the loop would never end.
    ASSERT_GE(pos, before + 2);
    tags.push_back(type);
  }
  // The order is depth first: the outer SEQUENCE, version and community, the A2 PDU with its three
  // integers, then the variable list, one binding, its name and its value.
  EXPECT_EQ(tags, (std::vector<int>{0x30, 2, 4, 0xA2, 2, 2, 2, 0x30, 0x30, 6, 4}));
}

// ---------------------------------------------------------------- object identifiers

TEST(ObjectIdentifier, TextToOctets) {
  // The first two arcs share one sub-identifier, 40 * first + second: 1.3 gives 43, or 2B, and
  // 2.100 gives 180, or 81 34. An arc that is empty or unreadable counts as 0, so "1..3" is 28 03
  // and "1 .3" is 03, but a dot at the very end adds no arc.
  struct Case {
    const char* text;
    const char* hex;
  } cases[] = {
      {"1.3.6.1.2.1.1.1.0", "2B 06 01 02 01 01 01 00"},
      {"1.3.6.1.4.1.311", "2B 06 01 04 01 82 37"},
      {"", "00"},
      {"1", "28"},
      {"1.3", "2B"},
      {"1.3.", "2B"},
      {".1.3", "01 03"},
      {"1..3", "28 03"},
      {"1.40", "50"},
      {"2.100.3", "81 34 03"},
      {"1.3.x", "2B 00"},
      {"1.3.6x", "2B 00"},
      {"1.3.99999999999", "2B 00"},
      {"1.3.+6", "2B 06"},
      {"1.3.$1F", "2B 1F"},
      {"1.3.0x10", "2B 10"},
      {" 1. 3", "2B"},
      {"1 .3", "03"},
      {"1.3.-1", "2B 8F FF FF FF 7F"},
      {"1.3.$FFFFFFFF", "2B 8F FF FF FF 7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(OidToBer(c.text)), c.hex) << '"' << c.text << '"';
}

TEST(ObjectIdentifier, OctetsToText) {
  // The first sub-identifier is divided by 40 to get two arcs, so 2B, or 43, gives 1.3. A cut-off
  // one is completed with 00: 86 alone is 6 * 128 = 768. Bits above the 32nd are lost, which turns
  // 90 80 80 80 00 into 0.
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"2B 06 01 02 01 01 01 00", "1.3.6.1.2.1.1.1.0"},
      {"", ""},
      {"00", "0.0"},
      {"28", "1.0"},
      {"50", "2.0"},
      {"7F", "3.7"},
      {"81 34 03", "4.20.3"},
      {"2B 80 01", "1.3.1"},
      {"2B 86", "1.3.768"},
      {"2B 8F FF FF FF 7F", "1.3.-1"},
      {"2B 90 80 80 80 00", "1.3.0"},
      {"80 80 80 80 80 80", "0.0"},  // only continuation octets: ends at the buffer's end
  };
  for (const auto& c : cases) EXPECT_EQ(BerToOid(Bytes(c.hex)), c.text) << c.hex;
}

TEST(ObjectIdentifier, TakeFirstArcAndDecodeSubIdentifier) {
  // The arc is cut from the caller's string together with its dot, so repeated calls walk through
  // the text. An empty text yields 0, the same as a real arc of 0; callers must check for
  // emptiness to tell them apart.
  std::string text = "1.3.6";
  EXPECT_EQ(TakeFirstArc(text), 1);
  EXPECT_EQ(text, "3.6");
  text = "42";
  EXPECT_EQ(TakeFirstArc(text), 42);
  EXPECT_EQ(text, "");
  EXPECT_EQ(TakeFirstArc(text), 0);

  const std::string content = Bytes("81 00 7F 8F");
  size_t pos = 1;
  EXPECT_EQ(BerDecodeSubIdentifier(pos, content), 128);
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(BerDecodeSubIdentifier(pos, content), 127);
  EXPECT_EQ(BerDecodeSubIdentifier(pos, content), 15 << 7);  // cut off: missing octet is 00
  // The missing octet was counted too, so pos is now one beyond the usual end position of 5. A
  // loop over sub-identifiers must test for pos being past the size, not for equality with one end
  // value.
  EXPECT_EQ(pos, 6u);
}

// ---------------------------------------------------------------- round trips

TEST(RoundTrip, SignedIntegersThroughInteger) {
  std::mt19937 rng(1234);
  // These are the values around which the encoded size or the sign octet changes; random numbers
  // would hardly ever hit them.
  std::vector<int32_t> values = {0, 1, -1, 127, 128, -128, -129, 255, 256, INT32_MAX, INT32_MIN};
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<int32_t>(rng()));
  for (int32_t v : values) {
    const std::string item = BerObject(BerEncodeInteger(v), BerTag::Integer);
    size_t pos = 1;
    int type = 0;
    ASSERT_EQ(BerReadItem(pos, item, type), std::to_string(v));
    ASSERT_EQ(type, BerTag::Integer);
    ASSERT_EQ(pos, item.size() + 1);
  }
}

TEST(RoundTrip, UnsignedThroughCounter) {
  std::mt19937 rng(99);
  std::vector<uint32_t> values = {0, 1, 127, 128, 255, 256, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  // The random shift spreads the values over all bit lengths. Without it nearly all of them would
  // need four or five content octets.
  for (int i = 0; i < 20000; ++i) values.push_back(rng() >> (rng() % 32));
  for (uint32_t u : values) {
    const std::string item = BerObject(BerEncodeUnsigned(u), BerTag::Counter32);
    size_t pos = 1;
    int type = 0;
    const std::string text = BerReadItem(pos, item, type);
    ASSERT_EQ(type, BerTag::Counter32);
    // The text is the unsigned decimal, and reads back as the same 32 bits.
    ASSERT_EQ(text, std::to_string(u));
    ASSERT_EQ(ReadUnsigned(text), u) << text;
  }
}

TEST(RoundTrip, DottedObjectIdentifiers) {
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    // The second arc stays below 40 so that the division by 40 gives the same pair back; 1.40
    // would encode as 80 and return as 2.0.
    std::string oid = std::to_string(rng() % 3) + "." + std::to_string(rng() % 40);
    const int arcs = static_cast<int>(rng() % 20);
    for (int k = 0; k < arcs; ++k) {
      // Mix small arcs, large arcs and arcs whose 32 bits come back negative.
      const uint32_t r = rng();
      const int32_t arc = (k % 3 == 0) ? static_cast<int32_t>(r) : static_cast<int32_t>(r % 1000);
      oid.append(".").append(std::to_string(arc));
    }
    // Comparing texts works because the generated ones are already in the decoder's own form. A
    // text such as "1.3.$1F" would come back as "1.3.31".
    ASSERT_EQ(BerToOid(OidToBer(oid)), oid);
  }
}

// The series forms reuse the arcs a text or content shares with the one before;
// every pair of neighbours, in both orders, must give what the single
// conversions give. The cases put shared beginnings that end inside an arc,
// at a dot, at the end of one text, at an arc that only the shorter text has
// (an exhausted text reads its missing second arc as 0), at a cut-off
// sub-identifier, past the remembered arcs, and past the remembered length.
TEST(ObjectIdentifier, SeriesConversionsMatchSingleOnes) {
  // The empty arcs between neighbouring dots encode as 0, so a run of dots packs many arcs into a
  // short text.
  const std::string manyArcs = "1.3" + std::string(38, '.') + "5";  // 41 arcs, 42 chars
  const std::string longText = "1.3.6.1.4.1" + std::string(60, '.') + "7";
  const std::vector<std::string> texts = {"1.3.6.1.2.1.2.2.1.10.1",
                                          "1.3.6.1.2.1.2.2.1.10.2",
                                          "1.3.6.1.2.1.2.2.1.1",
                                          "1.3.6.1.2.1.2.2.1.10",
                                          "1.3.6.1.2.1.2.2.1.10.",
                                          "1.3.6.1.2.1.2.2.1",
                                          "1.3",
                                          "1.3.",
                                          "1.3.6",
                                          "1.3.6.",
                                          "1.3.6x",
                                          "1",
                                          "1.",
                                          "1.0",
                                          "1.0.4",
                                          "",
                                          ".",
                                          ".1.3",
                                          "1..3",
                                          "1.3.-1.5",
                                          "1.3.$FFFFFFFF.5",
                                          "1.3.99999999999.5",
                                          "1.3.999999999.5",
                                          "1.3.0x10.4",
                                          " 1. 3.6",
                                          "1 .3.6",
                                          "2.100.3",
                                          manyArcs,
                                          manyArcs + ".6",
                                          longText,
                                          longText + ".8"};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      // A fresh encoder for each pair means that what it remembers when it meets b can come from a
      // alone.
      BerOidEncoder encoder;
      ASSERT_EQ(Hex(std::string(encoder.Encode(a))), Hex(OidToBer(a))) << '"' << a << '"';
      ASSERT_EQ(Hex(std::string(encoder.Encode(b))), Hex(OidToBer(b)))
          << '"' << a << "\" then \"" << b << '"';
    }
  }

  std::vector<std::string> contents;
  for (const auto& t : texts) contents.push_back(OidToBer(t));
  // 2B 06 01 82 ends in a cut-off sub-identifier worth 2 * 128 = 256, yet with 37 after it the
  // same octets give 311. An arc completed with missing octets must therefore not be reused for a
  // longer content.
  for (const char* hex : {"2B 06 01 82", "2B 06 01 82 37", "2B 06 01 82 37 05", "80 80 80",
                          "2B 8F FF FF FF 7F", "2B 8F FF FF FF", "2B", "", "7F 01"})
    contents.push_back(Bytes(hex));
  contents.push_back("\x2B" + std::string(45, '\x01'));
  contents.push_back("\x2B" + std::string(45, '\x01') + "\x02");
  contents.push_back("\x2B" + std::string(70, '\x01'));
  for (const auto& a : contents) {
    for (const auto& b : contents) {
      BerOidDecoder decoder;
      // The old text must be replaced, not appended to. The second call gets the same string,
      // still holding the result for a.
      std::string text = "left over";
      decoder.Decode(a, text);
      ASSERT_EQ(text, BerToOid(a)) << Hex(a);
      decoder.Decode(b, text);
      ASSERT_EQ(text, BerToOid(b)) << Hex(a) << " then " << Hex(b);
    }
  }
}

}  // namespace
