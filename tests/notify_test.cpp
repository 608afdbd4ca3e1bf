// The notification receiver without a real sender: messages made with the
// record (as a sender makes them) or by hand, judged by TNotificationReceiver;
// its answers decoded and checked as the sender would check them. Also our
// engine ID and the receiving socket on loopback.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"
#include "net/ticks.h"
#include "net/udpreceiver.h"
#include "net/udpsocket.h"
#include "snmp/asn1util.h"
#include "snmp/localengine.h"
#include "snmp/receiver.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

// Plays the sender to a TNotificationReceiver: builds SNMP v1, v2c and v3 messages, hands the
// bytes to Handle, and judges the verdict it returns and the reply it leaves in a string. Replies
// are parsed into a second record and compared with the one that was sent; for v3 the sending
// record also checks the digest and decrypts. The receiver keeps counters and a clock per sending
// engine between calls, so the order of messages within a test matters. Further tests cover the
// engine ID and TUDPReceiver on loopback ports chosen by the system.
const std::string kSysUpTime = "1.3.6.1.2.1.1.3.0";
const std::string kTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
const std::string kColdStart = "1.3.6.1.6.3.1.1.5.1";
const std::string kSenderEngine = Bytes("80 00 1F 88 04 73 65 6E 64 65 72");
const std::string kOurEngine = Bytes("80 00 00 00 05 01 02 03 04 05 06 07 08");
const std::string kUnknownEngineIDs = "1.3.6.1.6.3.15.1.1.4.0";
const std::string kNotInTimeWindows = "1.3.6.1.6.3.15.1.1.2.0";

// A notification as a sender builds it: sysUpTime.0, snmpTrapOID.0, one more binding.
void FillNotification(TSNMPRec& rec, int32_t version, int32_t pduType) {
  // The reset comes first, so callers set their own fields after this call, as Community and
  // V3Sender::Build do; fields set earlier would be lost.
  rec.Reset();
  rec.Version = version;
  rec.PDUType = pduType;
  // These two bindings must stay first and in this order: the receiver answers anything else with
  // NoTrapHeader, as the last receiver test shows.
  rec.AddVariable(kSysUpTime, "12345", BerTag::TimeTicks);
  rec.AddVariable(kTrapOid, kColdStart, BerTag::ObjectId);
  rec.AddVariable("1.3.6.1.2.1.1.5.0", "host-a", BerTag::OctetString);
}

// Builds a community message around the standard three bindings. It also takes PDU types that are
// no notification, or that do not belong to the version, so that the refusals can be tested with
// otherwise correct bytes.
std::string Community(int32_t version, int32_t pduType, const std::string& community,
                      int32_t id = 7) {
  TSNMPRec rec;
  FillNotification(rec, version, pduType);
  rec.Community = community;
  rec.ID = id;
  return rec.BuildPacket();
}

std::string V1Trap(const std::string& community) {
  TSNMPRec rec;
  rec.Version = SnmpVersion::V1;
  rec.Community = community;
  rec.PDUType = PduType::Trap;
  rec.OldTrapEnterprise = "1.3.6.1.4.1.8072.2.3";
  rec.OldTrapHost = "10.0.0.1";
  // In SNMPv1 generic trap 6 is enterpriseSpecific, the one value with which the specific code, 17
  // here, has a meaning.
  rec.OldTrapGen = 6;
  rec.OldTrapSpec = 17;
  rec.OldTrapTimeTicks = 100;
  rec.AddVariable("1.3.6.1.2.1.1.5.0", "host-a", BerTag::OctetString);
  return rec.BuildPacket();
}

// A version-3 message of a user under an engine ID, boots and time; the record
// is left as sent so that answers can be checked with it.
struct V3Sender {
  // Stays filled after Build, because the tests later use its keys to verify and decrypt the
  // receiver's answer and its bindings to compare with the answer's.
  TSNMPRec Rec;
  // Cipher and privacy password are kept outside Rec because Build resets Rec; a test sets them
  // here before it calls Build.
  TV3Priv PrivMode = TV3Priv::PrivAES;
  std::string PrivPassword;
  std::string Build(int32_t pduType, const std::string& user, TV3Flags level, TV3Auth mode,
                    const std::string& password, const std::string& engine, int32_t boots,
                    int32_t time, bool reportable = false) {
    // Has to run before the assignments below, since it resets the record.
    FillNotification(Rec, SnmpVersion::V3, pduType);
    Rec.PrivMode = PrivMode;
    Rec.PrivPassword = PrivPassword;
    // Request-id 4242 and msgID 9191 differ so that an answer which put one in the place of the
    // other would fail the checks.
    Rec.ID = 4242;
    Rec.UserName = user;
    Rec.Flags = level;
    Rec.AuthMode = mode;
    Rec.Password = password;
    Rec.AuthEngineID = engine;
    Rec.AuthEngineBoots = boots;
    Rec.AuthEngineTime = time;
    Rec.AuthEngineTimeStamp = GetTick();
    Rec.FlagReportable = reportable;
    // The sender's msgID differs from its request-id, as net-snmp's do.
    Rec.SetNextMsgID(9191);
    std::string bytes = Rec.BuildPacket();
    // Sets the request-id once more after building, so that the kept record holds 4242 whatever
    // the building left in it.
    Rec.ID = 4242;
    return bytes;
  }
};

