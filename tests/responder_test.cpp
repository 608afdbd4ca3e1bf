// The authoritative version-3 engine without a network: requests made with the
// record as a manager makes them, judged and answered by TV3Responder; its
// answers decoded and checked as the manager checks them (digest, decryption,
// time window).
#include <gtest/gtest.h>

#include <string>

#include "hex.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/responder.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

const std::string kEngine = Bytes("80 00 1F 88 05 61 67 65 6E 74 2D 31");
const std::string kSysDescr = "1.3.6.1.2.1.1.1.0";

// A manager's request: a GET of sysDescr.0 as user, to an engine ID with a
// notion of its clock.
struct Manager {
  TSNMPRec Rec;
  std::string Request(const TV3User& user, const std::string& engine, int32_t boots, int32_t time,
                      bool reportable = true) {
    Rec.Reset();
    Rec.Version = SnmpVersion::V3;
    Rec.PDUType = PduType::GetRequest;
    Rec.ID = 5150;
    Rec.AddVariable(kSysDescr, "", BerTag::Null);
    ApplyUser(Rec, user);
    Rec.AuthEngineID = engine;
    Rec.AuthEngineBoots = boots;
    Rec.AuthEngineTime = time;
    Rec.AuthEngineTimeStamp = GetTick();
    Rec.FlagReportable = reportable;
    Rec.SetNextMsgID(777);
    std::string bytes = Rec.BuildPacket();
    Rec.ID = 5150;
    return bytes;
  }
};

class ResponderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    own = TV3Engine{kEngine, 3, 86400, GetTick()};
    responder.AddUser(authPriv, kEngine);
    responder.AddUser(authOnly, kEngine);
    responder.AddUser(plain, kEngine);
  }
  // Judges bytes as our engine.
  TV3Verdict Judge(const std::string& bytes, std::string& answer) {
    EXPECT_TRUE(request.ParsePacket(bytes));
    return responder.Judge(request, bytes, own, answer, user);
  }

  TV3User authPriv{"alice",           TV3Flags::AuthPriv, TV3Auth::AuthSHA256,
                   "alice-auth-pass", TV3Priv::PrivAES,   "alice-priv-pass"};
  TV3User authOnly{"bob",           TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
                   "bob-auth-pass", TV3Priv::PrivAES,     ""};
  TV3User plain{"carol", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivAES, ""};
  TV3Engine own;
  TV3Responder responder;
  TSNMPRec request;
  const TV3User* user = nullptr;
  Manager manager;
};

// Engine discovery (RFC 3414 4): an empty engine ID, and also a wrong one, get
// the Report of usmStatsUnknownEngineIDs carrying our engine ID, boots and
// time, under the request's msgID; the counter counts.
TEST_F(ResponderTest, DiscoveryReportTellsOurEngine) {
  const TV3User nobody{"", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivAES, ""};
  for (const std::string& engine : {std::string(), Bytes("80 00 00 00 05 09 09 09 09 09")}) {
    std::string answer;
    EXPECT_EQ(Judge(manager.Request(nobody, engine, 0, 0), answer), TV3Verdict::UnknownEngineID);
    TSNMPRec report;
    ASSERT_TRUE(report.ParsePacket(answer));
    EXPECT_EQ(report.PDUType, PduType::Report);
    EXPECT_EQ(report.MsgID(), 777);
    EXPECT_EQ(report.AuthEngineID, kEngine);
    EXPECT_EQ(report.AuthEngineBoots, 3);
    EXPECT_NEAR(report.AuthEngineTime, 86400, 2);
    EXPECT_EQ(report.Flags, TV3Flags::NoAuthNoPriv);
    ASSERT_EQ(report.VariableCount(), 1);
    EXPECT_EQ(report.Variable(0).OidText, UsmStats::UnknownEngineIDs);
  }
  EXPECT_EQ(responder.Count(TV3Verdict::UnknownEngineID), 2u);
}

