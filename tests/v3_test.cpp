// Version-3 messages without a network: the frame, msgFlags, the engine time
// estimate, key localization, the digests and the check of a reply's digest.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hex.h"
#include "net/digest.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

// Fixes the tick counter for one test so that time-dependent fields come out
// exactly; the clock is put back afterwards.
class V3Test : public ::testing::Test {
 protected:
  // The lambda captures this and reads now at the moment of the call, so a test moves the clock
  // simply by assigning to now, even between two encodings.
  void SetUp() override {
    SetTickSource([this] { return now; });
  }
  // The installed source points into this fixture object, so it has to be removed before the
  // object is destroyed; a later GetTick would otherwise read a dead fixture.
  void TearDown() override { SetTickSource({}); }
  // Milliseconds. The start value is large enough for the tests to subtract a few seconds from it
  // without passing below zero.
  uint32_t now = 5000000;
};

// Wraps raw bytes in the OCTET STRING tag and a length.
std::string Octets(const std::string& b) {
  return BerObject(b, BerTag::OctetString);
}
// BerEncodeInteger yields the content bytes; BerObject then puts the tag and length in front of
// them.
std::string Int(int32_t v) {
  return BerObject(BerEncodeInteger(v), BerTag::Integer);
}

// A version-3 message put together by hand, for headers that BuildPacket never
// writes (odd msgFlags, another security model, odd security parameters).
std::string Frame(const std::string& msgFlags, int32_t securityModel,
                  const std::string& securityParams) {
  // A response PDU: request ID 77, error status 0, error index 0 and an empty list of variables.
  const std::string pdu =
      BerObject(Int(77) + Int(0) + Int(0) + BerObject("", BerTag::Sequence), 0xA2);
  // The scoped PDU is context engine ID, context name and PDU in one SEQUENCE. The context values
  // differ from the engine IDs passed to UsmParams, so a mix-up of the two shows.
  const std::string scoped =
      BerObject(Octets("ctx-engine") + Octets("ctx") + pdu, BerTag::Sequence);
  // The order is version, header, security parameters, scoped PDU. The header carries message ID
  // 77 and a maximum size of 1400, which differ from the 1 and 1472 that a fresh record writes, so
  // finding them after decoding proves that they were read from the message.
  return BerObject(
      Int(3) +
          BerObject(Int(77) + Int(1400) + Octets(msgFlags) + Int(securityModel), BerTag::Sequence) +
          Octets(securityParams) + scoped,
      BerTag::Sequence);
}

// Returns the user-based security parameters as a bare SEQUENCE. Frame adds the surrounding OCTET
// STRING, so the result must not be wrapped by the caller. Tests cut this string short to get an
// inner length that promises more bytes than are present.
std::string UsmParams(const std::string& engineID, int32_t boots, int32_t time,
                      const std::string& user, const std::string& auth, const std::string& priv) {
  return BerObject(
      Octets(engineID) + Int(boots) + Int(time) + Octets(user) + Octets(auth) + Octets(priv),
      BerTag::Sequence);
}

// Keys are localized to the engine ID, so the asking record and the answering one must both use
// this value for their digests to agree.
const std::string kEngine = Bytes("80 00 1F 88 04 6B 65 6C 76 61 73 74 74 65 73 74");

// A record ready for an authenticated GET of sysDescr.0.
void FillAuthenticatedGet(TSNMPRec& rec, TV3Auth mode, const std::string& password) {
  // Sets up the record but does not encode it; the digest appears in AuthKey only after
  // BuildPacket. ID is left alone, so a fresh record still starts from its own first number.
  rec.Version = 3;
  rec.PDUType = PduType::GetRequest;
  rec.Flags = TV3Flags::AuthNoPriv;
  rec.FlagReportable = true;
  rec.AuthMode = mode;
  rec.AuthEngineID = kEngine;
  rec.AuthEngineBoots = 4;
  rec.AuthEngineTime = 9000;
  rec.UserName = "md5user";
  rec.Password = password;
  rec.AddVariable("1.3.6.1.2.1.1.1.0", "", BerTag::Null);
}

TEST_F(V3Test, EncodesTheDiscoveryProbeByteForByte) {
  TSNMPRec rec;
  rec.Version = 3;
  rec.FlagReportable = true;
  rec.PDUType = 160;
  // 999 ms is the largest age that still adds no second, and the engine time in the expected bytes
  // is therefore 02 01 00.
  rec.AuthEngineTimeStamp = now - 999;  // less than a second ago: estimate 0
  // The message uses ID 1 in both the header and the PDU. The security parameters are 04 10 around
  // 30 0E: four empty strings of 2 bytes and two zero integers of 3 bytes make 14, and the
  // SEQUENCE header brings that to 16.
  EXPECT_EQ(Hex(rec.BuildPacket()),
            "30 37 02 01 03 30 0D 02 01 01 02 02 05 C0 04 01 04 02 01 03 04 10 30 0E 04 00 02 "
            "01 00 02 01 00 04 00 04 00 04 00 30 11 04 00 04 00 A0 0B 02 01 01 02 01 00 02 01 "
            "00 30 00");
  // BuildPacket writes the current ID and advances it afterwards, so the record already holds the
  // number for the next request. Code that matches a reply must compare with ID - 1.
  EXPECT_EQ(rec.ID, 2);
  EXPECT_EQ(rec.AuthEngineTimeStamp, now - 999);
}

