// The asynchronous requester against real agents: two snmpd, each on an address
// of its own (127.2.0.1 and 127.2.0.2), asked with versions 1, 2c and 3.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "snmp/asn1util.h"
#include "snmp/snmpasync.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

const char* const kAgents[] = {"127.2.0.1", "127.2.0.2"};

// The first agent also has a context, and a user limited to it.
::testing::Environment* const firstAgent = ::testing::AddGlobalTestEnvironment(
    new AgentEnvironment("udp:127.2.0.1:161", TestAgent::ContextConfig("127.2.0.1")));
::testing::Environment* const secondAgent =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment("udp:127.2.0.2:161"));

const std::string kSysUpTime = "1.3.6.1.2.1.1.3.0";

// Filled inside the result callback and checked after Run returns. Without a reply only Status is
// set, and the zeros and empty texts stay.
struct Answer {
  TAsyncStatus Status = TAsyncStatus::TimedOut;
  int32_t PduType = 0;
  int32_t ErrorStatus = 0;
  std::string SysDescr;
  std::string FirstOid;
  int32_t UpTimeTag = 0;
};

// Asks each agent `times` times (one request after the other would be the
// blocking requester's way; here they are all in flight at once).
std::vector<Answer> Ask(TSNMPAsync& engine, int32_t version, const TV3User* user,
                        const std::vector<std::string>& oids, int times = 1) {
  // Filled in the order results are reported, which need not be the order of asking, so callers
  // check all answers alike and don't match them to an agent by index.
  std::vector<Answer> answers;
  int n = 0;
  const int total = 2 * times;
  EXPECT_TRUE(engine.Run(
      [&](TAsyncRequest& r) {
        if (n >= total) return false;
        // Alternates between the agents: with times = 3, total is 6 and the requests go to agents
        // 0, 1, 0, 1, 0, 1.
        EXPECT_TRUE(ResolveUDPAddress(kAgents[n++ % 2], 161, r.Target));
        r.Version = version;
        r.Community = TestAgent::Community;
        r.User = user;
        r.Oids = &oids;
        return true;
      },
      [&](const TAsyncRequest&, const TAsyncResult& result) {
        Answer a;
        a.Status = result.Status;
        if (result.Reply) {
          const TSNMPRec& reply = *result.Reply;
          a.PduType = reply.PDUType;
          a.ErrorStatus = reply.ErrorStatus;
          a.SysDescr = reply.FindValue(TestAgent::SysDescrOid);
          if (reply.VariableCount() > 0) a.FirstOid = reply.Variable(0).OidText;
          // The uptime changes from one request to the next, so its type tag is kept for checking
          // and not its value.
          for (int32_t i = 0; i < reply.VariableCount(); ++i)
            if (reply.Variable(i).OidText == kSysUpTime) a.UpTimeTag = reply.Variable(i).ValueTag;
        }
        answers.push_back(a);
      }));
  return answers;
}

}  // namespace

TEST(AsyncLive, CommunityVersionsReadBothAgents) {
  const std::vector<std::string> oids = {TestAgent::SysDescrOid, kSysUpTime};
  for (int32_t version : {SnmpVersion::V1, SnmpVersion::V2c}) {
    TSNMPAsync engine;
    const std::vector<Answer> answers = Ask(engine, version, nullptr, oids);
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& a : answers) {
      EXPECT_EQ(a.Status, TAsyncStatus::Answered) << "version " << version;
      EXPECT_EQ(a.SysDescr, TestAgent::SysDescr);
      EXPECT_EQ(a.UpTimeTag, 0x43);  // TimeTicks
    }
    EXPECT_EQ(engine.Counters().WrongSender, 0u);
  }
}

// Version 1 has no exception values, so a missing object fails the whole request through the error
// status. The exchange itself succeeded, which is why Status is still Answered.
TEST(AsyncLive, Version1ErrorStatusComesBack) {
  const std::vector<std::string> oids = {"1.3.6.1.2.1.1.99.0"};
  TSNMPAsync engine;
  for (const Answer& a : Ask(engine, SnmpVersion::V1, nullptr, oids)) {
    EXPECT_EQ(a.Status, TAsyncStatus::Answered);
    EXPECT_EQ(a.ErrorStatus, 2);  // noSuchName
  }
}

