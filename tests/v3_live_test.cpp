// Version-3 requests over the network: against a private snmpd with an MD5, a
// SHA-1 and an unauthenticated user, and against a scripted UDP peer for engine
// answers that a real agent will not give. Runs in a network namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "fake_responder.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
#include "snmp/snmpasync.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"

using namespace kelvast;

namespace {

::testing::Environment* const agentEnv = ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

using Answer = FakeResponder::Answer;
using Request = FakeResponder::Request;

// Counters that net-snmp reports (RFC 3414): unknown user, wrong digest.
const std::string UnknownUserNamesOid = "1.3.6.1.6.3.15.1.1.3.0";
const std::string WrongDigestsOid = "1.3.6.1.6.3.15.1.1.5.0";

struct User {
  std::string name;
  std::string password;
  TV3Flags flags;
  TV3Auth mode;
};

const User Md5{TestAgent::Md5User, TestAgent::Md5Password, TV3Flags::AuthNoPriv, TV3Auth::AuthMD5};
const User Sha{TestAgent::ShaUser, TestAgent::ShaPassword, TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1};
const User Plain{TestAgent::PlainUser, "", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5};

// A requester with a version-3 GET of sysDescr.0 for one user in Query.
std::unique_ptr<TSNMPSend> V3Get(const User& user, const std::string& port = "161",
                                 int32_t timeoutMs = 2000) {
  auto snmp = std::make_unique<TSNMPSend>();
  snmp->TargetHost = "127.0.0.1";
  snmp->TargetPort = port;
  snmp->Timeout = timeoutMs;
  TSNMPRec& q = snmp->Query();
  q.Version = SnmpVersion::V3;
  q.PDUType = PduType::GetRequest;
  q.FlagReportable = true;
  q.UserName = user.name;
  q.Password = user.password;
  q.Flags = user.flags;
  q.AuthMode = user.mode;
  q.AddVariable(TestAgent::SysDescrOid, "", BerTag::Null);
  return snmp;
}

TEST(V3Agent, GetsSysDescrForEachUser) {
  for (const User& user : {Md5, Sha, Plain}) {
    auto snmp = V3Get(user);
    ASSERT_TRUE(snmp->PerformRequest()) << user.name;
    const TSNMPRec& r = snmp->Reply();
    EXPECT_EQ(r.PDUType, PduType::GetResponse) << user.name;
    EXPECT_EQ(r.FindValue(TestAgent::SysDescrOid), TestAgent::SysDescr) << user.name;
    EXPECT_EQ(r.Flags, user.flags) << user.name;
    EXPECT_EQ(r.UserName, user.name) << user.name;
    // The key was localized to the engine that discovery found.
    EXPECT_EQ(snmp->Query().AuthEngineID, TestAgent::EngineID) << user.name;
    EXPECT_EQ(r.AuthEngineID, TestAgent::EngineID) << user.name;
    EXPECT_EQ(r.ContextEngineID, TestAgent::EngineID) << user.name;
    EXPECT_GT(snmp->Query().AuthEngineBoots, 0) << user.name;
  }
}

TEST(V3Agent, DiscoversTheEngineIDAndClock) {
  auto snmp = V3Get(Sha);
  EXPECT_EQ(snmp->DiscoverEngineID(), TestAgent::EngineID);
  EXPECT_EQ(snmp->Reply().PDUType, PduType::Report);

  TV3Engine sync;
  snmp->DiscoverEngineClock(sync);
  EXPECT_EQ(sync.EngineID, TestAgent::EngineID);
  EXPECT_GT(sync.Boots, 0);
  EXPECT_NE(sync.TimeStamp, 0u);
}

// A wrong password and an unknown user: the agent answers with an
// unauthenticated Report, which does not count as the answer to an
// authenticated request. Reply keeps the Report that was decoded.
TEST(V3Agent, WrongPasswordAndUnknownUserFail) {
  struct Case {
    User user;
    std::string counter;
  };
  const Case cases[] = {
      {{TestAgent::Md5User, "not-the-password", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5},
       WrongDigestsOid},
      {{TestAgent::ShaUser, TestAgent::ShaPassword, TV3Flags::AuthNoPriv, TV3Auth::AuthMD5},
       WrongDigestsOid},  // the right password under the wrong digest
      {{"nobody", "some-password", TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1}, UnknownUserNamesOid},
  };
  for (const Case& c : cases) {
    auto snmp = V3Get(c.user);
    EXPECT_FALSE(snmp->PerformRequest()) << c.user.name;
    const TSNMPRec& r = snmp->Reply();
    EXPECT_EQ(r.PDUType, PduType::Report) << c.user.name;
    EXPECT_EQ(r.Flags, TV3Flags::NoAuthNoPriv) << c.user.name;
    ASSERT_EQ(r.VariableCount(), 1) << c.user.name;
    EXPECT_EQ(r.Variable(0).OidText, c.counter) << c.user.name;
  }
}

// ---- Against a scripted peer ----

// Fixes the tick counter (on this thread and the peer's) so timestamps are exact.
class V3Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickSource([] { return 777777u; });
  }
  void TearDown() override { SetTickSource({}); }
};