const char* const kReport =
    "30 5C 02 01 03 30 0E 02 01 01 02 03 00 FF E3 04 01 00 02 01 03 04 1A 30 18 04 09 80 00 00 "
    "00 01 02 03 04 05 02 01 05 02 02 04 D2 04 00 04 00 04 00 30 2B 04 09 80 00 00 00 01 02 03 "
    "04 05 04 00 A8 1C 02 01 01 02 01 00 02 01 00 30 11 30 0F 06 0A 2B 06 01 06 03 0F 01 01 04 "
    "00 41 01 07";

TEST_F(V3Test, DecodesAnAgentsReport) {
  TSNMPRec rec;
  ASSERT_TRUE(rec.ParsePacket(Bytes(kReport)));
  const std::string engine = Bytes("80 00 00 00 01 02 03 04 05");
  EXPECT_EQ(rec.Version, 3);
  // Sent as 00 FF E3: the leading zero byte keeps the sign bit clear, without it the value would
  // read as negative.
  EXPECT_EQ(rec.MaxSize, 65507);
  EXPECT_EQ(rec.Flags, TV3Flags::NoAuthNoPriv);
  EXPECT_FALSE(rec.FlagReportable);
  EXPECT_EQ(rec.AuthEngineID, engine);
  EXPECT_EQ(rec.AuthEngineBoots, 5);
  EXPECT_EQ(rec.AuthEngineTime, 1234);
  // Decoding stamps the record with the current tick, which becomes the base for later engine time
  // estimates.
  EXPECT_EQ(rec.AuthEngineTimeStamp, now);
  EXPECT_EQ(rec.UserName, "");
  EXPECT_EQ(rec.AuthKey, "");
  EXPECT_EQ(rec.PrivKey, "");
  EXPECT_EQ(rec.ContextEngineID, engine);
  EXPECT_EQ(rec.ContextName, "");
  // The message holds no community string, so this value comes from the record itself.
  EXPECT_EQ(rec.Community, "meadow");
  // 168 is 0xA8, the Report tag as it stands in the message.
  EXPECT_EQ(rec.PDUType, 168);
  EXPECT_EQ(rec.ID, 1);
  EXPECT_EQ(rec.MsgID(), 1);
  EXPECT_EQ(rec.AuthParamsPos(), 0u);  // no 12-byte authentication parameters
  EXPECT_EQ(rec.ErrorStatus, 0);
  EXPECT_EQ(rec.ErrorIndex, 0);
  ASSERT_EQ(rec.VariableCount(), 1);
  EXPECT_EQ(rec.Variable(0).OidText, "1.3.6.1.6.3.15.1.1.4.0");
  EXPECT_EQ(rec.Variable(0).ValueText, "7");
  // 65 is 0x41, the Counter32 tag.
  EXPECT_EQ(rec.Variable(0).ValueTag, 65);
}

// The byte is a sum of bits: 1 for authentication, 2 for privacy, 4 for reportable. AuthPriv with
// reportable set gives 1 + 2 + 4 = 0x07.
TEST_F(V3Test, MsgFlagsAreWrittenForEveryLevel) {
  struct Case {
    TV3Flags flags;
    bool reportable;
    uint8_t byte;
  };
  const Case cases[] = {
      {TV3Flags::NoAuthNoPriv, false, 0x00}, {TV3Flags::NoAuthNoPriv, true, 0x04},
      {TV3Flags::AuthNoPriv, false, 0x01},   {TV3Flags::AuthNoPriv, true, 0x05},
      {TV3Flags::AuthPriv, false, 0x03},     {TV3Flags::AuthPriv, true, 0x07},
  };
  for (const Case& c : cases) {
    TSNMPRec rec;
    rec.Version = 3;
    rec.PDUType = 160;
    rec.Flags = c.flags;
    rec.FlagReportable = c.reportable;
    // With a password the authenticated levels run through the real digest step, so the flags are
    // checked on a fully built message.
    rec.Password = "a password";
    const std::string msg = rec.BuildPacket();
    // 30 LL 02 01 03 30 LL 02 01 01 02 02 05 C0 04 01 <flags> 02 01 03
    ASSERT_GT(msg.size(), 20u);
    // The fixed offsets hold because the lengths stay below 128 and take one byte: 2 for the outer
    // header, 3 for the version, 2 for the inner header, 3 for the message ID and 4 for the size
    // put the flags field at 14.
    EXPECT_EQ(Hex(msg.substr(14, 2)), "04 01");
    EXPECT_EQ(static_cast<uint8_t>(msg[16]), c.byte) << "flags " << int(c.flags);
    EXPECT_EQ(Hex(msg.substr(17, 3)), "02 01 03");  // msgSecurityModel is always 3
  }
}

