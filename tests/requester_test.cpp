// The requester (TSNMPSend), its UDP socket and the one-shot value query, against
// a private snmpd and snmptrapd on loopback, and against a scripted UDP peer for
// what a real agent will not do. Runs in a network namespace of its own.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "fake_responder.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

::testing::Environment* const agentEnv = ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

using Answer = FakeResponder::Answer;
using From = FakeResponder::From;
using Request = FakeResponder::Request;

constexpr int32_t NoSuchName = 2;
constexpr int32_t TagOctetString = 4;
constexpr int32_t TagNull = 5;
constexpr int32_t TagInteger = 2;
constexpr int32_t TagNoSuchObject = 0x80;

// A GetResponse to a community-based request: same version and bindings, the
// request-id moved by idShift, the given community and every value replaced by
// an OCTET STRING.
std::string ResponseTo(const std::string& request, int32_t idShift,
                       const std::string& community = "meadow",
                       const std::string& value = "answer") {
  TSNMPRec req;
  if (!req.ParsePacket(request)) return "not an SNMP request";
  TSNMPRec ans;
  ans.Version = req.Version;
  ans.Community = community;
  ans.PDUType = PduType::GetResponse;
  ans.ID = static_cast<int32_t>(static_cast<uint32_t>(req.ID) + static_cast<uint32_t>(idShift));
  for (int32_t i = 0; i < req.VariableCount(); ++i)
    ans.AddVariable(req.Variable(i).OidText, value, TagOctetString);
  return ans.BuildPacket();
}

// The request-id a community-based request carried.
int32_t RequestID(const std::string& request) {
  TSNMPRec req;
  return req.ParsePacket(request) ? req.ID : -1;
}

// A requester with one version-1 GET of sysDescr.0 in Query, aimed at host:port.
std::unique_ptr<TSNMPSend> GetRequester(const std::string& host, const std::string& port,
                                        int32_t timeoutMs, const std::string& community = "meadow",
                                        const std::string& oid = TestAgent::SysDescrOid) {
  auto snmp = std::make_unique<TSNMPSend>();
  snmp->TargetHost = host;
  snmp->TargetPort = port;
  snmp->Timeout = timeoutMs;
  snmp->Query().Community = community;
  snmp->Query().PDUType = PduType::GetRequest;
  snmp->Query().AddVariable(oid, "", TagNull);
  return snmp;
}

// A UDP port on 127.0.0.1 (or ::1) on which nothing listens: bound once, then freed.
std::string ClosedPort(int family) {
  const int fd = socket(family, SOCK_DGRAM, 0);
  sockaddr_storage addr{};
  socklen_t len;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(addr);
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(addr);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    len = sizeof v6;
  }
  bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  const auto port = family == AF_INET ? reinterpret_cast<sockaddr_in&>(addr).sin_port
                                      : reinterpret_cast<sockaddr_in6&>(addr).sin6_port;
  return std::to_string(ntohs(port));
}

// Sets the msgID of a version-3 message whose msgID is a one-byte INTEGER (the
// first item of the header SEQUENCE that follows the version).
std::string WithMsgID(std::string message, uint8_t msgID) {
  const size_t at = message.find(std::string("\x02\x01\x03\x30", 4));
  if (at == std::string::npos) return message;
  size_t pos = at + 4;
  pos += (static_cast<uint8_t>(message[pos]) & 0x80) ? 1 + (message[pos] & 0x7F) : 1;
  if (message.compare(pos, 2, std::string("\x02\x01", 2)) == 0) message[pos + 2] = msgID;
  return message;
}

// ---------------------------------------------------------------------------
// The one-shot query against the real agent.