// A version-3 trap put together by hand: msgFlags and msgSecurityModel as hex,
// the security parameters' content as hex, an empty scoped PDU header.
std::string V3Hand(const std::string& flags, const std::string& model, const std::string& params) {
  // The pieces are nested through BerObject, which works out the lengths, so flags, model or
  // parameters can be varied without recounting the enclosing headers. The hex fragments are
  // joined without spaces, for example "04 01" and "00" to "04 0100", so Bytes has to read digits
  // in pairs and not rely on the gaps.
  const std::string pdu = Bytes("A7 0B 02 01 01 02 01 00 02 01 00 30 00");
  const std::string global =
      BerObject(Bytes("02 01 01 02 02 05 C0 04 01" + flags + "02 01" + model), BerTag::Sequence);
  return BerObject(Bytes("02 01 03") + global + BerObject(Bytes(params), BerTag::OctetString) +
                       BerObject(Bytes("04 00 04 00") + pdu, BerTag::Sequence),
                   BerTag::Sequence);
}
// The user name and both engine fields of this header are empty or zero, so a frame that decodes
// properly gets as far as the user lookup and ends there with UnknownUser.
const std::string kPlainParams = "30 0E 04 00 02 01 00 02 01 00 04 00 04 00 04 00";

// Gives every test a receiver of its own, since GoogleTest makes a new fixture object per test:
// counters and remembered sender clocks do not carry over. The users differ in their minimum level
// and in which keys they have, so that a message can be wrong in one respect while the rest fits.
class ReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rx.EngineID = kOurEngine;
    rx.AddCommunity("meadow");
    rx.AddCommunity("pasture");
    // The level is the least the user may send with. The empty privacy password means there is no
    // privacy key, so an encrypted message for this user is UnsupportedSecLevel although its
    // digest is right.
    rx.AddUser({"md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "kelvast-md5-pass",
                TV3Priv::PrivAES, ""});
    rx.AddUser({"shauser", TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1, "kelvast-sha-pass",
                TV3Priv::PrivAES, ""});
    rx.AddUser({"plainuser", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivAES, ""});
    // With AuthPriv as the minimum, a message that is authenticated but not encrypted is refused
    // for this user.
    rx.AddUser({"aesuser", TV3Flags::AuthPriv, TV3Auth::AuthSHA256, "kelvast-aes-pass",
                TV3Priv::PrivAES256, "kelvast-aes-priv"});
    // Has a privacy key but a minimum of AuthNoPriv, so this user may send with or without
    // encryption; the table of v3 traps tries both.
    rx.AddUser({"desuser", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "kelvast-des-pass",
                TV3Priv::PrivDES, "kelvast-des-priv"});
  }
  TNotificationReceiver rx;
  // Passed to each Handle call in turn, so a reply left from an earlier message would show up as a
  // failure where no reply is expected.
  std::string answer;
};

// The bindings of a record as "OID=TAG:VALUE" lines, for comparing two records.
std::string Bindings(const TSNMPRec& rec) {
  std::string out;
  for (int32_t i = 0; i < rec.VariableCount(); ++i) {
    const TSNMPMib& m = rec.Variable(i);
    // Values are written in hex so that binary ones compare and print cleanly. The order of the
    // bindings is part of the text, so a reordered answer counts as different.
    out += m.OidText + "=" + std::to_string(m.ValueTag) + ":" + Hex(m.ValueText) + "\n";
  }
  return out;
}

}  // namespace

TEST_F(ReceiverTest, CommunityNotificationsAreAcceptedOnlyWithAKnownCommunity) {
  struct Case {
    const char* Name;
    std::string Bytes;
    TNotifyVerdict Verdict;
  };
  // The communities "meadowx" and "mead" are one letter longer and two shorter than the known one:
  // a comparison of prefixes, either way round, would let one of them in.
  const Case cases[] = {
      {"v1 trap", V1Trap("meadow"), TNotifyVerdict::Accepted},
      {"v1 trap, second community", V1Trap("pasture"), TNotifyVerdict::Accepted},
      {"v2c trap", Community(SnmpVersion::V2c, PduType::V2Trap, "meadow"),
       TNotifyVerdict::Accepted},
      {"v1 trap, unknown community", V1Trap("public"), TNotifyVerdict::UnknownCommunity},
      {"v2c trap, unknown community", Community(SnmpVersion::V2c, PduType::V2Trap, "meadowx"),
       TNotifyVerdict::UnknownCommunity},
      {"v2c trap, community prefix", Community(SnmpVersion::V2c, PduType::V2Trap, "mead"),
       TNotifyVerdict::UnknownCommunity},
      {"v2c get", Community(SnmpVersion::V2c, PduType::GetRequest, "meadow"),
       TNotifyVerdict::NotNotification},
      {"v2c response", Community(SnmpVersion::V2c, PduType::GetResponse, "meadow"),
       TNotifyVerdict::NotNotification},
      {"v2-trap PDU in version 1", Community(SnmpVersion::V1, PduType::V2Trap, "meadow"),
       TNotifyVerdict::NotNotification},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rx.Handle(c.Bytes, answer), c.Verdict) << c.Name;
    EXPECT_TRUE(answer.empty()) << c.Name;
  }
  // Verdicts are counted separately: three rows are accepted and three have an unknown community,
  // while the three NotNotification rows must add to neither.
  EXPECT_EQ(rx.Count(TNotifyVerdict::Accepted), 3u);
  EXPECT_EQ(rx.Count(TNotifyVerdict::UnknownCommunity), 3u);
}

