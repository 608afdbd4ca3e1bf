// The message record and the community-based wire format.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "tests/hex.h"

using namespace kelvast;

namespace {

const std::string kCommunityHex = "6D 65 61 64 6F 77";  // "meadow"

// The GET that the one-shot query sends, and an agent's answer to it.
const std::string kGet = Bytes("30 26 02 01 00 04 06" + kCommunityHex +
                               "A0 19 02 01 01 02 01 00 02 01 00 30 0E 30 0C 06 08 "
                               "2B 06 01 02 01 01 01 00 05 00");
const std::string kResponse = Bytes("30 29 02 01 00 04 06" + kCommunityHex +
                                    "A2 1C 02 01 01 02 01 00 02 01 00 30 11 30 0F 06 08 "
                                    "2B 06 01 02 01 01 01 00 04 03 61 62 63");
const std::string kTrap = Bytes("30 28 02 01 00 04 06" + kCommunityHex +
                                "A4 1B 06 08 2B 06 01 06 03 01 01 05 40 04 0A 00 00 01 "
                                "02 01 06 02 01 01 43 01 64 30 00");

void ExpectDefaults(const TSNMPRec& r) {
  EXPECT_EQ(r.Version, 0);
  EXPECT_EQ(r.PDUType, 0);
  EXPECT_EQ(r.ErrorStatus, 0);
  EXPECT_EQ(r.ErrorIndex, 0);
  EXPECT_EQ(r.Community, "meadow");
  EXPECT_EQ(r.VariableCount(), 0);
  EXPECT_EQ(r.Flags, TV3Flags::NoAuthNoPriv);
  EXPECT_FALSE(r.FlagReportable);
  EXPECT_EQ(r.AuthMode, TV3Auth::AuthMD5);
  EXPECT_EQ(r.AuthEngineBoots, 0);
  EXPECT_EQ(r.AuthEngineTime, 0);
  EXPECT_EQ(r.AuthEngineTimeStamp, 0u);
  for (const std::string* s :
       {&r.ContextEngineID, &r.ContextName, &r.AuthEngineID, &r.UserName, &r.Password, &r.AuthKey,
        &r.PrivKey, &r.OldTrapEnterprise, &r.OldTrapHost}) {
    EXPECT_TRUE(s->empty());
  }
  EXPECT_EQ(r.OldTrapGen, 0);
  EXPECT_EQ(r.OldTrapSpec, 0);
  EXPECT_EQ(r.OldTrapTimeTicks, 0);
}

// ---------------------------------------------------------------- the record

TEST(Record, NewRecordAndReset) {
  TSNMPRec r;
  ExpectDefaults(r);
  EXPECT_EQ(r.ID, 1);
  EXPECT_EQ(r.MaxSize, 1472);

  // Reset keeps ID and MaxSize and puts everything else back.
  r.ID = 5;
  r.MaxSize = 484;
  r.Version = 3;
  r.PDUType = 0xA5;
  r.Community = "x";
  r.Flags = TV3Flags::AuthPriv;
  r.FlagReportable = true;
  r.AuthMode = TV3Auth::AuthSHA1;
  r.AuthEngineID = "e";
  r.AuthEngineBoots = r.AuthEngineTime = 9;
  r.AuthEngineTimeStamp = 9;
  r.UserName = r.Password = r.AuthKey = r.PrivKey = "u";
  r.ContextEngineID = r.ContextName = "c";
  r.OldTrapEnterprise = r.OldTrapHost = "t";
  r.OldTrapGen = r.OldTrapSpec = r.OldTrapTimeTicks = 4;
  r.NonRepeaters = 3;
  r.MaxRepetitions = 10;
  for (int i = 0; i < 3; ++i) r.AddVariable("1.3", "v", 4);
  r.Reset();
  ExpectDefaults(r);
  EXPECT_EQ(r.ID, 5);
  EXPECT_EQ(r.MaxSize, 484);
}

TEST(Record, AliasesShareOneValue) {
  TSNMPRec r;
  r.NonRepeaters = 3;
  EXPECT_EQ(r.ErrorStatus, 3);
  r.ErrorIndex = 10;
  EXPECT_EQ(r.MaxRepetitions, 10);
  r.ErrorStatus = 7;
  EXPECT_EQ(r.NonRepeaters, 7);
}

TEST(Record, AddVariableAndFindValue) {
  TSNMPRec r;
  EXPECT_EQ(r.FindValue("1.3.6.1.2.1.1.1.0"), "");
  r.AddVariable("", "", 5);
  EXPECT_EQ(r.VariableCount(), 1);
  r.AddVariable("1.3.6.1.2.1.1.1.0", "a", 4);
  r.AddVariable("1.3.6.1.2.1.1.1.0", "b", 4);
  r.AddVariable("1.3.6.1.2.1.1.5.0", std::string("x\0y", 3), 4);
  EXPECT_EQ(r.VariableCount(), 4);
  EXPECT_EQ(r.FindValue("1.3.6.1.2.1.1.1.0"), "a");  // the first of two
  EXPECT_EQ(r.FindValue("1.3.6.1.2.1.1.5.0"), std::string("x\0y", 3));
  // Compared as texts, not as numbers.
  EXPECT_EQ(r.FindValue(".1.3.6.1.2.1.1.1.0"), "");
  EXPECT_EQ(r.FindValue("1.3.6.1.2.1.1.1.0 "), "");
  EXPECT_EQ(r.FindValue("1.3.6.1.2.1.1.1.0.0"), "");
  EXPECT_EQ(r.Variable(1).ValueTag, 4);
  EXPECT_EQ(r.Variable(1).OidText, "1.3.6.1.2.1.1.1.0");
}

// ---------------------------------------------------------------- worked examples

TEST(CommunityFormat, GetRequestEncodesByteForByte) {
  TSNMPRec r;
  r.PDUType = PduType::GetRequest;
  r.AddVariable("1.3.6.1.2.1.1.1.0", "", 5);
  EXPECT_EQ(Hex(r.BuildPacket()), Hex(kGet));
  EXPECT_EQ(r.ID, 2);
  // Building again changes only the request-id.
  std::string again = kGet;
  again[17] = 2;
  EXPECT_EQ(Hex(r.BuildPacket()), Hex(again));
  EXPECT_EQ(r.ID, 3);
}

TEST(CommunityFormat, GetResponseDecodes) {
  TSNMPRec r;
  r.MaxSize = 999;
  ASSERT_TRUE(r.ParsePacket(kResponse));
  EXPECT_EQ(r.Version, 0);
  EXPECT_EQ(r.Community, "meadow");
  EXPECT_EQ(r.PDUType, 162);
  EXPECT_EQ(r.ID, 1);
  EXPECT_EQ(r.ErrorStatus, 0);
  EXPECT_EQ(r.ErrorIndex, 0);
  EXPECT_EQ(r.MaxSize, 999);
  ASSERT_EQ(r.VariableCount(), 1);
  EXPECT_EQ(r.Variable(0).OidText, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(r.Variable(0).ValueText, "abc");
  EXPECT_EQ(r.Variable(0).ValueTag, 4);
  EXPECT_EQ(r.FindValue("1.3.6.1.2.1.1.1.0"), "abc");

  // Bytes after the message are never read.
  TSNMPRec t;
  ASSERT_TRUE(t.ParsePacket(kResponse + Bytes("30 05 06 01 2B 04 00 FF FF")));
  EXPECT_EQ(t.VariableCount(), 1);
  EXPECT_EQ(t.FindValue("1.3.6.1.2.1.1.1.0"), "abc");
}

TEST(CommunityFormat, TrapBothWaysKeepsID) {
  TSNMPRec r;
  r.PDUType = PduType::Trap;
  r.OldTrapEnterprise = "1.3.6.1.6.3.1.1.5";
  r.OldTrapHost = "10.0.0.1";
  r.OldTrapGen = 6;
  r.OldTrapSpec = 1;
  r.OldTrapTimeTicks = 100;
  EXPECT_EQ(Hex(r.BuildPacket()), Hex(kTrap));
  EXPECT_EQ(r.ID, 2);

  TSNMPRec d;
  d.ID = 77;
  ASSERT_TRUE(d.ParsePacket(kTrap));
  EXPECT_EQ(d.PDUType, 164);
  EXPECT_EQ(d.ID, 77);  // a trap carries no request-id
  EXPECT_EQ(d.OldTrapEnterprise, "1.3.6.1.6.3.1.1.5");
  EXPECT_EQ(d.OldTrapHost, "10.0.0.1");
  EXPECT_EQ(d.OldTrapGen, 6);
  EXPECT_EQ(d.OldTrapSpec, 1);
  EXPECT_EQ(d.OldTrapTimeTicks, 100);
  EXPECT_EQ(d.ErrorStatus, 0);
  EXPECT_EQ(d.VariableCount(), 0);
}

// The version-1 trap's time-stamp is a TimeTicks like any other: 00 in front
// where the first octet would be 80 or above, read back unchanged.
TEST(CommunityFormat, TrapTimeStampIsValidBer) {
  struct Case {
    int32_t ticks;
    const char* item;
  } cases[] = {{0, "43 01 00"},
               {200, "43 02 00 C8"},
               {40000, "43 03 00 9C 40"},
               {-1, "43 05 00 FF FF FF FF"}};
  for (const auto& c : cases) {
    TSNMPRec r;
    r.PDUType = PduType::Trap;
    r.OldTrapEnterprise = "1.3.6.1.4.1.8072";
    r.OldTrapHost = "10.0.0.1";
    r.OldTrapTimeTicks = c.ticks;
    const std::string msg = r.BuildPacket();
    // The time-stamp item comes right before the empty binding list.
    const std::string item = Bytes(c.item) + Bytes("30 00");
    ASSERT_GE(msg.size(), item.size());
    EXPECT_EQ(Hex(msg.substr(msg.size() - item.size())), Hex(item)) << c.ticks;
    TSNMPRec d;
    ASSERT_TRUE(d.ParsePacket(msg));
    EXPECT_EQ(d.OldTrapTimeTicks, c.ticks);
  }
}

// ---------------------------------------------------------------- encoding rules

TEST(CommunityFormat, ValueItemsByTag) {
  struct Case {
    int32_t tag;
    const char* text;
    const char* item;
  } cases[] = {
      {2, "300", "02 02 01 2C"},
      {2, "200", "02 02 00 C8"},
      {2, "", "02 01 00"},
      {2, "abc", "02 01 00"},
      {2, "-1", "02 04 FF FF FF FF"},
      // Unsigned values: the shortest two's complement form of the number, so a
      // 00 in front of a first octet of 80 or above. The text is unsigned
      // decimal, or the signed and hex forms of the same 32 bits.
      {65, "200", "41 02 00 C8"},
      {65, "4294967295", "41 05 00 FF FF FF FF"},
      {66, "-1", "42 05 00 FF FF FF FF"},
      {66, "128", "42 02 00 80"},
      {66, "2147483647", "42 04 7F FF FF FF"},
      {66, "2147483648", "42 05 00 80 00 00 00"},
      {66, "-2147483648", "42 05 00 80 00 00 00"},
      {66, "4294967296", "42 01 00"},
      {67, "$10", "43 01 10"},
      {67, "$FFFFFFFF", "43 05 00 FF FF FF FF"},
      {67, "0", "43 01 00"},
      {5, "abc", "05 00"},
      {4, "", "04 00"},
      {4, "ab", "04 02 61 62"},
      {6, "1.3.6.1", "06 03 2B 06 01"},
      {64, "10.1.2", "40 04 0A 01 02 00"},
      {64, "1.2.3.4.5", "40 04 01 02 03 04"},
      {64, "256.1.1.1", "40 04 00 01 01 01"},
      {64, " 10 . 2 .3.4", "40 04 0A 02 03 04"},
      {64, "", "40 04 00 00 00 00"},
      {68, "zz", "44 02 7A 7A"},
      {70, "\x01\x02", "46 02 01 02"},
      {0x80, "", "80 00"},
      {0x104, "q", "04 01 71"},  // only the tag octet's low 8 bits are written
  };
  for (const auto& c : cases) {
    TSNMPRec r;
    r.Version = 1;
    r.PDUType = PduType::SetRequest;
    r.AddVariable("1.3", c.text, c.tag);
    const std::string msg = r.BuildPacket();
    // The value item is the last thing in the message.
    const std::string item = Bytes(c.item);
    ASSERT_GE(msg.size(), item.size());
    EXPECT_EQ(Hex(msg.substr(msg.size() - item.size())), Hex(item)) << c.tag << " " << c.text;
    EXPECT_EQ(static_cast<uint8_t>(msg[4]), 1);  // version item carries Version
  }
}

TEST(CommunityFormat, FramesAndFields) {
  TSNMPRec r;
  r.PDUType = 0xA5;
  r.Version = 1;
  r.NonRepeaters = 1;
  r.MaxRepetitions = 10;
  r.ID = INT32_MAX;
  EXPECT_EQ(Hex(r.BuildPacket()), Hex(Bytes("30 1B 02 01 01 04 06" + kCommunityHex +
                                            "A5 0E 02 04 7F FF FF FF 02 01 01 02 01 0A 30 00")));
  EXPECT_EQ(r.ID, INT32_MIN);  // wraps

  // An unset PDU type gives tag 00; Version 2 is written as it is.
  TSNMPRec z;
  z.Version = 2;
  z.Community = "";
  EXPECT_EQ(Hex(z.BuildPacket()), "30 12 02 01 02 04 00 00 0B 02 01 01 02 01 00 02 01 00 30 00");

  // A long community takes the long length form and reads back unchanged.
  TSNMPRec big;
  big.PDUType = PduType::GetRequest;
  big.Community = std::string(200, 'c');
  big.Community[7] = '\0';
  const std::string msg = big.BuildPacket();
  EXPECT_EQ(Hex(msg.substr(0, 8)), "30 81 DB 02 01 00 04 81");
  EXPECT_EQ(static_cast<uint8_t>(msg[8]), 0xC8);
  TSNMPRec back;
  ASSERT_TRUE(back.ParsePacket(msg));
  EXPECT_EQ(back.Community, big.Community);
  EXPECT_EQ(back.PDUType, PduType::GetRequest);
}

TEST(CommunityFormat, ManyBindingsRoundTrip) {
  TSNMPRec r;
  r.Version = 1;
  r.PDUType = PduType::GetResponse;
  r.ID = 1234567;
  r.ErrorStatus = 2;
  r.ErrorIndex = 3;
  struct B {
    const char* oid;
    std::string value;
    int tag;
  } bindings[] = {{"1.3.6.1.2.1.1.1.0", std::string("line\r\n\0end", 10), 4},
                  {"1.3.6.1.2.1.1.3.0", "4294967291", 67},
                  {"1.3.6.1.2.1.2.2.1.10.1", "4294967295", 65},
                  {"1.3.6.1.2.1.1.2.0", "1.3.6.1.4.1.8072.3.2.10", 6},
                  {"1.3.6.1.2.1.4.20.1.1.127.0.0.1", "127.0.0.1", 64},
                  {"1.3.6.1.2.1.1.7.0", "-72", 2},
                  {"1.3.6.1.2.1.1.9.0", "", 5},
                  {"1.3.6.1.2.1.31.1.1.1.6.1", Bytes("00 FF 00 00 00 00 00 01"), 70},
                  {"1.3.6.1.2.1.1.8.0", "", 0x80},
                  {"1.3.6.1.2.1.1.9.1", std::string(300, 'v'), 4}};
  for (const auto& b : bindings) r.AddVariable(b.oid, b.value, b.tag);
  TSNMPRec d;
  ASSERT_TRUE(d.ParsePacket(r.BuildPacket()));
  EXPECT_EQ(d.Version, 1);
  EXPECT_EQ(d.PDUType, PduType::GetResponse);
  EXPECT_EQ(d.ID, 1234567);
  EXPECT_EQ(d.ErrorStatus, 2);
  EXPECT_EQ(d.ErrorIndex, 3);
  ASSERT_EQ(d.VariableCount(), static_cast<int32_t>(std::size(bindings)));
  for (int32_t i = 0; i < d.VariableCount(); ++i) {
    EXPECT_EQ(d.Variable(i).OidText, bindings[i].oid);
    EXPECT_EQ(d.Variable(i).ValueText, bindings[i].value) << bindings[i].oid;
    EXPECT_EQ(d.Variable(i).ValueTag, bindings[i].tag);
  }
}

// Names that begin alike (BuildPacket and ParsePacket reuse the arcs a name
// shares with the one before it) give the octets of each name on its own, and
// decode to the text of each name on its own.
TEST(CommunityFormat, NamesSharingArcsEncodeAndDecodeOneByOne) {
  const char* names[] = {"1.3.6.1.2.1.2.2.1.10.1",
                         "1.3.6.1.2.1.2.2.1.10.2",
                         "1.3.6.1.2.1.2.2.1.1.1",
                         "1.3.6.1.2.1.2.2.1.1",
                         "1.3.6.1.2.1.2.2.1.1",
                         "1.3.6.1.2.1.2.2.1.1.",
                         "1.3",
                         "1.3.6",
                         "1",
                         "1.0",
                         "",
                         "1.3.-1",
                         "1.3.$FFFFFFFF.2",
                         "1.3.6.1.2.1.2.2.1.10.1"};
  TSNMPRec r;
  r.Version = 1;
  r.PDUType = PduType::SetRequest;
  std::string list;
  for (const char* name : names) {
    r.AddVariable(name, "7", BerTag::Integer);
    list += BerObject(BerObject(OidToBer(name), BerTag::ObjectId) + Bytes("02 01 07"),
                      BerTag::Sequence);
  }
  const std::string message = r.BuildPacket();
  const std::string pdu =
      BerObject(Bytes("02 01 01 02 01 00 02 01 00") + BerObject(list, 0x30), PduType::SetRequest);
  EXPECT_EQ(Hex(message),
            Hex(BerObject(Bytes("02 01 01") + BerObject("meadow", 4) + pdu, BerTag::Sequence)));

  TSNMPRec d;
  ASSERT_TRUE(d.ParsePacket(message));
  ASSERT_EQ(d.VariableCount(), static_cast<int32_t>(std::size(names)));
  for (int32_t i = 0; i < d.VariableCount(); ++i)
    EXPECT_EQ(d.Variable(i).OidText, BerToOid(OidToBer(names[i]))) << names[i];
}

// A record reused for one decode after another (its bindings' storage is kept)
// shows only the latest message: fewer, more and different bindings.
TEST(CommunityFormat, ReusedRecordHoldsOnlyTheLatestMessage) {
  TSNMPRec big;
  big.PDUType = PduType::GetResponse;
  for (int i = 0; i < 5; ++i)
    big.AddVariable("1.3.6.1.2.1.1." + std::to_string(i) + ".0", std::string(40, 'a' + i),
                    BerTag::OctetString);
  const std::string five = big.BuildPacket();

  TSNMPRec d;
  ASSERT_TRUE(d.ParsePacket(five));
  ASSERT_EQ(d.VariableCount(), 5);
  ASSERT_TRUE(d.ParsePacket(kResponse));
  ASSERT_EQ(d.VariableCount(), 1);
  EXPECT_EQ(d.Variable(0).OidText, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(d.Variable(0).ValueText, "abc");
  EXPECT_EQ(d.FindValue("1.3.6.1.2.1.1.2.0"), "");
  EXPECT_THROW(d.Variable(1), std::out_of_range);
  d.AddVariable("", "", BerTag::Null);
  EXPECT_EQ(d.Variable(1).OidText, "");
  EXPECT_EQ(d.Variable(1).ValueText, "");
  EXPECT_EQ(d.Variable(1).ValueTag, BerTag::Null);
  ASSERT_TRUE(d.ParsePacket(five));
  ASSERT_EQ(d.VariableCount(), 5);
  EXPECT_EQ(d.FindValue("1.3.6.1.2.1.1.4.0"), std::string(40, 'e'));
  d.Reset();
  EXPECT_EQ(d.VariableCount(), 0);
  EXPECT_EQ(d.FindValue("1.3.6.1.2.1.1.4.0"), "");
  // A built message carries only the current bindings too.
  d.AddVariable("1.3.6.1.2.1.1.1.0", "", BerTag::Null);
  d.Version = 0;
  d.PDUType = PduType::GetRequest;
  d.ID = 1;
  EXPECT_EQ(Hex(d.BuildPacket()), Hex(kGet));
}

// ---------------------------------------------------------------- decoding rules

TEST(CommunityFormat, ParseFailuresLeaveDefaults) {
  for (const char* hex : {"", "30", "30 05 02 01 00", "02 01 00", "04 00", "30 81 80 00"}) {
    TSNMPRec r;
    r.ID = 42;
    r.MaxSize = 100;
    r.Version = 1;
    r.Community = "junk";
    r.AddVariable("1.3", "x", 4);
    EXPECT_FALSE(r.ParsePacket(Bytes(hex))) << hex;
    ExpectDefaults(r);
    EXPECT_EQ(r.ID, 42);
    EXPECT_EQ(r.MaxSize, 100);
  }
}

TEST(CommunityFormat, OddButAcceptedMessages) {
  TSNMPRec r;
  ASSERT_TRUE(r.ParsePacket(Bytes("30 00")));
  EXPECT_EQ(r.Version, 0);
  EXPECT_EQ(r.Community, "");
  EXPECT_EQ(r.PDUType, 5);
  EXPECT_EQ(r.ID, 0);
  EXPECT_EQ(r.VariableCount(), 0);

  // Only the constructed bit of the first byte is tested.
  EXPECT_TRUE(r.ParsePacket(Bytes("A2 00")));

  // A version-2c noSuchObject binding.
  ASSERT_TRUE(r.ParsePacket(Bytes("30 21 02 01 01 04 06" + kCommunityHex +
                                  "A2 14 02 01 01 02 01 00 02 01 00 30 09 30 07 06 03 2B 06 07 "
                                  "80 00")));
  ASSERT_EQ(r.VariableCount(), 1);
  EXPECT_EQ(r.Variable(0).OidText, "1.3.6.7");
  EXPECT_EQ(r.Variable(0).ValueText, "");
  EXPECT_EQ(r.Variable(0).ValueTag, 128);
}

// Values whose content their type cannot hold read as "malformed:" and their
// octets, never as a number cut to fit; what holds a value (also with
// redundant leading octets) reads as before.
TEST(CommunityFormat, MalformedValuesAreMarked) {
  struct Case {
    const char* Item;
    std::string Text;
  };
  const Case cases[] = {
      {"02 09 01 00 00 00 00 00 00 00 00", "malformed: 01 00 00 00 00 00 00 00 00"},
      {"02 05 00 80 00 00 00", "malformed: 00 80 00 00 00"},
      {"02 00", "malformed:"},
      {"02 05 00 7F FF FF FF", "2147483647"},
      {"02 05 FF 80 00 00 00", "-2147483648"},
      {"02 09 00 00 00 00 00 00 00 00 05", "5"},
      {"41 09 01 01 01 01 01 01 01 01 01", "malformed: 01 01 01 01 01 01 01 01 01"},
      {"43 09 FF FF FF FF FF FF FF FF FF", "malformed: FF FF FF FF FF FF FF FF FF"},
      {"42 00", "malformed:"},
      {"41 05 00 FF FF FF FF", "4294967295"},
      {"41 04 FF FF FF FF", "4294967295"},
      {"46 00", "malformed:"},
      {"46 09 01 00 00 00 00 00 00 00 00", "malformed: 01 00 00 00 00 00 00 00 00"},
      {"46 09 00 FF FF FF FF FF FF FF FF", Bytes("00 FF FF FF FF FF FF FF FF")},
      {"40 02 01 02", "malformed: 01 02"},
      {"40 05 01 02 03 04 05", "malformed: 01 02 03 04 05"},
      {"40 04 0A 00 00 01", "10.0.0.1"},
      {"06 00", "malformed:"},
      {"06 03 2B 06 81", "malformed: 2B 06 81"},                          // ends inside an arc
      {"06 07 2B 06 90 80 80 80 00", "malformed: 2B 06 90 80 80 80 00"},  // 2^32
      {"06 07 2B 06 8F FF FF FF 7F", "1.3.6.-1"},    // 2^32 - 1, as the record writes it
      {"06 08 2B 06 80 80 80 80 80 01", "1.3.6.1"},  // leading zero groups
      {"04 02 01 02", "\x01\x02"},
      {"05 00", ""},
  };
  for (const Case& c : cases) {
    const std::string item = Bytes(c.Item);
    const std::string binding = BerObject(Bytes("06 03 2B 06 07") + item, BerTag::Sequence);
    const std::string pdu =
        BerObject(Bytes("02 01 01 02 01 00 02 01 00") + BerObject(binding, BerTag::Sequence),
                  PduType::GetResponse);
    TSNMPRec r;
    ASSERT_TRUE(
        r.ParsePacket(BerObject(Bytes("02 01 01 04 06" + kCommunityHex) + pdu, BerTag::Sequence)))
        << c.Item;
    ASSERT_EQ(r.VariableCount(), 1) << c.Item;
    EXPECT_EQ(r.Variable(0).ValueText, c.Text) << c.Item;
    EXPECT_EQ(r.Variable(0).ValueTag, static_cast<uint8_t>(item[0])) << c.Item;
  }

  // A version-1 trap: an agent-addr of two octets is marked; numbers of the
  // header that do not fit (generic-trap 2^31) refuse the whole message.
  const auto trap = [](const std::string& addr, const std::string& generic) {
    const std::string pdu = BerObject(Bytes("06 08 2B 06 01 06 03 01 01 05") + Bytes(addr) +
                                          Bytes(generic) + Bytes("02 01 01 43 01 64 30 00"),
                                      PduType::Trap);
    return BerObject(Bytes("02 01 00 04 06" + kCommunityHex) + pdu, BerTag::Sequence);
  };
  TSNMPRec r;
  ASSERT_TRUE(r.ParsePacket(trap("40 04 0A 00 00 01", "02 01 06")));
  EXPECT_EQ(r.OldTrapHost, "10.0.0.1");
  EXPECT_EQ(r.OldTrapGen, 6);
  ASSERT_TRUE(r.ParsePacket(trap("40 02 0A 00", "02 01 06")));
  EXPECT_EQ(r.OldTrapHost, "malformed: 0A 00");
  EXPECT_FALSE(r.ParsePacket(trap("40 04 0A 00 00 01", "02 05 00 80 00 00 00")));
  EXPECT_FALSE(r.ParsePacket(trap("40 04 0A 00 00 01", "02 00")));
}

// Every prefix of the worked examples, and every value of every byte in them,
// decodes without reading outside the buffer and without looping (the sanitizer
// build runs this too).
TEST(CommunityFormat, TruncatedAndCorruptedMessagesAreSafe) {
  for (const std::string& msg : {kGet, kResponse, kTrap}) {
    for (size_t n = 0; n <= msg.size(); ++n) {
      TSNMPRec r;
      const bool ok = r.ParsePacket(msg.substr(0, n));
      EXPECT_EQ(ok, n >= 2 && n >= static_cast<size_t>(static_cast<uint8_t>(msg[1])) + 2) << n;
    }
    for (size_t i = 0; i < msg.size(); ++i) {
      for (int b = 0; b < 256; ++b) {
        std::string bad = msg;
        bad[i] = static_cast<char>(b);
        TSNMPRec r;
        r.ParsePacket(bad);
        ASSERT_LE(r.VariableCount(), static_cast<int32_t>(bad.size()));
      }
    }
  }
  // Lengths that lie: huge inner lengths, and an outer length in four octets.
  TSNMPRec r;
  EXPECT_TRUE(r.ParsePacket(Bytes("30 84 00 00 00 0A 02 84 FF FF FF FF 04 84 7F FF FF FF")));
  EXPECT_TRUE(r.ParsePacket(Bytes("30 0C 02 01 00 04 00 A2 85 FF FF FF FF FF 30")));

  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    std::string junk(rng() % 64, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    if (!junk.empty()) junk[0] = static_cast<char>(junk[0] | 0x20);
    TSNMPRec d;
    d.ParsePacket(junk);
  }
}

}  // namespace