TEST(QuerySnmpValue, ReadsSysDescrOverIPv4IPv6AndHostName) {
  for (const std::string host : {"127.0.0.1", "::1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string value = "stale";
    EXPECT_TRUE(QuerySnmpValue(TestAgent::SysDescrOid, TestAgent::Community, host, value));
    EXPECT_EQ(value, TestAgent::SysDescr);
  }
}

TEST(QuerySnmpValue, ObjectTheAgentLacksGivesTrueAndEmptyValue) {
  std::string value = "stale";
  EXPECT_TRUE(QuerySnmpValue("1.3.6.1.2.1.1.99.0", TestAgent::Community, "127.0.0.1", value));
  EXPECT_EQ(value, "");
}

TEST(QuerySnmpValue, WrongCommunityWaitsOutTheTimeoutAndFails) {
  // The agent drops a message with an unknown community: nothing comes back.
  std::string value = "stale";
  EXPECT_FALSE(QuerySnmpValue(TestAgent::SysDescrOid, "no-such-community", "127.0.0.1", value));
  EXPECT_EQ(value, "");
}

TEST(QuerySnmpValue, UnresolvableHostFailsWithEmptyValue) {
  std::string value = "stale";
  EXPECT_FALSE(
      QuerySnmpValue(TestAgent::SysDescrOid, TestAgent::Community, "no-such-host.invalid", value));
  EXPECT_EQ(value, "");
}

// ---------------------------------------------------------------------------
// The requester against the real agent.

TEST(Requester, NewRequesterHasItsDefaults) {
  TSNMPSend snmp;
  EXPECT_EQ(snmp.TargetHost, "127.0.0.1");
  EXPECT_EQ(snmp.TargetPort, "161");
  EXPECT_EQ(snmp.IPInterface, "0.0.0.0");
  EXPECT_EQ(snmp.Timeout, 5000);
  EXPECT_EQ(snmp.HostIP(), "");
  EXPECT_EQ(snmp.Buffer, "");
  EXPECT_FALSE(snmp.AcceptAnySender);
  EXPECT_EQ(snmp.Query().ID, 1);
  EXPECT_EQ(snmp.Reply().ID, 1);
  EXPECT_EQ(snmp.Query().Community, "meadow");
  EXPECT_EQ(snmp.Sock().GetLocalSinPort(), 0);
}

TEST(Requester, Version1GetOfMissingObjectAnswersNoSuchName) {
  auto snmp = GetRequester("127.0.0.1", "161", 2000, TestAgent::Community, "1.3.6.1.2.1.1.99.0");
  ASSERT_TRUE(snmp->PerformRequest());
  EXPECT_EQ(snmp->HostIP(), "127.0.0.1");
  EXPECT_EQ(snmp->Reply().PDUType, PduType::GetResponse);
  EXPECT_EQ(snmp->Reply().ID, 1);
  EXPECT_EQ(snmp->Reply().ErrorStatus, NoSuchName);
  EXPECT_EQ(snmp->Reply().ErrorIndex, 1);
  ASSERT_EQ(snmp->Reply().VariableCount(), 1);
  EXPECT_EQ(snmp->Reply().Variable(0).OidText, "1.3.6.1.2.1.1.99.0");
  EXPECT_EQ(snmp->Reply().FindValue("1.3.6.1.2.1.1.99.0"), "");
}

TEST(Requester, WrongCommunityTimesOutWithReplyReset) {
  auto snmp = GetRequester("127.0.0.1", "161", 400, "no-such-community");
  EXPECT_FALSE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Sock().LastError(), SockError::Timeout);
  EXPECT_EQ(snmp->Buffer, "");
  EXPECT_EQ(snmp->HostIP(), "0.0.0.0");
  EXPECT_EQ(snmp->Reply().VariableCount(), 0);
  EXPECT_EQ(snmp->Reply().PDUType, 0);
}