TEST_F(V3Test, MsgFlagsAreReadForEveryByte) {
  struct Case {
    std::string octets;
    TV3Flags flags;
    bool reportable;
  };
  // Privacy without authentication (02, 06) is read as no security at all, while the reportable
  // bit still counts. In FD the bits above the lowest three are ignored, leaving 1 and 4. Of two
  // octets the first decides, and an empty string counts as zero.
  const Case cases[] = {
      {Bytes("00"), TV3Flags::NoAuthNoPriv, false}, {Bytes("04"), TV3Flags::NoAuthNoPriv, true},
      {Bytes("01"), TV3Flags::AuthNoPriv, false},   {Bytes("05"), TV3Flags::AuthNoPriv, true},
      {Bytes("03"), TV3Flags::AuthPriv, false},     {Bytes("07"), TV3Flags::AuthPriv, true},
      {Bytes("02"), TV3Flags::NoAuthNoPriv, false}, {Bytes("06"), TV3Flags::NoAuthNoPriv, true},
      {Bytes("FD"), TV3Flags::AuthNoPriv, true},    {Bytes("05 00"), TV3Flags::AuthNoPriv, true},
      {"", TV3Flags::NoAuthNoPriv, false},
  };
  for (const Case& c : cases) {
    TSNMPRec rec;
    // The flags claim authentication in some cases while the authentication parameters are empty.
    // ParsePacket still succeeds, since it only decodes; checking the digest is the job of
    // VerifyReplyDigest.
    ASSERT_TRUE(rec.ParsePacket(Frame(c.octets, 3, UsmParams("e", 1, 2, "u", "", ""))));
    EXPECT_EQ(rec.Flags, c.flags) << Hex(c.octets);
    EXPECT_EQ(rec.FlagReportable, c.reportable) << Hex(c.octets);
    EXPECT_EQ(rec.PDUType, 0xA2) << Hex(c.octets);  // the rest of the message is still read
  }
}

TEST_F(V3Test, RoundTripKeepsEveryField) {
  for (TV3Auth mode : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    TSNMPRec sent;
    sent.Version = 3;
    sent.PDUType = PduType::SetRequest;
    sent.ID = 0x12345678;
    sent.MaxSize = 65507;
    sent.Flags = TV3Flags::AuthPriv;
    sent.FlagReportable = true;
    sent.AuthMode = mode;
    sent.ContextEngineID = "context engine";
    sent.ContextName = "ctx";
    sent.AuthEngineID = kEngine;
    sent.AuthEngineBoots = 7;
    sent.AuthEngineTime = 4000;
    // 3500 ms ago counts as 3 whole seconds, so 4000 goes out as 4003.
    sent.AuthEngineTimeStamp = now - 3500;
    sent.UserName = "shauser";
    sent.Password = "kelvast-sha-pass";
    sent.PrivKey = Bytes("01 02 03 04 05 06 07 08");
    sent.AddVariable("1.3.6.1.2.1.1.5.0", "host name", BerTag::OctetString);
    sent.AddVariable("1.3.6.1.2.1.1.7.0", "-72", BerTag::Integer);

    const std::string msg = sent.BuildPacket();
    // The message carries 0x12345678; the record has moved on by one, which is why got.ID below is
    // one less than sent.ID.
    EXPECT_EQ(sent.ID, 0x12345679);
    // BuildPacket leaves the digest it wrote in AuthKey, cut to 12 bytes.
    ASSERT_EQ(sent.AuthKey.size(), 12u);

    now += 250;  // decoding takes its own timestamp
    TSNMPRec got;
    ASSERT_TRUE(got.ParsePacket(msg));
    EXPECT_EQ(got.Version, 3);
    EXPECT_EQ(got.PDUType, PduType::SetRequest);
    EXPECT_EQ(got.ID, 0x12345678);
    EXPECT_EQ(got.MsgID(), 0x12345678);
    EXPECT_EQ(got.MaxSize, 65507);
    EXPECT_EQ(got.Flags, TV3Flags::AuthPriv);
    EXPECT_TRUE(got.FlagReportable);
    // Also holds in the SHA1 pass: a decoded reply cannot tell which algorithm made its digest, so
    // verification has to take the mode from the record that asked.
    EXPECT_EQ(got.AuthMode, TV3Auth::AuthMD5);  // not transmitted
    EXPECT_EQ(got.ContextEngineID, "context engine");
    EXPECT_EQ(got.ContextName, "ctx");
    EXPECT_EQ(got.AuthEngineID, kEngine);
    EXPECT_EQ(got.AuthEngineBoots, 7);
    EXPECT_EQ(got.AuthEngineTime, 4003);  // the estimate
    EXPECT_EQ(got.AuthEngineTimeStamp, now);
    EXPECT_EQ(got.UserName, "shauser");
    // The password stays with the sender; only the digest made with it travels.
    EXPECT_EQ(got.Password, "");
    EXPECT_EQ(got.AuthKey, sent.AuthKey);
    EXPECT_EQ(got.PrivKey, sent.PrivKey);
    EXPECT_EQ(got.Community, "meadow");
    ASSERT_EQ(got.VariableCount(), 2);
    EXPECT_EQ(got.FindValue("1.3.6.1.2.1.1.5.0"), "host name");
    EXPECT_EQ(got.FindValue("1.3.6.1.2.1.1.7.0"), "-72");
    EXPECT_EQ(got.Variable(1).ValueTag, BerTag::Integer);
    ASSERT_NE(got.AuthParamsPos(), 0u);
    // AuthParamsPos counts from 1 so that 0 can mean "none"; subtract 1 before using it as an
    // offset, and test for 0 first.
    EXPECT_EQ(msg.substr(got.AuthParamsPos() - 1, 12), got.AuthKey);
  }
}