TEST_F(ReceiverTest, AcceptedNotificationIsDecoded) {
  ASSERT_EQ(rx.Handle(V1Trap("meadow"), answer), TNotifyVerdict::Accepted);
  // The reference is read only before the next Handle call, after which Notification() gives the
  // newer message.
  const TSNMPRec& n = rx.Notification();
  EXPECT_EQ(n.Version, SnmpVersion::V1);
  EXPECT_EQ(n.OldTrapEnterprise, "1.3.6.1.4.1.8072.2.3");
  EXPECT_EQ(n.OldTrapHost, "10.0.0.1");
  EXPECT_EQ(n.OldTrapGen, 6);
  EXPECT_EQ(n.OldTrapSpec, 17);
  EXPECT_EQ(n.OldTrapTimeTicks, 100);
  ASSERT_EQ(n.VariableCount(), 1);

  ASSERT_EQ(rx.Handle(Community(SnmpVersion::V2c, PduType::V2Trap, "pasture"), answer),
            TNotifyVerdict::Accepted);
  EXPECT_EQ(rx.Notification().Community, "pasture");
  EXPECT_EQ(rx.Notification().FindValue(kTrapOid), kColdStart);
}

TEST_F(ReceiverTest, V2cInformIsAnsweredWithItsRequestIdAndBindings) {
  // A request-id other than the default 7 and several bytes long shows that the answer takes it
  // from the inform.
  const std::string inform = Community(SnmpVersion::V2c, PduType::InformRequest, "meadow", 1234567);
  ASSERT_EQ(rx.Handle(inform, answer), TNotifyVerdict::Accepted);
  ASSERT_FALSE(answer.empty());
  TSNMPRec sent, got;
  ASSERT_TRUE(sent.ParsePacket(inform));
  ASSERT_TRUE(got.ParsePacket(answer));
  EXPECT_EQ(got.Version, SnmpVersion::V2c);
  EXPECT_EQ(got.Community, "meadow");
  EXPECT_EQ(got.PDUType, PduType::GetResponse);
  EXPECT_EQ(got.ID, 1234567);
  EXPECT_EQ(got.ErrorStatus, 0);
  EXPECT_EQ(got.ErrorIndex, 0);
  // A Response to an inform repeats its bindings unchanged, values and types included.
  EXPECT_EQ(Bindings(got), Bindings(sent));

  // An inform with an unknown community gets no answer.
  EXPECT_EQ(rx.Handle(Community(SnmpVersion::V2c, PduType::InformRequest, "public"), answer),
            TNotifyVerdict::UnknownCommunity);
  // The string still held the previous answer before this call, so this also shows that Handle
  // empties it when nothing is to be sent.
  EXPECT_TRUE(answer.empty());
}