// Each refusal of the inbound check gets the Report its verdict names when
// the message asks for one, and nothing when it does not.
TEST_F(ResponderTest, RefusalsGetTheReportTheyName) {
  TV3User stranger = authOnly;
  stranger.Name = "mallory";
  TV3User wrongKey = authOnly;
  wrongKey.AuthPassword = "not-bobs-password";
  // bob has no privacy key.
  TV3User aboveKeys = authOnly;
  aboveKeys.Level = TV3Flags::AuthPriv;
  aboveKeys.PrivPassword = "bob-has-no-privacy";
  TV3User wrongPriv = authPriv;
  wrongPriv.PrivPassword = "not-alices-privacy";
  struct Case {
    const char* name;
    TV3User as;
    int32_t boots;
    TV3Verdict verdict;
    const char* counter;
    TV3Flags reportLevel;
  } cases[] = {
      {"unknown user", stranger, 3, TV3Verdict::UnknownUserName, UsmStats::UnknownUserNames,
       TV3Flags::NoAuthNoPriv},
      {"wrong digest", wrongKey, 3, TV3Verdict::WrongDigest, UsmStats::WrongDigests,
       TV3Flags::NoAuthNoPriv},
      {"a level without the user's key", aboveKeys, 3, TV3Verdict::UnsupportedSecLevel,
       UsmStats::UnsupportedSecLevels, TV3Flags::NoAuthNoPriv},
      {"old boots", authOnly, 2, TV3Verdict::NotInTimeWindow, UsmStats::NotInTimeWindows,
       TV3Flags::AuthNoPriv},
      {"wrong privacy key", wrongPriv, 3, TV3Verdict::DecryptionError, UsmStats::DecryptionErrors,
       TV3Flags::NoAuthNoPriv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    EXPECT_EQ(Judge(manager.Request(c.as, kEngine, c.boots, 86400), answer), c.verdict);
    EXPECT_EQ(user, nullptr);
    TSNMPRec report;
    ASSERT_TRUE(report.ParsePacket(answer));
    EXPECT_EQ(report.PDUType, PduType::Report);
    EXPECT_EQ(report.Flags, c.reportLevel);
    ASSERT_EQ(report.VariableCount(), 1);
    EXPECT_EQ(report.Variable(0).OidText, c.counter);
    EXPECT_EQ(report.Variable(0).ValueText, "1");
    // The authenticated Report passes the manager's digest check.
    if (c.reportLevel == TV3Flags::AuthNoPriv) {
      EXPECT_TRUE(manager.Rec.VerifyReplyDigest(answer, report));
    }

    EXPECT_EQ(Judge(manager.Request(c.as, kEngine, c.boots, 86400, false), answer), c.verdict);
    EXPECT_TRUE(answer.empty());
  }
}

// A request below the user's lowest level, with the keys it claims, passes
// the security check: the access control answers it (authorizationError), as
// an agent's views do.
TEST_F(ResponderTest, BelowTheUsersLevelIsForTheAccessControl) {
  TV3User below = authPriv;
  below.Level = TV3Flags::AuthNoPriv;
  std::string answer;
  EXPECT_EQ(Judge(manager.Request(below, kEngine, 3, 86400), answer), TV3Verdict::Accepted);
  ASSERT_NE(user, nullptr);
  EXPECT_FALSE(LevelAtLeast(request.Flags, user->Level));
}

// An accepted request is answered at its security level: encrypted and
// authenticated under the user's keys for our engine, with the request's
// msgID, request-id and context; the manager's own checks take it.
TEST_F(ResponderTest, AnswersAtTheRequestsSecurityLevel) {
  for (const TV3User* as : {&authPriv, &authOnly, &plain}) {
    SCOPED_TRACE(as->Name);
    std::string answer;
    const std::string bytes = manager.Request(*as, kEngine, 3, 86400);
    ASSERT_EQ(Judge(bytes, answer), TV3Verdict::Accepted);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Name, as->Name);
    EXPECT_TRUE(answer.empty());
    ASSERT_EQ(request.VariableCount(), 1);
    EXPECT_EQ(request.Variable(0).OidText, kSysDescr);

    TSNMPRec response;
    response.PDUType = PduType::GetResponse;
    response.AddVariable(kSysDescr, "a simulated router", BerTag::OctetString);
    answer = responder.Answer(request, *user, own, response);
    ASSERT_FALSE(answer.empty());

    TSNMPRec reply;
    ASSERT_TRUE(reply.ParsePacket(answer));
    EXPECT_EQ(reply.Flags, as->Level);
    EXPECT_EQ(reply.Encrypted(), as->Level == TV3Flags::AuthPriv);
    EXPECT_EQ(reply.MsgID(), 777);
    EXPECT_TRUE(manager.Rec.VerifyReplyDigest(answer, reply));
    ASSERT_TRUE(manager.Rec.DecryptReply(answer, reply));
    EXPECT_EQ(reply.ID, 5150);
    EXPECT_EQ(reply.PDUType, PduType::GetResponse);
    ASSERT_EQ(reply.VariableCount(), 1);
    EXPECT_EQ(reply.Variable(0).ValueText, "a simulated router");
  }
}

// One responder serves several engines: a request to one engine is refused by
// another (its keys are localized to the first), and each answers under its
// own engine ID.
TEST_F(ResponderTest, EnginesShareUsersNotKeys) {
  const TV3Engine other{Bytes("80 00 1F 88 05 61 67 65 6E 74 2D 32"), 1, 10, GetTick()};
  std::string answer;
  const std::string toOther = manager.Request(authOnly, other.EngineID, 1, 10);
  ASSERT_TRUE(request.ParsePacket(toOther));
  EXPECT_EQ(responder.Judge(request, toOther, own, answer, user), TV3Verdict::UnknownEngineID);
  ASSERT_TRUE(request.ParsePacket(toOther));
  EXPECT_EQ(responder.Judge(request, toOther, other, answer, user), TV3Verdict::Accepted);
  TSNMPRec response;
  response.PDUType = PduType::GetResponse;
  answer = responder.Answer(request, *user, other, response);
  TSNMPRec reply;
  ASSERT_TRUE(reply.ParsePacket(answer));
  EXPECT_EQ(reply.AuthEngineID, other.EngineID);
  EXPECT_TRUE(manager.Rec.VerifyReplyDigest(answer, reply));
}

}  // namespace