TEST(AsyncLive, Version3DiscoversEachEngineOnceForManyRequests) {
  const std::vector<std::string> oids = {TestAgent::SysDescrOid};
  struct Case {
    const char* Name;
    TV3User User;
  };
  // The flags set the security level. Rows without privacy still name PrivAES, with an empty
  // password, only to fill the field, and the plain user's AuthMD5 is a filler in the same way.
  const Case cases[] = {
      {"md5",
       {TestAgent::Md5User, TV3Flags::AuthNoPriv, TV3Auth::AuthMD5, TestAgent::Md5Password,
        TV3Priv::PrivAES, ""}},
      {"sha",
       {TestAgent::ShaUser, TV3Flags::AuthNoPriv, TV3Auth::AuthSHA1, TestAgent::ShaPassword,
        TV3Priv::PrivAES, ""}},
      {"plain",
       {TestAgent::PlainUser, TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5, "", TV3Priv::PrivAES, ""}},
      {"sha256-aes256",
       {"sha256-aes256", TV3Flags::AuthPriv, TV3Auth::AuthSHA256, TestAgent::PairAuthPassword,
        TV3Priv::PrivAES256, TestAgent::PairPrivPassword}},
      {"md5-des",
       {"md5-des", TV3Flags::AuthPriv, TV3Auth::AuthMD5, TestAgent::PairAuthPassword,
        TV3Priv::PrivDES, TestAgent::PairPrivPassword}},
      {"sha512-none",
       {"sha512-none", TV3Flags::AuthNoPriv, TV3Auth::AuthSHA512, TestAgent::PairAuthPassword,
        TV3Priv::PrivAES, ""}},
  };
  for (const Case& c : cases) {
    // A new requester for each case starts with no known engines, so the count of 2 probes below
    // holds for every user and not just the first.
    TSNMPAsync engine;
    // Three requests for each of the two agents, hence six answers.
    const std::vector<Answer> answers = Ask(engine, SnmpVersion::V3, &c.User, oids, 3);
    ASSERT_EQ(answers.size(), 6u) << c.Name;
    for (const Answer& a : answers) {
      EXPECT_EQ(a.Status, TAsyncStatus::Answered) << c.Name;
      EXPECT_EQ(a.PduType, PduType::GetResponse) << c.Name;
      EXPECT_EQ(a.SysDescr, TestAgent::SysDescr) << c.Name;
    }
    // One discovery probe per agent, however many requests went to it.
    EXPECT_EQ(engine.Counters().Probes, 2u) << c.Name;
    EXPECT_EQ(engine.Counters().BadDigest, 0u) << c.Name;
  }
}