// Each datagram here must be refused as a whole, without an answer and without upsetting the
// receiver: the good trap handed over afterwards is still accepted.
TEST_F(ReceiverTest, MalformedDatagramsAreUndecodable) {
  const std::string good = Community(SnmpVersion::V2c, PduType::V2Trap, "meadow");
  std::string trailing = good + std::string(1, '\0');
  std::string cut = good.substr(0, good.size() - 1);
  std::string longer = good;
  // The message is short enough for its length to fit in the one byte after the tag. The content
  // is 85 bytes (3 version, 8 community, 74 PDU), so the header now claims 86, one more than there
  // are.
  longer[1] = static_cast<char>(longer[1] + 1);
  std::string badPduLength = good;
  // Counts to the length byte of the PDU: 2 bytes of outer header, 3 of version, 2 of community
  // header, 6 of "meadow" and 1 of PDU tag give index 14. The true length there is 72; 0x7F claims
  // 127, which runs past the end of the datagram while the outer length stays right.
  badPduLength[2 + 3 + 2 + 6 + 1] = static_cast<char>(0x7F);
  // The lengths all add up; the fault is an INTEGER inside the binding list where a SEQUENCE of
  // OID and value belongs.
  std::string primitiveValueAsList = Bytes(
      "30 1C 02 01 01 04 06 6D 65 61 64 6F 77 A7 0F 02 01 01 02 01 00 02 01 00 30 04 02 02 00 00");
  // In the long length form the low bits of 84 announce four length bytes, here the largest 32-bit
  // value, so a reader adding it to an offset in 32 bits would wrap round. The msgFlags value 02
  // sets the privacy bit without the authentication bit, a combination SNMPv3 forbids.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"one byte", Bytes("30")},
      {"text", "hello, listener"},
      {"trailing byte", trailing},
      {"cut short", cut},
      {"outer length too long", longer},
      {"PDU length past the end", badPduLength},
      {"binding that is no SEQUENCE", primitiveValueAsList},
      {"version 2", Bytes("30 0B 02 01 02 04 00 A7 04 02 01 01 30 00")},
      {"long length form", Bytes("30 84 FF FF FF FF 02 01 01")},
      {"v3 with another security model", V3Hand("00", "02", "04 00")},
      {"v3 privacy without authentication", V3Hand("02", "03", kPlainParams)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(rx.Handle(bytes, answer), TNotifyVerdict::Undecodable) << name;
    EXPECT_TRUE(answer.empty()) << name;
  }
  // The hand-made version-3 frames are well-formed apart from their one fault.
  EXPECT_EQ(rx.Handle(good, answer), TNotifyVerdict::Accepted);
  // The same builder with permitted flags and model gets past decoding, which shows that the
  // refusal of flags 02 above was not caused by the frame itself.
  EXPECT_EQ(rx.Handle(V3Hand("00", "03", kPlainParams), answer), TNotifyVerdict::UnknownUser);
}

TEST_F(ReceiverTest, V3TrapsUnderTheSendersEngine) {
  // One time for all messages from this engine, together with boots 3: the receiver remembers the
  // sender's clock, and differing values could turn a later case into NotInTimeWindow.
  const int32_t t = 5000;
  struct Case {
    const char* Name;
    std::string User;
    TV3Flags Level;
    TV3Auth Mode;
    std::string Password;
    TNotifyVerdict Verdict;
    // Rows that end at the verdict get AES and no privacy password, which suits messages sent
    // without encryption.
    TV3Priv Priv = TV3Priv::PrivAES;
    std::string PrivPassword = "";
  };
  // The rows also pin down the order of the checks. A level the user lacks a key for, or one below
  // the minimum, is UnsupportedSecLevel; a digest made with the wrong password or algorithm is
  // WrongDigest; DecryptionError comes up where the digest was right and the privacy key or cipher
  // was not. MD5 and SHA-1 digests are both cut to 12 bytes in SNMPv3, so the wrong algorithm
  // shows in the value and not in the length.
  const Case cases[] = {
      {"sha-256 and aes-256", "aesuser", TV3Flags::AuthPriv, TV3Auth::AuthSHA256,
       "kelvast-aes-pass", TNotifyVerdict::Accepted, TV3Priv::PrivAES256, "kelvast-aes-priv"},
      {"md5 and des", "desuser", TV3Flags::AuthPriv, TV3Auth::AuthMD5, "kelvast-des-pass",
       TNotifyVerdict::Accepted, TV3Priv::PrivDES, "kelvast-des-priv"},
      {"privacy user without privacy", "desuser", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
       "kelvast-des-pass", TNotifyVerdict::Accepted},
      {"wrong privacy password", "aesuser", TV3Flags::AuthPriv, TV3Auth::AuthSHA256,
       "kelvast-aes-pass", TNotifyVerdict::DecryptionError, TV3Priv::PrivAES256, "not-the-one"},
      {"wrong cipher", "desuser", TV3Flags::AuthPriv, TV3Auth::AuthMD5, "kelvast-des-pass",
       TNotifyVerdict::DecryptionError, TV3Priv::PrivAES, "kelvast-des-priv"},
      {"below a privacy user's level", "aesuser", TV3Flags::AuthNoPriv, TV3Auth::AuthSHA256,
       "kelvast-aes-pass", TNotifyVerdict::UnsupportedSecLevel},
      {"privacy for a user without its key", "md5user", TV3Flags::AuthPriv, TV3Auth::AuthMD5,
       "kelvast-md5-pass", TNotifyVerdict::UnsupportedSecLevel, TV3Priv::PrivAES, "anything"},
      {"md5", "md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "kelvast-md5-pass",
       TNotifyVerdict::Accepted},
      {"sha", "shauser", TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1, "kelvast-sha-pass",
       TNotifyVerdict::Accepted},
      {"plain user, no authentication", "plainuser", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "",
       TNotifyVerdict::Accepted},
      {"wrong password", "md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "kelvast-md5-pasS",
       TNotifyVerdict::WrongDigest},
      {"wrong digest algorithm", "shauser", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
       "kelvast-sha-pass", TNotifyVerdict::WrongDigest},
      {"below the user's level", "md5user", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "",
       TNotifyVerdict::UnsupportedSecLevel},
      {"authentication for a user without a key", "plainuser", TV3Flags::AuthNoPriv,
       TV3Auth::AuthMD5, "anything", TNotifyVerdict::UnsupportedSecLevel},
      {"unknown user", "nobody", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, "kelvast-md5-pass",
       TNotifyVerdict::UnknownUser},
  };
  for (const Case& c : cases) {
    V3Sender s;
    s.PrivMode = c.Priv;
    s.PrivPassword = c.PrivPassword;
    const std::string bytes =
        s.Build(PduType::V2Trap, c.User, c.Level, c.Mode, c.Password, kSenderEngine, 3, t);
    EXPECT_EQ(rx.Handle(bytes, answer), c.Verdict) << c.Name;
    EXPECT_TRUE(answer.empty()) << c.Name;
    if (c.Verdict == TNotifyVerdict::Accepted) {
      EXPECT_EQ(rx.Notification().UserName, c.User) << c.Name;
      // The level reported is the one the message used, not the user's minimum: for "desuser" it
      // is AuthPriv in one row and AuthNoPriv in another.
      EXPECT_EQ(rx.Notification().Flags, c.Level) << c.Name;
      EXPECT_EQ(rx.Notification().FindValue(kTrapOid), kColdStart) << c.Name;
      EXPECT_EQ(rx.Notification().VariableCount(), 3) << c.Name;
    }
  }

  // Keys for any engine: the same user under another engine ID is accepted too.
  V3Sender other;
  // Boots 1 and time 10 lie far behind the 3 and 5000 already seen from kSenderEngine. Acceptance
  // shows that the clock is kept per engine ID and not per user.
  EXPECT_EQ(
      rx.Handle(other.Build(PduType::V2Trap, "md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
                            "kelvast-md5-pass", Bytes("80 00 1F 88 04 6F 74 68 65 72"), 1, 10),
                answer),
      TNotifyVerdict::Accepted);

  // One changed byte outside the digest breaks it.
  V3Sender s;
  std::string bytes = s.Build(PduType::V2Trap, "md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
                              "kelvast-md5-pass", kSenderEngine, 3, t);
  // The last byte is the final letter of "host-a", which is not encrypted here. Changing 0x61 to
  // 0x60 leaves all tags and lengths valid, so the message still decodes and the digest alone can
  // give it away.
  bytes[bytes.size() - 1] ^= 0x01;
  EXPECT_EQ(rx.Handle(bytes, answer), TNotifyVerdict::WrongDigest);
}