TEST_F(V3Test, EngineTimeEstimateAddsWholeSecondsSinceTheTimestamp) {
  struct Case {
    int32_t time;
    uint32_t stamp;
    uint32_t now;
    int32_t estimate;
  };
  // The estimate is the engine time plus the elapsed milliseconds divided by 1000, rounded down:
  // 2500 ms turns 1000 into 1002. In the case with time 0 and stamp 0 the plain sum would be 123,
  // but 0 is expected. The last result is written as a subtraction because 2147483648 does not fit
  // an int literal.
  const Case cases[] = {
      {1000, 5000000 - 2500, 5000000, 1002},
      {1000, 5000000 - 999, 5000000, 1000},
      {1000, 5000000, 5000000, 1000},
      {1000, 0xFFFFFC18u, 2000, 1003},  // 1000 ms before the counter wrapped, 2000 after
      {0, 0, 123456, 0},                // never synchronized: 0 (RFC 3414 4), not the tick count
      {2147483647, 5000000 - 1000, 5000000, -2147483647 - 1},  // 32-bit wrap, no overflow trap
  };
  for (const Case& c : cases) {
    // Changes the fixture's clock, not a local variable; the tick source reads it when BuildPacket
    // asks for the time.
    now = c.now;
    TSNMPRec rec;
    rec.Version = 3;
    rec.AuthEngineTime = c.time;
    rec.AuthEngineTimeStamp = c.stamp;
    const std::string msg = rec.BuildPacket();
    EXPECT_EQ(rec.AuthEngineTimeStamp, c.stamp);  // encoding never moves the base
    // The estimate goes into the message and not back into the record, so it has to be read from a
    // decoded copy.
    TSNMPRec got;
    ASSERT_TRUE(got.ParsePacket(msg));
    EXPECT_EQ(got.AuthEngineTime, c.estimate) << c.time << " stamp " << c.stamp;
  }
}

// The difference is taken modulo 2^32, later minus earlier. From 0xFFFFF000 it is 0x1000 ticks to
// the wrap and 0x1000 more after it, together 0x2000.
TEST_F(V3Test, TickDeltaCountsAcrossTheWrap) {
  EXPECT_EQ(TickDelta(100, 100), 0u);
  EXPECT_EQ(TickDelta(100, 2600), 2500u);
  EXPECT_EQ(TickDelta(0xFFFFFFFFu, 0), 1u);
  EXPECT_EQ(TickDelta(0xFFFFF000u, 0x1000u), 0x2000u);
  // Switches to the real clock, since under the fixture's source both readings would be the same
  // number.
  SetTickSource({});
  const uint32_t a = GetTick();
  const uint32_t b = GetTick();
  // The upper bound also catches a clock running backwards: a step of -1 would appear as
  // 0xFFFFFFFF.
  EXPECT_LT(TickDelta(a, b), 1000u);  // the real clock moves forward
}