std::string Octets(const std::string& b) {
  return BerObject(b, BerTag::OctetString);
}
std::string Int(int32_t v) {
  return BerObject(BerEncodeInteger(v), BerTag::Integer);
}

const std::string PeerEngine = std::string("\x80\x00\x00\x00\x01\x02\x03\x04\x05", 9);

// An unauthenticated Report to a version-3 request, carrying engine data; the
// msgID and request-id are the request's, moved by idShift.
std::string ReportTo(const std::string& request, int32_t boots, int32_t time, int32_t idShift = 0,
                     const std::string& engine = PeerEngine) {
  TSNMPRec req;
  req.ParsePacket(request);
  const int32_t id = req.MsgID() + idShift;
  const std::string binding = BerObject(BerObject(OidToBer("1.3.6.1.6.3.15.1.1.4.0"), 6) +
                                            BerObject(BerEncodeUnsigned(1), BerTag::Counter32),
                                        BerTag::Sequence);
  const std::string pdu =
      BerObject(Int(id) + Int(0) + Int(0) + BerObject(binding, BerTag::Sequence), 0xA8);
  const std::string params = BerObject(
      Octets(engine) + Int(boots) + Int(time) + Octets(req.UserName) + Octets("") + Octets(""),
      BerTag::Sequence);
  return BerObject(Int(3) +
                       BerObject(Int(id) + Int(65507) + Octets(std::string(1, '\0')) + Int(3),
                                 BerTag::Sequence) +
                       Octets(params) +
                       BerObject(Octets(engine) + Octets("") + pdu, BerTag::Sequence),
                   BerTag::Sequence);
}