TEST_F(ReceiverTest, V3TrapsOlderThanTheSendersClockAreRefused) {
  // Each call makes a new sender, so what carries over from one call to the next is the receiver's
  // memory of the engine's boots and time. The calls below build on each other and cannot be
  // reordered.
  auto trap = [&](int32_t boots, int32_t time) {
    V3Sender s;
    return rx.Handle(s.Build(PduType::V2Trap, "md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
                             "kelvast-md5-pass", kSenderEngine, boots, time),
                     answer);
  };
  // The first authenticated message sets the clock for this engine; there is nothing yet to
  // compare it with.
  EXPECT_EQ(trap(5, 10000), TNotifyVerdict::Accepted);
  EXPECT_EQ(trap(5, 9900), TNotifyVerdict::Accepted);  // within 150 s
  // 1000 s behind the 10000 seen earlier, well over the 150 s allowed.
  EXPECT_EQ(trap(5, 9000), TNotifyVerdict::NotInTimeWindow);
  // Fewer boots are refused whatever the time says: 20000 is later than 10000, but it belongs to
  // an earlier run of the sender.
  EXPECT_EQ(trap(4, 20000), TNotifyVerdict::NotInTimeWindow);
  EXPECT_EQ(trap(6, 1), TNotifyVerdict::Accepted);  // a restart of the sender
  // The very message accepted at the start is now refused, because boots 6 has been seen since.
  EXPECT_EQ(trap(5, 10000), TNotifyVerdict::NotInTimeWindow);
  // The largest boots value is refused although it is higher than 6: SNMPv3 treats an engine whose
  // counter has reached this maximum as outside the time window.
  EXPECT_EQ(trap(2147483647, 1), TNotifyVerdict::NotInTimeWindow);
  // A noAuthNoPriv message carries no trusted time: it is not judged by it.
  V3Sender s;
  EXPECT_EQ(rx.Handle(s.Build(PduType::V2Trap, "plainuser", TV3Flags::NoAuthNoPriv,
                              TV3Auth::AuthMD5, "", kSenderEngine, 1, 1),
                      answer),
            TNotifyVerdict::Accepted);
}