// Version 2c, each PDU type through PerformRequest on one requester.
TEST(Requester, Version2cGetNextGetBulkSetAndGet) {
  TSNMPSend snmp;
  snmp.Timeout = 2000;
  TSNMPRec& q = snmp.Query();

  // GetNext from the system group's first column lands on sysDescr.0.
  q.Version = SnmpVersion::V2c;
  q.Community = TestAgent::Community;
  q.PDUType = PduType::GetNextRequest;
  q.AddVariable("1.3.6.1.2.1.1.1", "", TagNull);
  ASSERT_TRUE(snmp.PerformRequest());
  EXPECT_EQ(snmp.Reply().Version, SnmpVersion::V2c);
  ASSERT_EQ(snmp.Reply().VariableCount(), 1);
  EXPECT_EQ(snmp.Reply().Variable(0).OidText, TestAgent::SysDescrOid);
  EXPECT_EQ(snmp.Reply().Variable(0).ValueText, TestAgent::SysDescr);

  // GetBulk: one non-repeater (the next object after sysDescr, sysObjectID.0) and
  // three repetitions of the system group from its start.
  q.Reset();
  q.Version = SnmpVersion::V2c;
  q.Community = TestAgent::Community;
  q.PDUType = PduType::GetBulkRequest;
  q.NonRepeaters = 1;
  q.MaxRepetitions = 3;
  q.AddVariable(TestAgent::SysDescrOid, "", TagNull);
  q.AddVariable("1.3.6.1.2.1.1", "", TagNull);
  ASSERT_TRUE(snmp.PerformRequest());
  EXPECT_EQ(snmp.Reply().ErrorStatus, 0);
  ASSERT_EQ(snmp.Reply().VariableCount(), 4);
  EXPECT_EQ(snmp.Reply().Variable(0).OidText, "1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(snmp.Reply().Variable(1).OidText, "1.3.6.1.2.1.1.1.0");
  EXPECT_EQ(snmp.Reply().Variable(1).ValueText, TestAgent::SysDescr);
  EXPECT_EQ(snmp.Reply().Variable(2).OidText, "1.3.6.1.2.1.1.2.0");
  EXPECT_EQ(snmp.Reply().Variable(3).OidText, "1.3.6.1.2.1.1.3.0");

  // Set sysLocation.0 through the write community; a GET reads it back.
  const std::string location = std::string("shed \x01\n", 7) + "row 4";
  q.Reset();
  q.Version = SnmpVersion::V2c;
  q.Community = TestAgent::WriteCommunity;
  q.PDUType = PduType::SetRequest;
  q.AddVariable(TestAgent::SysLocationOid, location, TagOctetString);
  ASSERT_TRUE(snmp.PerformRequest());
  EXPECT_EQ(snmp.Reply().ErrorStatus, 0);
  EXPECT_EQ(snmp.Reply().FindValue(TestAgent::SysLocationOid), location);

  q.Reset();
  q.Version = SnmpVersion::V2c;
  q.Community = TestAgent::Community;
  q.PDUType = PduType::GetRequest;
  q.AddVariable(TestAgent::SysLocationOid, "", TagNull);
  q.AddVariable("1.3.6.1.2.1.1.99.0", "", TagNull);
  ASSERT_TRUE(snmp.PerformRequest());
  EXPECT_EQ(snmp.Reply().ErrorStatus, 0);
  ASSERT_EQ(snmp.Reply().VariableCount(), 2);
  EXPECT_EQ(snmp.Reply().FindValue(TestAgent::SysLocationOid), location);
  // Version 2c reports a missing object in its binding, not in the error status.
  EXPECT_EQ(snmp.Reply().Variable(1).ValueTag, TagNoSuchObject);

  // Four requests through one requester: request-ids 1 to 4, one local port.
  EXPECT_EQ(snmp.Reply().ID, 4);
  EXPECT_EQ(snmp.Query().ID, 5);
}

TEST(Requester, Version1TrapReachesTheTrapReceiver) {
  TrapReceiver receiver;
  ASSERT_TRUE(receiver.Start());

  TSNMPSend snmp;
  TSNMPRec& q = snmp.Query();
  q.Version = SnmpVersion::V1;
  q.Community = TestAgent::Community;
  q.PDUType = PduType::Trap;
  q.OldTrapEnterprise = "1.3.6.1.4.1.99999.7";
  q.OldTrapHost = "127.1.2.3";
  q.OldTrapGen = 6;
  q.OldTrapSpec = 42;
  q.OldTrapTimeTicks = 123456;
  q.AddVariable("1.3.6.1.2.1.1.5.0", "kelvast trap", TagOctetString);
  q.AddVariable("1.3.6.1.4.1.99999.7.1", "-17", TagInteger);
  snmp.Sock().Bind(snmp.IPInterface, "0");
  snmp.Sock().Connect("127.0.0.1", "162");
  ASSERT_TRUE(snmp.SendMessage(q));

  const std::string line = receiver.WaitForLine("TRAP1");
  ASSERT_NE(line, "") << receiver.Log();
  EXPECT_NE(line.find("enterprise=.1.3.6.1.4.1.99999.7 "), std::string::npos) << line;
  EXPECT_NE(line.find("agent=127.1.2.3 "), std::string::npos) << line;
  EXPECT_NE(line.find("generic=6 "), std::string::npos) << line;
  EXPECT_NE(line.find("specific=.42 "), std::string::npos) << line;
  EXPECT_NE(line.find("uptime=123456 "), std::string::npos) << line;
  EXPECT_NE(line.find("community=meadow "), std::string::npos) << line;
  EXPECT_NE(line.find(".1.3.6.1.2.1.1.5.0 = STRING: \"kelvast trap\""), std::string::npos) << line;
  EXPECT_NE(line.find(".1.3.6.1.4.1.99999.7.1 = INTEGER: -17"), std::string::npos) << line;
}

// ---------------------------------------------------------------------------
// The requester against a scripted peer.

struct SenderCase {
  From source;
  bool acceptAnySender;
  bool strayTaken;  // the stray answer (community "stray") is the reply
  std::string strayIP;
};

// Printed by its fields, so that GoogleTest does not dump the struct's raw bytes
// (padding included) when it names the cases.
void PrintTo(const SenderCase& c, std::ostream* os) {
  *os << (c.source == From::OtherPort ? "OtherPort" : "OtherAddress")
      << (c.acceptAnySender ? ", AcceptAnySender" : ", TargetOnly");
}

class SenderCheck : public ::testing::TestWithParam<SenderCase> {};

// The peer answers first from elsewhere, then 200 ms later from the port that the
// request went to.
TEST_P(SenderCheck, ReplyFromElsewhereIsTakenOnlyWithAcceptAnySender) {
  const SenderCase& c = GetParam();
  FakeResponder peer([&](const Request& req) {
    return std::vector<Answer>{{ResponseTo(req.Data, 0, "stray"), c.source, 0},
                               {ResponseTo(req.Data, 0, "right"), From::Main, 200}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = GetRequester("127.0.0.1", peer.Port(), 3000);
  snmp->AcceptAnySender = c.acceptAnySender;
  ASSERT_TRUE(snmp->PerformRequest());
  if (c.strayTaken) {
    EXPECT_EQ(snmp->Reply().Community, "stray");
    EXPECT_EQ(snmp->HostIP(), c.strayIP);
    const int strayPort = c.source == From::OtherPort ? peer.OtherPort() : peer.OtherAddressPort();
    EXPECT_EQ(snmp->Sock().GetRemoteSinPort(), strayPort);
  } else {
    EXPECT_EQ(snmp->Reply().Community, "right");
    EXPECT_EQ(snmp->HostIP(), "127.0.0.1");
    EXPECT_EQ(snmp->Sock().GetRemoteSinPort(), peer.MainPort());
  }

  // The next exchange on the same requester aims at the target again, not at
  // the sender of the last reply.
  ASSERT_TRUE(snmp->PerformRequest());
  ASSERT_TRUE(peer.WaitForRequests(2, 1000));
}

INSTANTIATE_TEST_SUITE_P(Requester, SenderCheck,
                         ::testing::Values(SenderCase{From::OtherPort, false, false, ""},
                                           SenderCase{From::OtherAddress, false, false, ""},
                                           SenderCase{From::OtherPort, true, true, "127.0.0.1"},
                                           SenderCase{From::OtherAddress, true, true, "127.0.0.2"}),
                         [](const ::testing::TestParamInfo<SenderCase>& info) {
                           return std::string(info.param.source == From::OtherPort
                                                  ? "OtherPort"
                                                  : "OtherAddress") +
                                  (info.param.acceptAnySender ? "_AcceptAnySender" : "_TargetOnly");
                         });

TEST(Requester, AnswerWithAnotherRequestIdIsIgnored) {
  // First an answer to some other request, then the right one.
  FakeResponder peer([](const Request& req) {
    return std::vector<Answer>{{ResponseTo(req.Data, 7, "wrong-id"), From::Main, 0},
                               {ResponseTo(req.Data, 0, "right"), From::Main, 200}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = GetRequester("127.0.0.1", peer.Port(), 3000);
  ASSERT_TRUE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Reply().Community, "right");
  EXPECT_EQ(snmp->Reply().ID, 1);
}

TEST(Requester, OnlyAnswersWithAnotherRequestIdEndInTimeout) {
  FakeResponder peer([](const Request& req) {
    return std::vector<Answer>{{ResponseTo(req.Data, 1), From::Main, 0},
                               {ResponseTo(req.Data, -1), From::Main, 50}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = GetRequester("127.0.0.1", peer.Port(), 400);
  EXPECT_FALSE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Sock().LastError(), SockError::Timeout);
  EXPECT_EQ(snmp->Buffer, "");
  EXPECT_EQ(snmp->HostIP(), "0.0.0.0");
  EXPECT_EQ(snmp->Reply().VariableCount(), 0);
  EXPECT_EQ(snmp->Reply().Community, "meadow");
}

// Version 3 matches on the msgID of the header, not on the request-id of the PDU.
TEST(Requester, Version3AnswerIsMatchedByMsgID) {
  FakeResponder peer([](const Request& req) {
    TSNMPRec q;
    q.ParsePacket(req.Data);
    const auto sentID = static_cast<uint8_t>(q.MsgID());
    TSNMPRec a;
    a.Version = SnmpVersion::V3;
    a.PDUType = PduType::GetResponse;
    a.AuthEngineID = q.AuthEngineID;
    a.UserName = q.UserName;
    a.ID = sentID;
    a.AddVariable("1.3.6.1.2.1.1.5.0", "first", TagOctetString);
    const std::string rightPdu = a.BuildPacket();
    a.Reset();
    a.Version = SnmpVersion::V3;
    a.PDUType = PduType::GetResponse;
    a.ID = sentID + 7;
    a.AddVariable("1.3.6.1.2.1.1.5.0", "second", TagOctetString);
    const std::string wrongPdu = a.BuildPacket();
    // msgID wrong but request-id right, then msgID right but request-id wrong.
    return std::vector<Answer>{{WithMsgID(rightPdu, sentID + 3), From::Main, 0},
                               {WithMsgID(wrongPdu, sentID), From::Main, 150}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  TSNMPSend snmp;
  snmp.TargetPort = peer.Port();
  snmp.Timeout = 3000;
  TSNMPRec& q = snmp.Query();
  q.Version = SnmpVersion::V3;
  q.PDUType = PduType::GetRequest;
  q.UserName = TestAgent::PlainUser;
  q.AuthEngineID = "fake-engine";
  q.AddVariable("1.3.6.1.2.1.1.5.0", "", TagNull);
  ASSERT_TRUE(snmp.Exchange(q, snmp.Reply()));
  EXPECT_EQ(snmp.Reply().MsgID(), 1);
  EXPECT_EQ(snmp.Reply().ID, 8);
  EXPECT_EQ(snmp.Reply().FindValue("1.3.6.1.2.1.1.5.0"), "second");
}

// An authenticated version-3 GetResponse to the request, signed with password.
std::string SignedAnswerTo(const std::string& request, const std::string& password,
                           const std::string& value, TV3Flags flags = TV3Flags::AuthNoPriv) {
  TSNMPRec q;
  q.ParsePacket(request);
  TSNMPRec a;
  a.Version = SnmpVersion::V3;
  a.PDUType = PduType::GetResponse;
  a.Flags = flags;
  a.AuthMode = TV3Auth::AuthMD5;
  a.AuthEngineID = q.AuthEngineID;
  a.AuthEngineBoots = 3;
  a.AuthEngineTime = 500;
  a.UserName = q.UserName;
  a.Password = password;
  a.ID = q.MsgID();
  a.AddVariable("1.3.6.1.2.1.1.5.0", value, TagOctetString);
  return a.BuildPacket();
}

// The exchange checks the digest of an authenticated version-3 reply. A reply
// that fails the check (a wrong digest, or no authentication at all) is
// discarded and the wait goes on: the right reply after it is taken, and
// without one the wait runs out.
TEST(Requester, Version3ReplyMustCarryTheRightDigest) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, TV3Flags>> answers;  // password and level
    bool taken;
  };
  const auto auth = TV3Flags::AuthNoPriv;
  const auto plain = TV3Flags::NoAuthNoPriv;
  for (const Case& c : {
           Case{"right digest", {{TestAgent::Md5Password, auth}}, true},
           Case{"wrong digest, then right",
                {{"another-password", auth}, {TestAgent::Md5Password, auth}},
                true},
           Case{"plain answer, then right", {{"", plain}, {TestAgent::Md5Password, auth}}, true},
           Case{"only a wrong digest", {{"another-password", auth}}, false},
           Case{"only a plain answer", {{"", plain}}, false},
       }) {
    SCOPED_TRACE(c.name);
    FakeResponder peer([&](const Request& req) {
      std::vector<Answer> out;
      int delay = 0;
      for (const auto& [password, flags] : c.answers) {
        out.push_back({SignedAnswerTo(req.Data, password, password, flags), From::Main, delay});
        delay = 150;
      }
      return out;
    });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    TSNMPSend snmp;
    snmp.TargetPort = peer.Port();
    snmp.Timeout = c.taken ? 3000 : 500;
    TSNMPRec& q = snmp.Query();
    q.Version = SnmpVersion::V3;
    q.PDUType = PduType::GetRequest;
    q.Flags = TV3Flags::AuthNoPriv;
    q.AuthMode = TV3Auth::AuthMD5;
    q.UserName = TestAgent::Md5User;
    q.Password = TestAgent::Md5Password;
    q.AuthEngineID = "fake-engine";
    q.AddVariable("1.3.6.1.2.1.1.5.0", "", TagNull);
    EXPECT_EQ(snmp.Exchange(q, snmp.Reply()), c.taken);
    if (c.taken) {
      EXPECT_EQ(snmp.Reply().FindValue("1.3.6.1.2.1.1.5.0"), TestAgent::Md5Password);
    } else {
      EXPECT_EQ(snmp.Sock().LastError(), SockError::Timeout);
      EXPECT_EQ(snmp.Reply().VariableCount(), 0);
      EXPECT_EQ(snmp.HostIP(), "0.0.0.0");
    }
  }
}

TEST(Requester, Version3AuthenticatedWithoutPasswordSendsNothing) {
  FakeResponder peer([](const Request&) { return std::vector<Answer>{}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  TSNMPSend snmp;
  snmp.TargetPort = peer.Port();
  snmp.Timeout = 3000;
  TSNMPRec& q = snmp.Query();
  q.Version = SnmpVersion::V3;
  q.PDUType = PduType::GetRequest;
  q.Flags = TV3Flags::AuthNoPriv;
  q.UserName = TestAgent::Md5User;
  q.AddVariable(TestAgent::SysDescrOid, "", TagNull);
  EXPECT_FALSE(snmp.PerformRequest());
  EXPECT_FALSE(peer.WaitForRequests(1, 300));
  EXPECT_EQ(snmp.Buffer, "");
  EXPECT_EQ(snmp.HostIP(), "");
}

// Datagrams from the target that are not the reply (undecodable, or in another
// version than the request) are dropped like answers to another request: the
// wait goes on and the right answer that follows is taken.
TEST(Requester, StrayDatagramsFromTheTargetAreDropped) {
  const auto strays = [](const std::string& request) {
    TSNMPRec v2c;
    v2c.ParsePacket(ResponseTo(request, 0, "v2c"));
    v2c.Version = SnmpVersion::V2c;
    return std::vector<Answer>{{std::string(1, '\x01'), From::Main, 0},
                               {std::string(1, '\x30'), From::Main, 0},
                               {std::string("\x30\x7F\x02\x01", 4), From::Main, 0},
                               {v2c.BuildPacket(), From::Main, 0}};
  };
  FakeResponder peer([&](const Request& req) {
    std::vector<Answer> out = strays(req.Data);
    out.push_back({ResponseTo(req.Data, 0, "right"), From::Main, 300});
    return out;
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = GetRequester("127.0.0.1", peer.Port(), 5000);
  ASSERT_TRUE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Reply().Community, "right");
  EXPECT_EQ(snmp->Reply().Version, SnmpVersion::V1);
  EXPECT_EQ(snmp->HostIP(), "127.0.0.1");

  // Strays alone: the wait runs out, as with no answer at all.
  FakeResponder noise([&](const Request& req) { return strays(req.Data); });
  ASSERT_TRUE(noise.Ok()) << noise.Error();
  snmp = GetRequester("127.0.0.1", noise.Port(), 500);
  EXPECT_FALSE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Sock().LastError(), SockError::Timeout);
  EXPECT_EQ(snmp->Buffer, "");
  EXPECT_EQ(snmp->HostIP(), "0.0.0.0");
  EXPECT_EQ(snmp->Reply().VariableCount(), 0);
}

TEST(Requester, TimeoutMinusOneWaitsForTheAnswer) {
  FakeResponder peer([](const Request& req) {
    return std::vector<Answer>{{ResponseTo(req.Data, 0, "late"), From::Main, 700}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = GetRequester("127.0.0.1", peer.Port(), -1);
  ASSERT_TRUE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Reply().Community, "late");
}

// Two requests through one requester carry request-ids 1 and 2 from one local
// port, whether the socket is made by the connect step or by binding a
// particular local address; IPv6 too. "localhost" goes to its IPv4 address.
TEST(Requester, TwoRequestsShareOneSocketAndCountRequestIds) {
  struct Case {
    std::string peerAddress, targetHost, localAddress;
  };
  for (const Case& c :
       {Case{"127.0.0.1", "127.0.0.1", "0.0.0.0"}, Case{"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        Case{"127.0.0.1", "localhost", "0.0.0.0"}, Case{"::1", "::1", "0.0.0.0"},
        Case{"::1", "::1", "::1"}}) {
    SCOPED_TRACE(c.targetHost + " from " + c.localAddress);
    FakeResponder peer(
        [](const Request& req) {
          return std::vector<Answer>{{ResponseTo(req.Data, 0), From::Main, 0}};
        },
        c.peerAddress);
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    auto snmp = GetRequester(c.targetHost, peer.Port(), 3000);
    snmp->IPInterface = c.localAddress;
    ASSERT_TRUE(snmp->PerformRequest());
    EXPECT_EQ(snmp->HostIP(), c.peerAddress);
    ASSERT_TRUE(snmp->PerformRequest());
    EXPECT_EQ(snmp->Reply().ID, 2);
    ASSERT_TRUE(peer.WaitForRequests(2, 1000));
    const std::vector<Request> got = peer.Requests();
    EXPECT_EQ(RequestID(got[0].Data), 1);
    EXPECT_EQ(RequestID(got[1].Data), 2);
    EXPECT_EQ(got[0].SenderPort, got[1].SenderPort);
    EXPECT_EQ(got[0].SenderPort, snmp->Sock().GetLocalSinPort());
    EXPECT_EQ(got[0].SenderIP, c.peerAddress);
  }
}

// ---------------------------------------------------------------------------
// No peer at all.

// The system reports the port unreachable: the receive ends with 10054, not
// after the 5000 ms, with or without the sender filter.
TEST(Requester, ClosedPortEndsWithConnectionReset) {
  struct Case {
    std::string host;
    int family;
    bool acceptAnySender;
  };
  for (const Case& c : {Case{"127.0.0.1", AF_INET, false}, Case{"127.0.0.1", AF_INET, true},
                        Case{"::1", AF_INET6, false}, Case{"::1", AF_INET6, true}}) {
    SCOPED_TRACE(c.host + (c.acceptAnySender ? " any sender" : " target only"));
    auto snmp = GetRequester(c.host, ClosedPort(c.family), 5000);
    snmp->AcceptAnySender = c.acceptAnySender;
    EXPECT_FALSE(snmp->PerformRequest());
    EXPECT_EQ(snmp->Sock().LastError(), SockError::ConnReset);
    EXPECT_EQ(snmp->Buffer, "");
    EXPECT_EQ(snmp->HostIP(), "0.0.0.0");
  }
}

// A name that cannot resolve fails at the send: nothing is awaited, Buffer keeps
// the encoded query, and HostIP and Reply keep what the last exchange left.
TEST(Requester, UnresolvableHostFailsAtTheSend) {
  FakeResponder peer([](const Request& req) {
    return std::vector<Answer>{{ResponseTo(req.Data, 0, "first"), From::Main, 0}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = GetRequester("127.0.0.1", peer.Port(), 5000);
  ASSERT_TRUE(snmp->PerformRequest());

  snmp->TargetHost = "no-such-host.invalid";
  EXPECT_FALSE(snmp->PerformRequest());
  EXPECT_EQ(snmp->Sock().LastError(), SockError::HostNotFound);
  TSNMPRec sent;
  ASSERT_TRUE(sent.ParsePacket(snmp->Buffer));
  EXPECT_EQ(sent.ID, 2);
  EXPECT_EQ(snmp->HostIP(), "127.0.0.1");
  EXPECT_EQ(snmp->Reply().Community, "first");
  EXPECT_EQ(peer.Requests().size(), 1u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Retries and the reason of a failure.

// Retries: after each timeout the same datagram goes again (same request-id),
// and an answer to any try counts; 0 is a single exchange. Failure() tells a
// timeout from a refusal by the system and from success.
TEST(Requester, RetriesAndTheReasonOfAFailure) {
  struct Case {
    int dropped;  // datagrams the peer ignores before it answers
    int32_t retries;
    bool answered;
    size_t sent;
  };
  const Case cases[] = {{0, 0, true, 1}, {1, 0, false, 1}, {2, 2, true, 3}, {3, 2, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("dropped " + std::to_string(c.dropped) + ", retries " + std::to_string(c.retries));
    std::atomic<int> seen{0};
    FakeResponder peer([&](const Request& req) {
      if (seen++ < c.dropped) return std::vector<Answer>{};
      return std::vector<Answer>{{ResponseTo(req.Data, 0), From::Main, 0}};
    });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    auto snmp = GetRequester("127.0.0.1", peer.Port(), 300);
    snmp->Retries = c.retries;
    EXPECT_EQ(snmp->PerformRequest(), c.answered);
    EXPECT_EQ(snmp->Failure(), c.answered ? TSendFailure::None : TSendFailure::Timeout);
    const std::vector<Request> sent = peer.Requests();
    ASSERT_EQ(sent.size(), c.sent);
    for (const Request& r : sent) EXPECT_EQ(r.Data, sent[0].Data);
  }

  // Nothing listens: refused at once, and no retry waits for it.
  auto closed = GetRequester("127.0.0.1", ClosedPort(AF_INET), 5000);
  closed->Retries = 3;
  EXPECT_FALSE(closed->PerformRequest());
  EXPECT_EQ(closed->Failure(), TSendFailure::Refused);
}

// Without AcceptAnySender an answer from another address or port is not
// taken, and when nothing else comes the failure says where it came from.
TEST(Requester, AnswerFromElsewhereIsNamed) {
  for (const From source : {From::OtherPort, From::OtherAddress}) {
    FakeResponder peer([&](const Request& req) {
      return std::vector<Answer>{{ResponseTo(req.Data, 0, "stray"), source, 0}};
    });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    auto snmp = GetRequester("127.0.0.1", peer.Port(), 500);
    EXPECT_FALSE(snmp->PerformRequest());
    EXPECT_EQ(snmp->Failure(), TSendFailure::WrongSender);
    const std::string from = source == From::OtherPort
                                 ? "127.0.0.1 port " + std::to_string(peer.OtherPort())
                                 : "127.0.0.2 port " + std::to_string(peer.OtherAddressPort());
    EXPECT_EQ(snmp->FailureText(), "the answer came from " + from +
                                       ", not from the address and port the request went to");
  }
}