TEST_F(V3Test, MessageWithoutUserBasedParametersKeepsResetValues) {
  struct Case {
    const char* what;
    int32_t model;
    std::string params;
  };
  // The first case has well-formed user-based parameters with a 12-byte digest field, so nothing
  // but the security model can be the reason for leaving them unread. The second has the right
  // model but nothing to read.
  const Case cases[] = {
      {"security model 2", 2, UsmParams("engine", 5, 1234, "user", std::string(12, 'x'), "p")},
      {"empty parameters", 3, ""},
  };
  for (const Case& c : cases) {
    TSNMPRec rec;
    ASSERT_TRUE(rec.ParsePacket(Frame(Bytes("05"), c.model, c.params))) << c.what;
    EXPECT_EQ(rec.AuthEngineID, "") << c.what;
    EXPECT_EQ(rec.AuthEngineBoots, 0) << c.what;
    EXPECT_EQ(rec.AuthEngineTime, 0) << c.what;
    EXPECT_EQ(rec.AuthEngineTimeStamp, 0u) << c.what;
    EXPECT_EQ(rec.UserName, "") << c.what;
    EXPECT_EQ(rec.AuthKey, "") << c.what;
    EXPECT_EQ(rec.PrivKey, "") << c.what;
    EXPECT_EQ(rec.AuthParamsPos(), 0u) << c.what;
    // The header, the scoped PDU and the PDU are still decoded.
    EXPECT_EQ(rec.MaxSize, 1400) << c.what;
    EXPECT_EQ(rec.Flags, TV3Flags::AuthNoPriv) << c.what;
    EXPECT_EQ(rec.ContextEngineID, "ctx-engine") << c.what;
    EXPECT_EQ(rec.ContextName, "ctx") << c.what;
    EXPECT_EQ(rec.PDUType, 0xA2) << c.what;
    EXPECT_EQ(rec.ID, 77) << c.what;
  }
}

TEST_F(V3Test, ContextEngineIDIsTakenFromAuthEngineIDOnce) {
  TSNMPRec rec;
  rec.Version = 3;
  rec.AuthEngineID = kEngine;
  // Called for its side effect: an empty ContextEngineID is filled from AuthEngineID and kept in
  // the record.
  rec.BuildPacket();
  EXPECT_EQ(rec.ContextEngineID, kEngine);
  // The context no longer follows. Code that points a used record at another engine must also set
  // ContextEngineID if the context is to change.
  rec.AuthEngineID = "another engine";
  TSNMPRec got;
  ASSERT_TRUE(got.ParsePacket(rec.BuildPacket()));
  EXPECT_EQ(got.ContextEngineID, kEngine);
  EXPECT_EQ(got.AuthEngineID, "another engine");
}

TEST_F(V3Test, AuthenticatedEncodingCarriesTheDigestOfItself) {
  for (TV3Auth mode : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    TSNMPRec rec;
    FillAuthenticatedGet(rec, mode, "kelvast-md5-pass");
    rec.UserName = "";  // still authenticated under the password
    const std::string msg = rec.BuildPacket();
    ASSERT_EQ(rec.AuthKey.size(), 12u);
    // Finds the digest by its bytes instead of through AuthParamsPos, so this check does not
    // depend on the decoder.
    const size_t at = msg.find(rec.AuthKey);
    ASSERT_NE(at, std::string::npos);
    std::string zeroed = msg;
    // The digest covers the whole message with its own 12 bytes set to zero, so that state has to
    // be restored before hashing again.
    zeroed.replace(at, 12, 12, '\0');
    std::string key = rec.LocalizeKey("kelvast-md5-pass");
    // HMAC pads a key shorter than its 64-byte block with zeros, so padding the 16-byte MD5 or
    // 20-byte SHA1 key here leaves the result the same.
    key.resize(64, '\0');
    const std::string digest =
        mode == TV3Auth::AuthSHA1 ? HMAC_SHA1(zeroed, key) : HMAC_MD5(zeroed, key);
    EXPECT_EQ(Hex(digest.substr(0, 12)), Hex(rec.AuthKey));

    // An unauthenticated encoding of the same record sends the last digest as it is.
    const std::string digestBefore = rec.AuthKey;
    rec.Flags = TV3Flags::NoAuthNoPriv;
    TSNMPRec got;
    ASSERT_TRUE(got.ParsePacket(rec.BuildPacket()));
    EXPECT_EQ(got.AuthKey, digestBefore);
    EXPECT_EQ(rec.AuthKey, digestBefore);
  }
}

TEST_F(V3Test, AuthPrivDiffersFromAuthNoPrivOnlyInFlagsAndDigest) {
  TSNMPRec a, b;
  FillAuthenticatedGet(a, TV3Auth::AuthMD5, "kelvast-md5-pass");
  FillAuthenticatedGet(b, TV3Auth::AuthMD5, "kelvast-md5-pass");
  b.Flags = TV3Flags::AuthPriv;
  const std::string ma = a.BuildPacket();
  const std::string mb = b.BuildPacket();
  // Equal lengths are needed for the byte-by-byte comparison below to line up.
  ASSERT_EQ(ma.size(), mb.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < ma.size(); ++i)
    if (ma[i] != mb[i]) differ.push_back(i);
  ASSERT_FALSE(differ.empty());
  EXPECT_EQ(differ.front(), 16u);  // the msgFlags byte
  TSNMPRec got;
  ASSERT_TRUE(got.ParsePacket(mb));
  const size_t at = got.AuthParamsPos() - 1;
  // Two different digests can still agree in single bytes, so the test limits where differences
  // may lie and does not demand all 12 positions.
  for (size_t i : differ) EXPECT_TRUE(i == 16 || (i >= at && i < at + 12)) << "offset " << i;
  // The flags byte is part of the hashed message, so changing it alone already gives another
  // digest.
  EXPECT_NE(a.AuthKey, b.AuthKey);
  EXPECT_EQ(got.FindValue("1.3.6.1.2.1.1.1.0"), "");  // the scoped PDU is in plain
  EXPECT_EQ(got.VariableCount(), 1);
}