TEST_F(ReceiverTest, DiscoveryProbeGetsAReportWithOurEngine) {
  // The probe our requester sends (and net-snmp's is the same in substance).
  TSNMPRec probe;
  // No engine ID and no user are set, which is what makes this a discovery probe. No separate
  // msgID is set either, so 77 serves both as msgID and as request-id, and the report must bring
  // back both.
  probe.Version = SnmpVersion::V3;
  probe.FlagReportable = true;
  probe.PDUType = PduType::GetRequest;
  probe.ID = 77;
  const std::string bytes = probe.BuildPacket();
  ASSERT_EQ(rx.Handle(bytes, answer), TNotifyVerdict::Answered);
  TSNMPRec report;
  ASSERT_TRUE(report.ParsePacket(answer));
  EXPECT_EQ(report.PDUType, PduType::Report);
  EXPECT_EQ(report.MsgID(), 77);
  EXPECT_EQ(report.ID, 77);
  EXPECT_EQ(report.Flags, TV3Flags::NoAuthNoPriv);
  EXPECT_FALSE(report.FlagReportable);
  EXPECT_EQ(report.AuthEngineID, kOurEngine);
  EXPECT_EQ(report.AuthEngineBoots, kLocalEngineBoots);
  // The clock may tick between the making of the report and this line, hence the margin of 2
  // seconds.
  EXPECT_NEAR(report.AuthEngineTime, LocalEngineTime(), 2);
  ASSERT_EQ(report.VariableCount(), 1);
  EXPECT_EQ(report.Variable(0).OidText, kUnknownEngineIDs);
  EXPECT_EQ(report.Variable(0).ValueTag, BerTag::Counter32);

  // Without the reportable flag nothing goes back.
  probe.FlagReportable = false;
  // The verdict changes along with the reply: Answered stands for a probe that got its report,
  // UnknownEngineID for the same probe left without one.
  EXPECT_EQ(rx.Handle(probe.BuildPacket(), answer), TNotifyVerdict::UnknownEngineID);
  EXPECT_TRUE(answer.empty());
}

TEST_F(ReceiverTest, V3InformUnderOurEngineIsAnsweredAuthenticated) {
  // For an inform the receiver is the authoritative engine, so the sender has to use the
  // receiver's engine ID, boots and time, unlike the traps above that go under the sender's own.
  for (TV3Auth mode : {TV3Auth::AuthMD5, TV3Auth::AuthSHA1}) {
    const bool md5 = mode == TV3Auth::AuthMD5;
    V3Sender s;
    const std::string bytes =
        s.Build(PduType::InformRequest, md5 ? "md5user" : "shauser", TV3Flags::AuthNoPriv, mode,
                md5 ? "kelvast-md5-pass" : "kelvast-sha-pass", kOurEngine, kLocalEngineBoots,
                LocalEngineTime(), true);
    ASSERT_EQ(rx.Handle(bytes, answer), TNotifyVerdict::Accepted);
    TSNMPRec response;
    ASSERT_TRUE(response.ParsePacket(answer));
    EXPECT_EQ(response.PDUType, PduType::GetResponse);
    // The msgID pairs the answer with the message and the request-id pairs it with the PDU, so
    // both have to come back, each in its own place.
    EXPECT_EQ(response.MsgID(), 9191);
    EXPECT_EQ(response.ID, 4242);
    EXPECT_EQ(response.Flags, TV3Flags::AuthNoPriv);
    EXPECT_EQ(response.UserName, s.Rec.UserName);
    EXPECT_EQ(response.AuthEngineID, kOurEngine);
    EXPECT_EQ(response.ContextEngineID, kOurEngine);
    EXPECT_EQ(Bindings(response), Bindings(s.Rec));
    // The sender's own check of the digest.
    EXPECT_TRUE(s.Rec.VerifyReplyDigest(answer, response));
  }
}

TEST_F(ReceiverTest, V3InformWithPrivacyIsAnsweredEncrypted) {
  V3Sender s;
  s.PrivMode = TV3Priv::PrivAES256;
  s.PrivPassword = "kelvast-aes-priv";
  const std::string bytes =
      s.Build(PduType::InformRequest, "aesuser", TV3Flags::AuthPriv, TV3Auth::AuthSHA256,
              "kelvast-aes-pass", kOurEngine, kLocalEngineBoots, LocalEngineTime(), true);
  ASSERT_EQ(rx.Handle(bytes, answer), TNotifyVerdict::Accepted);
  TSNMPRec response;
  // Parsing succeeds on an encrypted answer but yields just the header fields. The PDU type,
  // request-id and bindings can be checked only after DecryptReply below has filled them in.
  ASSERT_TRUE(response.ParsePacket(answer));
  EXPECT_EQ(response.Flags, TV3Flags::AuthPriv);
  EXPECT_TRUE(response.Encrypted());
  EXPECT_EQ(answer.find("host-a"), std::string::npos);  // nothing of the PDU in plain
  // The digest is checked before decryption and over the bytes as received, since in SNMPv3 it
  // covers the encrypted form.
  ASSERT_TRUE(s.Rec.VerifyReplyDigest(answer, response));
  ASSERT_TRUE(s.Rec.DecryptReply(answer, response));
  EXPECT_EQ(response.PDUType, PduType::GetResponse);
  EXPECT_EQ(response.ID, 4242);
  EXPECT_EQ(response.MsgID(), 9191);
  EXPECT_EQ(Bindings(response), Bindings(s.Rec));
}