TEST_F(V3Peer, NonZeroEngineTimeNeedsOneProbe) {
  FakeResponder peer(
      [](const Request& req) { return std::vector<Answer>{{ReportTo(req.Data, 5, 1234)}}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = V3Get(Sha, peer.Port(), 300);
  TV3Engine sync;
  snmp->DiscoverEngineClock(sync);
  EXPECT_EQ(sync.EngineID, PeerEngine);
  EXPECT_EQ(sync.Boots, 5);
  EXPECT_EQ(sync.Time, 1234);
  EXPECT_EQ(sync.TimeStamp, 777777u);
  ASSERT_EQ(peer.Requests().size(), 1u);

  TSNMPRec probe;
  ASSERT_TRUE(probe.ParsePacket(peer.Requests()[0].Data));
  EXPECT_EQ(probe.Flags, TV3Flags::NoAuthNoPriv);
  EXPECT_TRUE(probe.FlagReportable);
  EXPECT_EQ(probe.UserName, "");
  EXPECT_EQ(probe.AuthEngineID, "");
  EXPECT_EQ(probe.PDUType, PduType::GetRequest);
  EXPECT_EQ(probe.VariableCount(), 0);
}

// Engine time 0 in the first answer: a second probe follows, as the user, under
// the engine ID just learned and with the user's digest. Here it goes
// unanswered, so the first answer's boots, time and timestamp remain.
TEST_F(V3Peer, ZeroEngineTimeSendsASecondProbeAsTheUser) {
  FakeResponder peer([](const Request& req) {
    TSNMPRec r;
    r.ParsePacket(req.Data);
    if (!r.AuthEngineID.empty()) return std::vector<Answer>{};  // the second probe: silence
    return std::vector<Answer>{{ReportTo(req.Data, 9, 0)}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = V3Get(Sha, peer.Port(), 300);
  TV3Engine sync;
  snmp->DiscoverEngineClock(sync);
  EXPECT_EQ(sync.EngineID, PeerEngine);
  EXPECT_EQ(sync.Boots, 9);
  EXPECT_EQ(sync.Time, 0);
  EXPECT_EQ(sync.TimeStamp, 777777u);
  EXPECT_EQ(snmp->Reply().AuthEngineTimeStamp, 0u);  // the failed receive reset Reply

  ASSERT_EQ(peer.Requests().size(), 2u);
  const std::string second = peer.Requests()[1].Data;
  TSNMPRec probe;
  ASSERT_TRUE(probe.ParsePacket(second));
  EXPECT_EQ(probe.UserName, TestAgent::ShaUser);
  EXPECT_EQ(probe.Flags, TV3Flags::AuthNoPriv);
  EXPECT_TRUE(probe.FlagReportable);
  EXPECT_EQ(probe.AuthEngineID, PeerEngine);
  EXPECT_EQ(probe.AuthEngineBoots, 0);
  EXPECT_EQ(probe.ContextEngineID, PeerEngine);
  EXPECT_EQ(probe.ContextName, "");
  // Authenticated with HMAC-SHA-96 under the user's key for that engine.
  TSNMPRec user;
  user.Flags = TV3Flags::AuthNoPriv;
  user.Password = TestAgent::ShaPassword;
  user.AuthEngineID = PeerEngine;
  user.AuthMode = TV3Auth::AuthSHA1;
  EXPECT_TRUE(user.VerifyReplyDigest(second, probe));
  user.AuthMode = TV3Auth::AuthMD5;
  EXPECT_FALSE(user.VerifyReplyDigest(second, probe));
}

// The answer to the authenticated second probe comes unauthenticated: it is not
// taken, and the first answer's engine data remain.
TEST_F(V3Peer, PlainAnswerToTheAuthenticatedProbeIsNotTaken) {
  FakeResponder peer([](const Request& req) {
    TSNMPRec r;
    r.ParsePacket(req.Data);
    return std::vector<Answer>{
        {ReportTo(req.Data, r.AuthEngineID.empty() ? 9 : 10, r.AuthEngineID.empty() ? 0 : 5555)}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = V3Get(Md5, peer.Port(), 300);
  TV3Engine sync;
  snmp->DiscoverEngineClock(sync);
  EXPECT_EQ(peer.Requests().size(), 2u);
  EXPECT_EQ(sync.Boots, 9);
  EXPECT_EQ(sync.Time, 0);
  EXPECT_EQ(snmp->Reply().AuthEngineTime, 5555);  // decoded, then refused

  // With an unauthenticated user the same answer is taken.
  auto plain = V3Get(Plain, peer.Port(), 300);
  plain->DiscoverEngineClock(sync);
  EXPECT_EQ(sync.Boots, 10);
  EXPECT_EQ(sync.Time, 5555);
}

// A version-3 answer whose msgID is not the one sent is not the reply.
TEST_F(V3Peer, AnswerWithAnotherMsgIDIsDropped) {
  FakeResponder peer([](const Request& req) {
    return std::vector<Answer>{{ReportTo(req.Data, 1, 111, 1)}, {ReportTo(req.Data, 2, 222)}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = V3Get(Plain, peer.Port(), 1000);
  EXPECT_EQ(snmp->DiscoverEngineID(), PeerEngine);
  EXPECT_EQ(snmp->Reply().AuthEngineTime, 222);
}

// RFC 3411: an engine ID has 5 to 32 octets. Discovery refuses any other, in
// the blocking and in the asynchronous requester.
TEST_F(V3Peer, EngineIDOfAnOddLengthIsRefusedFromDiscovery) {
  for (const size_t length : {size_t{1}, size_t{4}, size_t{5}, size_t{32}, size_t{33}}) {
    std::string engine(length, 'e');
    engine[0] = '\x80';
    const bool valid = length >= 5 && length <= 32;
    FakeResponder peer([&](const Request& req) {
      return std::vector<Answer>{{ReportTo(req.Data, 1, 100, 0, engine)}};
    });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    auto snmp = V3Get(Plain, peer.Port(), 300);
    EXPECT_EQ(snmp->DiscoverEngineID(), valid ? engine : "") << length;
    if (!valid) {
      EXPECT_EQ(snmp->Failure(), TSendFailure::NoEngine) << length;
      EXPECT_EQ(snmp->FailureText(), "the agent at 127.0.0.1 gave an engine ID of " +
                                         std::to_string(length) +
                                         " bytes in discovery (RFC 3411 allows 5 to 32)");
    }

    const TV3User user{
        TestAgent::PlainUser, TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivAES, ""};
    TSNMPAsync async;
    async.Timeout = 300;
    async.Retries = 0;
    const TAsyncStatus status =
        TestAgent::AskOnceAsync(async, peer.MainPort(), user, TestAgent::SysDescrOid).Status;
    // A valid engine gets the request, which the peer answers with a Report.
    EXPECT_EQ(status, valid ? TAsyncStatus::Answered : TAsyncStatus::Unusable) << length;
  }
}

TEST_F(V3Peer, SilentPeerGivesNoEngineID) {
  FakeResponder peer([](const Request&) { return std::vector<Answer>{}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = V3Get(Plain, peer.Port(), 200);
  EXPECT_EQ(snmp->DiscoverEngineID(), "");
}

TEST_F(V3Peer, AuthenticatedRequestWithoutPasswordSendsNothing) {
  FakeResponder peer(
      [](const Request& req) { return std::vector<Answer>{{ReportTo(req.Data, 1, 1)}}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp =
      V3Get({TestAgent::Md5User, "", TV3Flags::AuthNoPriv, TV3Auth::AuthMD5}, peer.Port(), 300);
  EXPECT_FALSE(snmp->PerformRequest());
  EXPECT_FALSE(peer.WaitForRequests(1, 200));
}

// The real agent behind a peer that answers the first probe itself with engine
// time 0 and passes everything else on: the full three-exchange request, with
// the agent answering the authenticated second probe (notInTimeWindow) under
// the SHA-1 user's key.
TEST(V3AgentBehindPeer, SecondProbeIsAuthenticatedForTheAgent) {
  FakeResponder peer([](const Request& req) {
    TSNMPRec r;
    r.ParsePacket(req.Data);
    if (r.AuthEngineID.empty()) {
      // Answer like the agent would, but with engine time 0.
      TSNMPRec report;
      report.Version = 3;
      report.PDUType = PduType::Report;
      report.ID = r.MsgID();
      report.MaxSize = 65507;
      report.AuthEngineID = TestAgent::EngineID;
      report.AuthEngineBoots = 12345;
      report.AuthEngineTimeStamp = GetTick();
      return std::vector<Answer>{{report.BuildPacket()}};
    }
    return std::vector<Answer>{{TestAgent::Ask(req.Data)}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = V3Get(Sha, peer.Port(), 3000);
  TV3Engine sync;
  snmp->DiscoverEngineClock(sync);
  EXPECT_EQ(snmp->Reply().Flags, TV3Flags::AuthNoPriv);  // the agent's Report is authenticated
  EXPECT_EQ(snmp->Reply().PDUType, PduType::Report);
  EXPECT_EQ(sync.EngineID, TestAgent::EngineID);
  EXPECT_NE(sync.Boots, 12345);  // the agent's own boots replaced the peer's

  ASSERT_TRUE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Reply().FindValue(TestAgent::SysDescrOid), TestAgent::SysDescr);
  EXPECT_EQ(snmp->Query().AuthEngineID, TestAgent::EngineID);
  EXPECT_NE(snmp->Query().AuthEngineBoots, 12345);
  ASSERT_EQ(peer.Requests().size(), 5u);
  TSNMPRec second;
  ASSERT_TRUE(second.ParsePacket(peer.Requests()[1].Data));
  EXPECT_EQ(second.Flags, TV3Flags::AuthNoPriv);
  EXPECT_EQ(second.UserName, TestAgent::ShaUser);
}

}  // namespace