TEST_F(V3Test, EmptyPasswordWritesZeroParametersAndHashesNothing) {
  TSNMPRec rec;
  FillAuthenticatedGet(rec, TV3Auth::AuthSHA1, "");
  // A leftover value shows that encoding replaces AuthKey here and does not send what was there
  // before.
  rec.AuthKey = "old";
  const std::string msg = rec.BuildPacket();
  EXPECT_EQ(rec.AuthKey, std::string(12, '\0'));
  TSNMPRec got;
  ASSERT_TRUE(got.ParsePacket(msg));
  EXPECT_EQ(got.AuthKey, std::string(12, '\0'));
  // The level is still announced as authenticated; an empty password changes the parameters, not
  // the flags.
  EXPECT_EQ(got.Flags, TV3Flags::AuthNoPriv);
  EXPECT_EQ(rec.LocalizeKey(""), "");
}

// RFC 3414, appendix A.3.1 and A.3.2: "maplesyrup" localized to engine ID
// 00 00 00 00 00 00 00 00 00 00 00 02.
TEST(V3Keys, LocalizeKeyReproducesTheRfcSamples) {
  TSNMPRec rec;
  rec.AuthEngineID = Bytes("00 00 00 00 00 00 00 00 00 00 00 02");
  // First step of localization: the password is repeated to 1048576 bytes and hashed. LocalizeKey
  // then hashes that result, the engine ID and the result again, which ties the key to one engine.
  EXPECT_EQ(Hex(MD5LongHash("maplesyrup", 1048576)),
            "9F AF 32 83 88 4E 92 83 4E BC 98 47 D8 ED D9 63");
  EXPECT_EQ(Hex(rec.LocalizeKey("maplesyrup")), "52 6F 5E ED 9F CC E2 6F 89 64 C2 93 07 87 D8 2B");
  // The same record now gives a 20-byte key instead of 16, because LocalizeKey picks the hash from
  // AuthMode at the time of the call.
  rec.AuthMode = TV3Auth::AuthSHA1;
  EXPECT_EQ(Hex(SHA1LongHash("maplesyrup", 1048576)),
            "9F B5 CC 03 81 49 7B 37 93 52 89 39 FF 78 8D 5D 79 14 52 11");
  EXPECT_EQ(Hex(rec.LocalizeKey("maplesyrup")),
            "66 95 FE BC 92 88 E3 62 82 23 5F C7 15 1F 12 84 97 B3 8F 3F");
  EXPECT_EQ(rec.AuthMode, TV3Auth::AuthSHA1);  // LocalizeKey changes nothing
}

// The long hash fed in blocks equals the digest of the whole repeated string,
// for passwords that divide the block evenly, that do not, and that are longer
// than a block.
TEST(V3Keys, LongHashEqualsDigestOfTheRepeatedPassword) {
  for (const std::string& password :
       {std::string("a"), std::string("seven77"), std::string("maplesyrup"),
        std::string(70000, 'q') + "tail"}) {
    // Length 1 cuts inside the first copy of the longer passwords, 65537 is one past 64 KiB, and
    // 1048576 is the length used for keys. With "seven77" the last one takes 149796 whole copies
    // and then 4 bytes, so the end falls inside a copy.
    for (size_t length : {size_t{1}, size_t{65537}, size_t{1048576}}) {
      // The slow reference: append whole copies, then cut to length. The loop ends only because no
      // password in the list is empty.
      std::string repeated;
      while (repeated.size() < length) repeated += password;
      repeated.resize(length);
      EXPECT_EQ(MD5LongHash(password, length), MD5Digest(repeated))
          << password.size() << " " << length;
      EXPECT_EQ(SHA1LongHash(password, length), SHA1Digest(repeated))
          << password.size() << " " << length;
    }
  }
}