TEST_F(ReceiverTest, V3InformOutsideOurTimeWindowGetsAnAuthenticatedReport) {
  V3Sender s;
  const std::string bytes =
      s.Build(PduType::InformRequest, "md5user", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
              "kelvast-md5-pass", kOurEngine, kLocalEngineBoots, LocalEngineTime() - 1000, true);
  // The inform is 1000 s behind our clock, beyond the 150 s window, though its digest is right.
  // The verdict refuses it, yet a report still goes back, carrying the time the sender needs to
  // correct its clock.
  ASSERT_EQ(rx.Handle(bytes, answer), TNotifyVerdict::NotInTimeWindow);
  TSNMPRec report;
  ASSERT_TRUE(report.ParsePacket(answer));
  EXPECT_EQ(report.PDUType, PduType::Report);
  EXPECT_EQ(report.Flags, TV3Flags::AuthNoPriv);
  ASSERT_EQ(report.VariableCount(), 1);
  EXPECT_EQ(report.Variable(0).OidText, kNotInTimeWindows);
  EXPECT_NEAR(report.AuthEngineTime, LocalEngineTime(), 2);
  // The report is signed with the user's key, so the sender can tell that the clock in it is
  // genuine before adopting it.
  EXPECT_TRUE(s.Rec.VerifyReplyDigest(answer, report));

  // A wrong password gets a plain wrongDigests report, and no Response.
  V3Sender bad;
  // The time is current here, so the password is the one thing wrong. Without a proven common key
  // the report goes out unauthenticated.
  ASSERT_EQ(rx.Handle(bad.Build(PduType::InformRequest, "md5user", TV3Flags::AuthNoPriv,
                                TV3Auth::AuthMD5, "not-the-password", kOurEngine, kLocalEngineBoots,
                                LocalEngineTime(), true),
                      answer),
            TNotifyVerdict::WrongDigest);
  ASSERT_TRUE(report.ParsePacket(answer));
  EXPECT_EQ(report.PDUType, PduType::Report);
  EXPECT_EQ(report.Flags, TV3Flags::NoAuthNoPriv);
}

TEST(LocalEngine, DefaultEngineIdIsStableAndInRfc3411Form) {
  const std::string id = DefaultEngineID();
  EXPECT_EQ(id, DefaultEngineID());
  EXPECT_TRUE(ValidEngineID(id));
  ASSERT_GE(id.size(), 5u);
  EXPECT_EQ(static_cast<uint8_t>(id[0]) & 0x80, 0x80);
  EXPECT_EQ(id[4], '\x05');
  EXPECT_GT(LocalEngineTime(), 0);
  // An engine ID is 5 to 32 bytes long: four are one too few, and the 33 below are one too many.
  EXPECT_FALSE(ValidEngineID("1234"));
  EXPECT_FALSE(ValidEngineID(std::string(33, 'x')));
}

TEST(UdpReceiver, ReceivesFromAnySenderAndAnswersIt) {
  for (const char* address : {"127.0.0.1", "::1"}) {
    TUDPReceiver rx;
    // Port "0" lets the system choose a free port, so test runs do not collide; LocalPort then
    // tells which one it was.
    ASSERT_TRUE(rx.Bind(address, "0")) << address << ": " << rx.LastError();
    // The system may grant less than the 1 MiB asked for, so 64 KiB is enough to pass.
    EXPECT_GE(rx.SetReceiveBuffer(1 << 20), 1 << 16);
    const int port = rx.LocalPort();
    ASSERT_NE(port, 0);

    TUDPSocket sender;
    // Set before Connect, so that this sender runs without the sender filter that the next test
    // relies on.
    sender.ConnectFilter = false;
    sender.Connect(address, std::to_string(port));
    // The explicit length 14 (5 letters, the zero byte, 8 letters) keeps the part after the zero,
    // which a plain C string would lose; the datagram must arrive whole.
    sender.SendString(std::string("first\0datagram", 14));
    std::string data;
    TUDPAddress from;
    ASSERT_EQ(rx.Receive(data, from, 2000), TUDPReceiver::Wait::Datagram) << address;
    EXPECT_EQ(data, std::string("first\0datagram", 14));
    EXPECT_EQ(from.Text(), address);
    EXPECT_EQ(from.Port(), sender.GetLocalSinPort());

    ASSERT_TRUE(rx.SendTo("answer", from));
    EXPECT_EQ(sender.RecvPacket(2000), "answer");

    EXPECT_EQ(rx.Receive(data, from, 50), TUDPReceiver::Wait::Timeout);
    // A timeout also empties the data, so the previous datagram cannot be taken for a new one.
    EXPECT_TRUE(data.empty());
  }
}