// The context goes with each request: in one run, to one agent, the user
// limited to a context reads there (with the agent's engine as the
// context engine, named or not), is refused in the default context, and gets
// nothing from a context the agent does not have.
TEST(AsyncLive, Version3AsksTheContextOfEachRequest) {
  const std::vector<std::string> oids = {TestAgent::SysDescrOid};
  const TV3User user{TestAgent::ContextUser,      TV3Flags::AuthPriv, TV3Auth::AuthSHA1,
                     TestAgent::PairAuthPassword, TV3Priv::PrivAES,   TestAgent::PairPrivPassword};
  // Reads is a normal answer with the value, Refused an answer carrying an error status, and
  // Nothing either silence or a Report, in both cases without the value.
  enum class Outcome { Reads, Refused, Nothing };
  const struct {
    const char* what;
    std::string engineId, context;
    Outcome outcome;
  } cases[] = {
      {"its context", "", TestAgent::ContextName, Outcome::Reads},
      {"its context, engine named", TestAgent::EngineID, TestAgent::ContextName, Outcome::Reads},
      {"default context", "", "", Outcome::Refused},
      {"unknown context", "", "elsewhere", Outcome::Nothing},
  };
  TSNMPAsync engine;
  // The unknown context is expected to go unanswered, so a short timeout without retries keeps
  // that case from holding up the run.
  engine.Timeout = 500;
  engine.Retries = 0;
  // One slot per case, found through the request's Tag, because the answers can come in any order
  // and the unanswered case ends only with its timeout.
  std::vector<Answer> answers(std::size(cases));
  std::vector<std::string> replyContexts(std::size(cases));
  size_t n = 0;
  ASSERT_TRUE(engine.Run(
      [&](TAsyncRequest& r) {
        if (n >= std::size(cases)) return false;
        EXPECT_TRUE(ResolveUDPAddress(kAgents[0], 161, r.Target));
        r.Version = SnmpVersion::V3;
        r.User = &user;
        r.Oids = &oids;
        r.ContextEngineID = cases[n].engineId;
        r.ContextName = cases[n].context;
        // The increment has to come last: the two lines above still need n as the index of the
        // current case.
        r.Tag = n++;
        return true;
      },
      [&](const TAsyncRequest& r, const TAsyncResult& result) {
        Answer& a = answers[r.Tag];
        a.Status = result.Status;
        if (result.Reply) {
          a.PduType = result.Reply->PDUType;
          a.ErrorStatus = result.Reply->ErrorStatus;
          a.SysDescr = result.Reply->FindValue(TestAgent::SysDescrOid);
          replyContexts[r.Tag] = result.Reply->ContextName;
        }
      }));
  // Checked only after Run, when every slot has its final state; the trace names the case in a
  // failure message.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const Answer& a = answers[i];
    switch (cases[i].outcome) {
      case Outcome::Reads:
        EXPECT_EQ(a.Status, TAsyncStatus::Answered);
        EXPECT_EQ(a.PduType, PduType::GetResponse);
        EXPECT_EQ(a.ErrorStatus, 0);
        EXPECT_EQ(a.SysDescr, TestAgent::SysDescr);
        // The reply has to carry the context that was asked for, which shows that requests in
        // flight together did not get each other's context.
        EXPECT_EQ(replyContexts[i], cases[i].context);
        break;
      case Outcome::Refused:
        EXPECT_EQ(a.Status, TAsyncStatus::Answered);
        // The refusal comes as an ordinary response with an error status, so Status alone would
        // not tell it from a successful read.
        EXPECT_EQ(a.ErrorStatus, 16);  // authorizationError
        EXPECT_EQ(a.SysDescr, "");
        break;
      case Outcome::Nothing:
        // net-snmp's agent drops a request for a context it does not have.
        EXPECT_TRUE(a.Status == TAsyncStatus::TimedOut || a.PduType == PduType::Report)
            << AsyncStatusText(a.Status);
        EXPECT_EQ(a.SysDescr, "");
        break;
    }
  }
  EXPECT_EQ(engine.Counters().BadDigest, 0u);
}

// A Report counts as Answered, so a caller has to look at PduType to tell a rejected user from a
// real reply. The first binding names the counter that gives the reason; its value is not checked,
// since it depends on what the agent rejected before.
TEST(AsyncLive, Version3ReportsComeBackAsAnswers) {
  const std::vector<std::string> oids = {TestAgent::SysDescrOid};
  // The name is one the agent knows, so the request gets past the user lookup and fails on its
  // digest. The other user fails at the lookup already, which needs no password.
  const TV3User wrongPassword{TestAgent::Md5User, TV3Flags::AuthNoPriv,
                              TV3Auth::AuthMD5,   "not-the-password",

                              TV3Priv::PrivAES,   ""};
  const TV3User unknownUser{"nobody", TV3Flags::NoAuthNoPriv, TV3Auth::AuthMD5,
                            "",       TV3Priv::PrivAES,       ""};
  const std::pair<const TV3User*, std::string> cases[] = {
      {&wrongPassword, "1.3.6.1.6.3.15.1.1.5.0"},  // usmStatsWrongDigests
      {&unknownUser, "1.3.6.1.6.3.15.1.1.3.0"},    // usmStatsUnknownUserNames
  };
  for (const auto& [user, counter] : cases) {
    TSNMPAsync engine;
    for (const Answer& a : Ask(engine, SnmpVersion::V3, user, oids)) {
      EXPECT_EQ(a.Status, TAsyncStatus::Answered);
      EXPECT_EQ(a.PduType, PduType::Report);
      EXPECT_EQ(a.FirstOid, counter);
    }
  }
}