TEST(V3Digests, PublishedResults) {
  EXPECT_EQ(Hex(MD5Digest("abc")), "90 01 50 98 3C D2 4F B0 D6 96 3F 7D 28 E1 7F 72");
  EXPECT_EQ(Hex(SHA1Digest("abc")), "A9 99 3E 36 47 06 81 6A BA 3E 25 71 78 50 C2 6C 9C D0 D8 9D");
  // RFC 2202 test cases 1, 2, 3 and 6 for HMAC-MD5 and HMAC-SHA1.
  struct Case {
    // The two algorithms have separate keys because RFC 2202 uses 16 bytes for MD5 and 20 for SHA1
    // in some cases. The 80-byte key exceeds the 64-byte block and must be hashed before use.
    std::string key, data, md5, sha1Key, sha1;
  };
  const Case cases[] = {
      {std::string(16, '\x0b'), "Hi There", "92 94 72 7A 36 38 BB 1C 13 F4 8E F8 15 8B FC 9D",
       std::string(20, '\x0b'), "B6 17 31 86 55 05 72 64 E2 8B C0 B6 FB 37 8C 8E F1 46 BE 00"},
      {"Jefe", "what do ya want for nothing?", "75 0C 78 3E 6A B0 B5 03 EA A8 6E 31 0A 5D B7 38",
       "Jefe", "EF FC DF 6A E5 EB 2F A2 D2 74 16 D5 F1 84 DF 9C 25 9A 7C 79"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'),
       "56 BE 34 52 1D 14 4C 88 DB B8 C7 33 F0 E8 B3 F6", std::string(20, '\xaa'),
       "12 5D 73 42 B9 AC 11 CD 91 A3 9A F4 8A A1 7B 4F 63 F1 75 D3"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6B 1A B7 FE 4B D7 BF 8F 0B 62 E6 CE 61 B9 D0 CD", std::string(80, '\xaa'),
       "AA 4A E5 E1 52 72 D0 0E 95 70 56 37 CE 8A 3B 55 ED 40 21 12"},
  };
  for (const Case& c : cases) {
    // Both HMAC functions take the data first and the key second; swapped strings would compile
    // just as well.
    EXPECT_EQ(Hex(HMAC_MD5(c.data, c.key)), c.md5) << c.data;
    EXPECT_EQ(Hex(HMAC_SHA1(c.data, c.sha1Key)), c.sha1) << c.data;
  }
  EXPECT_TRUE(SameBytes("", ""));
  // The explicit length 3 keeps the zero byte, where a plain literal would end at it. The next
  // line differs only after that zero, so a comparison that stops there would fail.
  EXPECT_TRUE(SameBytes(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(SameBytes(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_FALSE(SameBytes("ab", "abc"));
}

// An authenticated reply as an agent would send it, and the record that asked.
class VerifyTest : public V3Test {
 protected:
  // Fills sent and received, and has to run before Check. The request is encoded first because
  // that advances its ID; the answer then takes ID - 1, the number that actually went out.
  void Make(TV3Auth mode) {
    sent = std::make_unique<TSNMPRec>();
    FillAuthenticatedGet(*sent, mode, "kelvast-md5-pass");
    sent->BuildPacket();
    TSNMPRec answer;
    FillAuthenticatedGet(answer, mode, "kelvast-md5-pass");
    answer.PDUType = PduType::GetResponse;
    answer.FlagReportable = false;
    answer.ID = sent->ID - 1;
    // 200 exceeds 127, so the length needs the form 81 C8, and the digest position must allow for
    // the extra length bytes in front of it.
    answer.UserName = std::string(200, 'u');  // long length forms in the parameters
    answer.AddVariable("1.3.6.1.2.1.1.1.0", "Kelvast test agent", BerTag::OctetString);
    received = answer.BuildPacket();
  }
  // A message that cannot be decoded counts as rejected, just like one with a wrong digest. Key,
  // mode and engine come from sent; the reply supplies the position and the digest.
  bool Check(const std::string& bytes) {
    TSNMPRec reply;
    if (!reply.ParsePacket(bytes)) return false;
    return sent->VerifyReplyDigest(bytes, reply);
  }
  std::unique_ptr<TSNMPRec> sent;
  std::string received;
};

TEST_F(VerifyTest, AcceptsTheRightDigestAndNoChangedByte) {
  for (TV3Auth mode : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    Make(mode);
    // The unchanged reply must pass first, or the rejections below would prove nothing.
    ASSERT_TRUE(Check(received));
    TSNMPRec reply;
    ASSERT_TRUE(reply.ParsePacket(received));
    ASSERT_GT(reply.AuthParamsPos(), 200u);  // past the long user name
    for (size_t i = 0; i < received.size(); ++i) {
      std::string changed = received;
      // Flipping a bit guarantees a different byte. On the flags byte it turns 01 into 00, so the
      // reply no longer claims authentication and must still be refused.
      changed[i] = static_cast<char>(changed[i] ^ 0x01);
      EXPECT_FALSE(Check(changed)) << "byte " << i;
    }
  }
}

TEST_F(VerifyTest, RejectsWrongKeysAndOddParameters) {
  Make(TV3Auth::AuthMD5);
  TSNMPRec reply;
  ASSERT_TRUE(reply.ParsePacket(received));

  // From here one field of the asking record is changed at a time and then put back, so a refusal
  // has a single cause.
  sent->Password = "another password";
  EXPECT_FALSE(sent->VerifyReplyDigest(received, reply));
  sent->Password = "kelvast-md5-pass";
  sent->AuthMode = TV3Auth::AuthSHA1;
  EXPECT_FALSE(sent->VerifyReplyDigest(received, reply));
  sent->AuthMode = TV3Auth::AuthMD5;
  // The key is localized to the engine ID in the asking record, so another ID means another key
  // although the password is right.
  sent->AuthEngineID = "another engine";
  EXPECT_FALSE(sent->VerifyReplyDigest(received, reply));
  sent->AuthEngineID = kEngine;
  sent->Password = "";
  EXPECT_FALSE(sent->VerifyReplyDigest(received, reply));
  sent->Password = "kelvast-md5-pass";
  // Confirms that the fields were all restored and that the earlier refusals came from the
  // changes.
  EXPECT_TRUE(sent->VerifyReplyDigest(received, reply));

  // Authentication parameters of 11 and 13 bytes in a reply that claims authentication.
  for (size_t length : {size_t{11}, size_t{13}}) {
    const std::string odd =
        Frame(Bytes("01"), 3, UsmParams(kEngine, 4, 9000, "md5user", std::string(length, 'k'), ""));
    TSNMPRec r;
    ASSERT_TRUE(r.ParsePacket(odd));
    EXPECT_EQ(r.Flags, TV3Flags::AuthNoPriv);
    // Decoding succeeds, but a position is remembered just for a field of exactly 12 bytes;
    // without one there is nothing to verify and the reply is refused.
    EXPECT_EQ(r.AuthParamsPos(), 0u);
    EXPECT_FALSE(sent->VerifyReplyDigest(odd, r)) << length;
  }
}

TEST_F(VerifyTest, PlainReplyPassesOnlyForAPlainRequest) {
  const std::string plain = Frame(Bytes("00"), 3, UsmParams(kEngine, 4, 9000, "plainuser", "", ""));
  TSNMPRec reply;
  ASSERT_TRUE(reply.ParsePacket(plain));
  // Flags is left at its initial level, without authentication, so the reply needs no digest to be
  // accepted.
  TSNMPRec sentPlain;
  sentPlain.Version = 3;
  EXPECT_TRUE(sentPlain.VerifyReplyDigest(plain, reply));
  for (TV3Flags level : {TV3Flags::AuthNoPriv, TV3Flags::AuthPriv}) {
    TSNMPRec sentAuth;
    FillAuthenticatedGet(sentAuth, TV3Auth::AuthMD5, "kelvast-md5-pass");
    sentAuth.Flags = level;
    // The level of the request decides: a reply cannot escape the check by leaving out the
    // authentication flag.
    EXPECT_FALSE(sentAuth.VerifyReplyDigest(plain, reply));
  }
}

// Damaged lengths and tags anywhere in an authenticated message: decoding never
// reads outside the buffer (the sanitizer build watches), and a remembered
// parameter position always points at the bytes that AuthKey holds.
TEST_F(VerifyTest, DamagedMessagesKeepTheParameterPositionHonest) {
  Make(TV3Auth::AuthSHA1);
  // Values that matter to a BER reader: lengths just around the 12 bytes of the digest, the tags
  // 04 and 30, the largest short length 7F, the indefinite form 80, and long forms announcing 1, 2
  // or 4 length bytes.
  const unsigned char values[] = {0x00, 0x01, 0x04, 0x0B, 0x0C, 0x0D, 0x30,
                                  0x7F, 0x80, 0x81, 0x82, 0x84, 0xFF};
  for (size_t i = 0; i < received.size(); ++i) {
    for (unsigned char v : values) {
      std::string damaged = received;
      damaged[i] = static_cast<char>(v);
      TSNMPRec reply;
      // Refusing the message is an acceptable outcome, as is decoding it without a position; the
      // checks below apply when a position is reported.
      if (!reply.ParsePacket(damaged)) continue;
      const size_t at = reply.AuthParamsPos();
      if (at == 0) continue;
      ASSERT_EQ(reply.AuthKey.size(), 12u);
      // Must hold before the substr below, which would shorten its result or throw if the range
      // left the message.
      ASSERT_LE(at - 1 + 12, damaged.size()) << i << " " << int(v);
      EXPECT_EQ(damaged.substr(at - 1, 12), reply.AuthKey) << i << " " << int(v);
    }
  }
  // The security parameters cut short inside their OCTET STRING.
  for (size_t n = 0; n < 40; ++n) {
    // The full parameters are 46 bytes and the digest occupies offsets 32 to 43, so a cut below 40
    // loses part of it; n = 39 leaves 7 of 12 bytes.
    const std::string params = UsmParams(kEngine, 4, 9000, "u", std::string(12, 'k'), "");
    // Frame computes the outer lengths from the shortened string, so the message around it stays
    // well formed and the damage is confined to the inner SEQUENCE, which still announces 44
    // bytes.
    const std::string msg = Frame(Bytes("01"), 3, params.substr(0, n));
    TSNMPRec reply;
    ASSERT_TRUE(reply.ParsePacket(msg));
    EXPECT_EQ(reply.AuthParamsPos(), 0u) << n;
    EXPECT_FALSE(sent->VerifyReplyDigest(msg, reply)) << n;
  }
}

}  // namespace