// One socket on every address that learns where each datagram was sent and
// answers from there: a sender connected to 127.0.0.7 (which takes datagrams
// from that address alone) gets the answer; IPv6 tells ::1.
TEST(UdpReceiver, AnswersFromTheAddressAsked) {
  for (const auto& [bound, asked] :
       {std::pair<const char*, const char*>{"0.0.0.0", "127.0.0.7"}, {"::", "::1"}}) {
    TUDPReceiver rx;
    ASSERT_TRUE(rx.Bind(bound, "0")) << bound;
    // Asked for before the sender writes, because the system attaches the destination address to a
    // datagram as it is received. The socket's own bound address is a wildcard and says nothing
    // about it.
    ASSERT_TRUE(rx.LearnDestinations()) << bound << ": " << rx.LastError();
    TUDPSocket sender;
    sender.Connect(asked, std::to_string(rx.LocalPort()));
    sender.SendString("where");
    std::string data;
    TUDPAddress from, local;
    ASSERT_EQ(rx.Receive(data, from, 2000, &local), TUDPReceiver::Wait::Datagram) << asked;
    EXPECT_EQ(local.Text(), asked);
    ASSERT_TRUE(rx.SendTo("from here", from, &local));
    EXPECT_EQ(sender.RecvPacket(2000), "from here") << asked;
  }
}

TEST(UdpReceiver, BindFailureIsReported) {
  TUDPReceiver first, second;
  ASSERT_TRUE(first.Bind("127.0.0.1", "0"));
  // The first receiver still holds the port, so the second cannot have it. The same object is then
  // tried with a name that does not resolve, and that failure too must leave a non-zero error.
  EXPECT_FALSE(second.Bind("127.0.0.1", std::to_string(first.LocalPort())));
  EXPECT_NE(second.LastError(), 0);
  EXPECT_FALSE(second.Bind("not an address at all", "162"));
  EXPECT_NE(second.LastError(), 0);
}

namespace {

// A notification without sysUpTime.0 and snmpTrapOID.0 as its first two
// bindings is dropped and counted, and such an inform is not answered (as
// snmptrapd does), in versions 2c and 3 alike.
TEST_F(ReceiverTest, NotificationsWithoutTrapHeaderAreDropped) {
  using Bindings = std::vector<std::pair<std::string, int32_t>>;
  // Each list breaks one condition on the first two bindings: presence, order, the second OID, or
  // the type of the first value.
  const Bindings wrong[] = {
      {},                                                                             // none
      {{kTrapOid, BerTag::ObjectId}, {kSysUpTime, BerTag::TimeTicks}},                // swapped
      {{kSysUpTime, BerTag::TimeTicks}, {"1.3.6.1.2.1.1.5.0", BerTag::OctetString}},  // no trap OID
      {{kSysUpTime, BerTag::OctetString}, {kTrapOid, BerTag::ObjectId}},              // wrong type
  };
  uint64_t dropped = 0;
  for (const Bindings& list : wrong) {
    for (const int32_t pduType : {PduType::V2Trap, PduType::InformRequest}) {
      const std::string what =
          std::to_string(list.size()) + " bindings, PDU " + std::to_string(pduType);
      // The community is known, so the missing header is the only reason left for refusing the
      // message.
      TSNMPRec community;
      community.Version = SnmpVersion::V2c;
      community.Community = "meadow";
      community.PDUType = pduType;
      for (const auto& [oid, tag] : list)
        community.AddVariable(oid, tag == BerTag::ObjectId ? kColdStart : "1", tag);
      EXPECT_EQ(rx.Handle(community.BuildPacket(), answer), TNotifyVerdict::NoTrapHeader) << what;
      EXPECT_EQ(answer, "") << what;

      TSNMPRec v3;
      v3.Version = SnmpVersion::V3;
      v3.PDUType = pduType;
      v3.ID = 4242;
      v3.UserName = "md5user";
      v3.Flags = TV3Flags::AuthNoPriv;
      v3.AuthMode = TV3Auth::AuthMD5;
      v3.Password = "kelvast-md5-pass";
      // Engine, boots and time are our own and current, and user and password are right, so the
      // message passes the security checks and is refused for its bindings.
      v3.AuthEngineID = kOurEngine;
      v3.AuthEngineBoots = kLocalEngineBoots;
      v3.AuthEngineTime = LocalEngineTime();
      v3.AuthEngineTimeStamp = GetTick();
      for (const auto& [oid, tag] : list)
        v3.AddVariable(oid, tag == BerTag::ObjectId ? kColdStart : "1", tag);
      EXPECT_EQ(rx.Handle(v3.BuildPacket(), answer), TNotifyVerdict::NoTrapHeader) << what;
      // Even a correctly authenticated inform gets neither a Response nor a report in this case.
      EXPECT_EQ(answer, "") << what;
      dropped += 2;
    }
  }
  // Four lists, two PDU types and two versions make 16 messages, each of them counted once under
  // this verdict.
  EXPECT_EQ(rx.Count(TNotifyVerdict::NoTrapHeader), dropped);
  EXPECT_EQ(rx.Count(TNotifyVerdict::Accepted), 0u);
}

}  // namespace