// The blocking and the asynchronous requester given the same caches: an engine
// that one discovered is not discovered again by the other, whichever goes
// first, since both name an agent by its address and port alike.
TEST(AsyncLive, SharedEngineCacheSavesDiscoveryBetweenRequesters) {
  const std::vector<std::string> oids = {TestAgent::SysDescrOid};
  const TV3User user{TestAgent::Md5User,     TV3Flags::AuthNoPriv, TV3Auth::AuthMD5,
                     TestAgent::Md5Password, TV3Priv::PrivAES,     ""};
  // Makes one version 3 GET and checks the value. The requester is passed in, so several calls can
  // share its caches and its count of discovery messages.
  auto blockingGet = [&](TSNMPSend& snmp, const char* agent) {
    snmp.TargetHost = agent;
    snmp.TargetPort = "161";
    snmp.Timeout = 2000;
    snmp.ReuseEngine = true;
    TSNMPRec& q = snmp.Query();
    // The same query object serves a second agent further down, so what the previous call left in
    // it is cleared before the fields are set.
    q.Reset();
    q.Version = SnmpVersion::V3;
    q.PDUType = PduType::GetRequest;
    q.FlagReportable = true;
    ApplyUser(q, user);
    // A GET carries a Null in place of each value.
    q.AddVariable(TestAgent::SysDescrOid, "", BerTag::Null);
    EXPECT_TRUE(snmp.PerformRequest()) << snmp.FailureText();
    EXPECT_EQ(snmp.Reply().FindValue(TestAgent::SysDescrOid), TestAgent::SysDescr);
  };

  // The blocking requester first: the asynchronous one discovers only the
  // agent the first did not ask.
  {
    // Created outside both requesters and handed to each before its first request, so that what
    // one learns is there for the other.
    auto engines = std::make_shared<TV3EngineCache>();
    auto keys = std::make_shared<TV3KeyCache>();
    TSNMPSend snmp;
    snmp.ShareCaches(engines, keys);
    // Only the first agent is asked, which leaves the second unknown to the shared cache.
    blockingGet(snmp, kAgents[0]);
    EXPECT_EQ(snmp.DiscoveryMessages(), 1u);
    TSNMPAsync engine;
    engine.EngineCache = engines;
    engine.KeyCache = keys;
    for (const Answer& a : Ask(engine, SnmpVersion::V3, &user, oids, 2)) {
      EXPECT_EQ(a.Status, TAsyncStatus::Answered);
      EXPECT_EQ(a.SysDescr, TestAgent::SysDescr);
    }
    // Four requests go out, two per agent, yet only the second agent needs a probe. The cache then
    // holds two engines, one entered by each requester.
    EXPECT_EQ(engine.Counters().Probes, 1u);
    EXPECT_EQ(engines->Size(), 2u);
  }
  // The asynchronous requester first: the blocking one discovers nothing.
  {
    TSNMPAsync engine;
    for (const Answer& a : Ask(engine, SnmpVersion::V3, &user, oids))
      EXPECT_EQ(a.Status, TAsyncStatus::Answered);
    EXPECT_EQ(engine.Counters().Probes, 2u);
    TSNMPSend snmp;
    // Here the caches are those the asynchronous requester already holds, filled by the run above,
    // so the order of these steps matters.
    snmp.ShareCaches(engine.EngineCache, engine.KeyCache);
    for (const char* agent : kAgents) blockingGet(snmp, agent);
    // Counted after GETs to both agents, so neither of them needed a discovery.
    EXPECT_EQ(snmp.DiscoveryMessages(), 0u);
  }
}
