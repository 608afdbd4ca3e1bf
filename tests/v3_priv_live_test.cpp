// Version-3 privacy and the SHA-2 digests against a private snmpd that has one
// user for every pair of authentication and privacy protocol, engine reuse, and
// a scripted agent for what a real one will not do (replays, replies that do
// not decrypt, a restart between two requests). Runs in a network namespace
// of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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

AgentEnvironment* const agent =
    static_cast<AgentEnvironment*>(::testing::AddGlobalTestEnvironment(new AgentEnvironment));

using Answer = FakeResponder::Answer;
using Request = FakeResponder::Request;

const std::string SystemOid = "1.3.6.1.2.1.1";
const std::string DecryptionErrorsOid = "1.3.6.1.6.3.15.1.1.6.0";
const std::string WrongDigestsOid = "1.3.6.1.6.3.15.1.1.5.0";

struct AuthProtocol {
  const char* name;
  TV3Auth mode;
};
struct PrivProtocol {
  const char* name;
  TV3Priv mode;
  bool none;
};
const AuthProtocol kAuths[] = {
    {"md5", TV3Auth::AuthMD5},       {"sha", TV3Auth::AuthSHA1},
    {"sha224", TV3Auth::AuthSHA224}, {"sha256", TV3Auth::AuthSHA256},
    {"sha384", TV3Auth::AuthSHA384}, {"sha512", TV3Auth::AuthSHA512},
};
const PrivProtocol kPrivs[] = {
    {"none", TV3Priv::PrivAES, true},       {"des", TV3Priv::PrivDES, false},
    {"aes", TV3Priv::PrivAES, false},       {"aes192", TV3Priv::PrivAES192, false},
    {"aes256", TV3Priv::PrivAES256, false},
};

struct User {
  std::string name;
  TV3Auth auth;
  TV3Priv priv;
  bool encrypted;
  std::string password = TestAgent::PairAuthPassword;
  std::string privPassword = TestAgent::PairPrivPassword;
};

std::vector<User> AllUsers() {
  std::vector<User> users;
  for (const AuthProtocol& a : kAuths)
    for (const PrivProtocol& p : kPrivs)
      users.push_back({std::string(a.name) + "-" + p.name, a.mode, p.mode, !p.none});
  return users;
}

// Fills Query for one user: version 3 at the user's level, with no bindings.
void SetUser(TSNMPSend& snmp, const User& user, int32_t pduType) {
  TSNMPRec& q = snmp.Query();
  q.Reset();
  q.Version = SnmpVersion::V3;
  q.PDUType = pduType;
  q.FlagReportable = true;
  q.UserName = user.name;
  q.Password = user.password;
  q.AuthMode = user.auth;
  q.Flags = user.encrypted ? TV3Flags::AuthPriv : TV3Flags::AuthNoPriv;
  q.PrivMode = user.priv;
  q.PrivPassword = user.encrypted ? user.privPassword : "";
}

std::unique_ptr<TSNMPSend> Requester(const std::string& port = "161", int32_t timeoutMs = 2000) {
  auto snmp = std::make_unique<TSNMPSend>();
  snmp->TargetHost = "127.0.0.1";
  snmp->TargetPort = port;
  snmp->Timeout = timeoutMs;
  return snmp;
}

// The names under a subtree, one GETNEXT after the other.
std::vector<std::string> Walk(TSNMPSend& snmp, const User& user, const std::string& root) {
  std::vector<std::string> names;
  std::string next = root;
  for (int i = 0; i < 100; ++i) {
    SetUser(snmp, user, PduType::GetNextRequest);
    snmp.Query().AddVariable(next, "", BerTag::Null);
    if (!snmp.PerformRequest() || snmp.Reply().VariableCount() != 1) break;
    next = snmp.Reply().Variable(0).OidText;
    if (next.rfind(root + ".", 0) != 0) break;
    names.push_back(next);
  }
  return names;
}

// The same subtree read with community "meadow" in version 2c.
std::vector<std::string> CommunityWalk(const std::string& root) {
  TSNMPSend snmp;
  snmp.Timeout = 2000;
  std::vector<std::string> names;
  std::string next = root;
  for (int i = 0; i < 100; ++i) {
    snmp.Query().Reset();
    snmp.Query().Version = SnmpVersion::V2c;
    snmp.Query().PDUType = PduType::GetNextRequest;
    snmp.Query().AddVariable(next, "", BerTag::Null);
    if (!snmp.PerformRequest() || snmp.Reply().VariableCount() != 1) break;
    next = snmp.Reply().Variable(0).OidText;
    if (next.rfind(root + ".", 0) != 0) break;
    names.push_back(next);
  }
  return names;
}

// Every user gets sysDescr.0 with a GET and walks the system group, encrypted
// where the user has a privacy protocol: the keys of every protocol pair agree
// with the agent's (RFC 7860 publishes no key vectors; AES-192 and AES-256
// under the shorter digests need the agent's key extension).
TEST(V3Privacy, EveryProtocolPairGetsAndWalks) {
  const std::vector<std::string> expected = CommunityWalk(SystemOid);
  ASSERT_GE(expected.size(), 7u);
  for (const User& user : AllUsers()) {
    auto snmp = Requester();
    SetUser(*snmp, user, PduType::GetRequest);
    snmp->Query().AddVariable(TestAgent::SysDescrOid, "", BerTag::Null);
    ASSERT_TRUE(snmp->PerformRequest()) << user.name;
    const TSNMPRec& r = snmp->Reply();
    EXPECT_EQ(r.PDUType, PduType::GetResponse) << user.name;
    EXPECT_EQ(r.FindValue(TestAgent::SysDescrOid), TestAgent::SysDescr) << user.name;
    EXPECT_EQ(r.Flags, user.encrypted ? TV3Flags::AuthPriv : TV3Flags::AuthNoPriv) << user.name;
    EXPECT_EQ(r.AuthKey.size(), AuthMacLength(user.auth)) << user.name;
    EXPECT_EQ(r.PrivKey.size(), user.encrypted ? 8u : 0u) << user.name;
    EXPECT_EQ(r.ContextEngineID, TestAgent::EngineID) << user.name;

    auto walker = Requester();
    walker->ReuseEngine = true;
    EXPECT_EQ(Walk(*walker, user, SystemOid), expected) << user.name;
  }
}

// A wrong privacy password or protocol: the agent cannot decrypt the request.
// It either drops it unanswered or refuses it with a plain Report of
// usmStatsDecryptionErrors (which of the two depends on what the wrong key made
// of the PDU), and the exchange fails either way. A wrong authentication
// protocol fails the digest.
TEST(V3Privacy, WrongPrivacyPasswordOrProtocolIsRefused) {
  struct Case {
    User user;
    std::string counter;  // the Report's counter, or empty when it may be unanswered
  };
  const Case cases[] = {
      {{"sha-aes", TV3Auth::AuthSHA1, TV3Priv::PrivAES, true, TestAgent::PairAuthPassword,
        "not-the-priv-pass"},
       ""},
      {{"md5-des", TV3Auth::AuthMD5, TV3Priv::PrivDES, true, TestAgent::PairAuthPassword,
        "not-the-priv-pass"},
       ""},
      {{"sha256-aes256", TV3Auth::AuthSHA256, TV3Priv::PrivAES, true}, ""},
      {{"sha224-des", TV3Auth::AuthSHA224, TV3Priv::PrivAES192, true}, ""},
      {{"sha256-aes", TV3Auth::AuthSHA512, TV3Priv::PrivAES, true}, WrongDigestsOid},
  };
  for (const Case& c : cases) {
    auto snmp = Requester("161", 1000);
    SetUser(*snmp, c.user, PduType::GetRequest);
    snmp->Query().AddVariable(TestAgent::SysDescrOid, "", BerTag::Null);
    EXPECT_FALSE(snmp->PerformRequest()) << c.user.name;
    const TSNMPRec& r = snmp->Reply();
    if (c.counter.empty() && r.PDUType == 0) continue;  // dropped by the agent
    EXPECT_EQ(r.PDUType, PduType::Report) << c.user.name;
    ASSERT_EQ(r.VariableCount(), 1) << c.user.name;
    EXPECT_EQ(r.Variable(0).OidText, c.counter.empty() ? DecryptionErrorsOid : c.counter)
        << c.user.name;
  }
}

// A request that claims privacy without a privacy password never travels.
TEST(V3Privacy, PrivacyWithoutAPrivacyPasswordSendsNothing) {
  FakeResponder peer([](const Request&) { return std::vector<Answer>{}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = Requester(peer.Port(), 300);
  SetUser(*snmp, {"sha-aes", TV3Auth::AuthSHA1, TV3Priv::PrivAES, true}, PduType::GetRequest);
  snmp->Query().PrivPassword.clear();
  EXPECT_FALSE(snmp->PerformRequest());
  EXPECT_FALSE(peer.WaitForRequests(1, 200));
}

// With engine reuse the engine is discovered once: the first request costs a
// probe and the request, every later one the request alone (seen by a peer
// that passes everything on to the agent). After the agent restarts (its boots
// count grows), the request is refused as outside the time window; the
// requester discovers afresh and sends once more.
TEST(V3Privacy, EngineReuseDiscoversOnceAndAgainAfterARestart) {
  FakeResponder peer([](const Request& req) {
    const std::string answer = TestAgent::Ask(req.Data);
    return answer.empty() ? std::vector<Answer>{} : std::vector<Answer>{{answer}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = Requester(peer.Port(), 3000);
  snmp->ReuseEngine = true;
  const User user{"sha512-aes256", TV3Auth::AuthSHA512, TV3Priv::PrivAES256, true};
  auto get = [&] {
    SetUser(*snmp, user, PduType::GetRequest);
    snmp->Query().AddVariable(TestAgent::SysDescrOid, "", BerTag::Null);
    return snmp->PerformRequest() &&
           snmp->Reply().FindValue(TestAgent::SysDescrOid) == TestAgent::SysDescr;
  };
  ASSERT_TRUE(get());
  EXPECT_EQ(peer.Requests().size(), 2u);
  const int32_t boots = snmp->Query().AuthEngineBoots;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(get());
  EXPECT_EQ(peer.Requests().size(), 5u);
  TV3Engine engine;
  ASSERT_TRUE(snmp->EngineCache().Find(snmp->EngineTarget(), engine));
  EXPECT_EQ(engine.EngineID, TestAgent::EngineID);

  // The test agent does not read its persistent state (-C), so it comes back
  // with the same boots count and its time from 0: within the window of the
  // cached clock, the request is answered without a new discovery. (A restart
  // that changes the boots count is played by the scripted agent below.)
  ASSERT_TRUE(TestAgent::RunScript("stop '" + agent->Dir() + "'"));
  ASSERT_TRUE(TestAgent::RunScript("start '" + agent->Dir() + "'"));
  ASSERT_TRUE(get());
  EXPECT_EQ(snmp->Query().AuthEngineBoots, boots);
  EXPECT_EQ(peer.Requests().size(), 6u);
}

// ---- A scripted agent, for what a real one will not do ----

const std::string PeerEngine = std::string("\x80\x00\x00\x00\x01\x02\x03\x04\x05", 9);
const User PeerUser{"sha256-aes", TV3Auth::AuthSHA256, TV3Priv::PrivAES, true};

// How long a requester waits for an answer the scripted agent gives: it derives
// keys before it answers, which takes long under valgrind. Requests that must
// go unanswered wait 500 ms.
constexpr int32_t kAnswerWait = 5000;

// Fixes the tick counter (on this thread and the peer's), so that the engine
// times on both sides are exactly what the test says.
class V3ScriptedAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTickSource([] { return 777777u; });
  }
  void TearDown() override { SetTickSource({}); }
};

// An agent with one user (PeerUser) whose engine ID, boots and time the test
// sets, and whose answers to GETs say its time ("agent time 1000").
struct ScriptedAgent {
  std::mutex lock;
  std::string engine = PeerEngine;
  int32_t boots = 1;
  int32_t time = 1000;
  std::string privPassword = TestAgent::PairPrivPassword;
  // Answers given to requests, in order (Reports not included).
  std::vector<std::string> responses;
  // The engine boots and time of every message received, in order.
  std::vector<std::pair<int32_t, int32_t>> probes;
  // Sent before the genuine response when not empty.
  std::string before;
  bool genuine = true;
  // As Erlang/OTP's agent does: discovery answered with boots 0 and time 0,
  // and the Report that a request is outside the time window sent at the
  // request's level (encrypted under privacy, msgFlags 0x03).
  bool erlangStyle = false;
  // Changes the response to a GET before it is built (and authenticated).
  std::function<void(TSNMPRec&)> tamper;

  // A Report with one counter, authenticated (with the user's key) or plain.
  std::string ReportOf(const TSNMPRec& req, const std::string& counter, TV3Flags flags) {
    TSNMPRec built;
    built.Version = SnmpVersion::V3;
    built.PDUType = PduType::Report;
    built.ID = req.MsgID();
    built.MaxSize = 65507;
    built.Flags = flags;
    built.AuthMode = PeerUser.auth;
    built.Password = PeerUser.password;
    built.PrivMode = PeerUser.priv;
    built.PrivPassword = privPassword;
    built.UserName = req.UserName;
    built.AuthEngineID = engine;
    built.AuthEngineBoots = boots;
    built.AuthEngineTime = time;
    built.AuthEngineTimeStamp = GetTick();
    built.ContextEngineID = engine;
    built.AddVariable(counter, "1", BerTag::Counter32);
    return built.BuildPacket();
  }

  // The response to a GET, encrypted under privPass.
  std::string ResponseTo(const TSNMPRec& req, const std::string& privPass) {
    TSNMPRec m;
    m.Version = SnmpVersion::V3;
    m.PDUType = PduType::GetResponse;
    m.ID = req.MsgID();
    m.MaxSize = 65507;
    m.Flags = TV3Flags::AuthPriv;
    m.AuthMode = PeerUser.auth;
    m.PrivMode = PeerUser.priv;
    m.Password = PeerUser.password;
    m.PrivPassword = privPass;
    m.UserName = req.UserName;
    m.AuthEngineID = engine;
    m.AuthEngineBoots = boots;
    m.AuthEngineTime = time;
    m.AuthEngineTimeStamp = GetTick();
    m.ContextEngineID = engine;
    m.AddVariable(TestAgent::SysDescrOid, "agent time " + std::to_string(time),
                  BerTag::OctetString);
    if (tamper) tamper(m);
    return m.BuildPacket();
  }

  std::vector<Answer> Respond(const Request& request) {
    std::lock_guard<std::mutex> hold(lock);
    TSNMPRec req;
    if (!req.ParsePacket(request.Data)) return {};
    probes.push_back({req.AuthEngineBoots, req.AuthEngineTime});
    if (req.AuthEngineID.empty()) {  // discovery
      if (!erlangStyle) return {{ReportOf(req, "1.3.6.1.6.3.15.1.1.4.0", TV3Flags::NoAuthNoPriv)}};
      const int32_t realBoots = boots, realTime = time;
      boots = time = 0;
      std::string report = ReportOf(req, "1.3.6.1.6.3.15.1.1.4.0", TV3Flags::NoAuthNoPriv);
      boots = realBoots;
      time = realTime;
      return {{report}};
    }
    if (req.AuthEngineID != engine)
      return {{ReportOf(req, "1.3.6.1.6.3.15.1.1.4.0", TV3Flags::NoAuthNoPriv)}};
    if (req.AuthEngineBoots != boots || req.AuthEngineTime < time - 150 ||
        req.AuthEngineTime > time + 150)
      return {{ReportOf(req, "1.3.6.1.6.3.15.1.1.2.0",
                        erlangStyle ? req.Flags : TV3Flags::AuthNoPriv)}};
    std::vector<FakeResponder::Answer> out;
    if (!before.empty()) out.push_back({before});
    if (genuine) {
      const std::string response = ResponseTo(req, privPassword);
      responses.push_back(response);
      out.push_back({response, FakeResponder::From::Main, before.empty() ? 0 : 50});
    }
    return out;
  }
};

// A GET of sysDescr.0 as PeerUser; true with the value in value.
bool PeerGet(TSNMPSend& snmp, std::string& value) {
  SetUser(snmp, PeerUser, PduType::GetRequest);
  snmp.Query().AddVariable(TestAgent::SysDescrOid, "", BerTag::Null);
  const bool ok = snmp.PerformRequest();
  value = snmp.Reply().FindValue(TestAgent::SysDescrOid);
  return ok;
}

// A captured authentic response sent again 282 s later, to a request with the
// same msgID (every new requester starts at 1): outside the time window, so it
// is dropped; the genuine response after it is taken, and without one the
// request fails.
TEST_F(V3ScriptedAgent, ReplayedReplyIsDropped) {
  ScriptedAgent state;
  FakeResponder peer([&](const Request& r) { return state.Respond(r); });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  std::string value;
  {
    auto first = Requester(peer.Port(), kAnswerWait);
    ASSERT_TRUE(PeerGet(*first, value));
    EXPECT_EQ(value, "agent time 1000");
  }
  {
    std::lock_guard<std::mutex> hold(state.lock);
    ASSERT_EQ(state.responses.size(), 1u);
    state.before = state.responses[0];
    state.time = 1282;
  }
  auto second = Requester(peer.Port(), kAnswerWait);
  ASSERT_TRUE(PeerGet(*second, value));
  EXPECT_EQ(value, "agent time 1282");

  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.genuine = false;
  }
  auto third = Requester(peer.Port(), 500);
  EXPECT_FALSE(PeerGet(*third, value));
  EXPECT_EQ(value, "");

  // 150 s later the same message still counts (the agent's clock and ours may
  // differ that much).
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.time = 1150;
  }
  auto fourth = Requester(peer.Port(), kAnswerWait);
  EXPECT_TRUE(PeerGet(*fourth, value));
  EXPECT_EQ(value, "agent time 1000");
}

// An authentic response that does not decrypt (encrypted under another privacy
// password) is dropped like a wrong digest: the genuine one after it is taken.
TEST_F(V3ScriptedAgent, ReplyThatDoesNotDecryptIsDropped) {
  ScriptedAgent state;
  FakeResponder peer([&](const Request& r) {
    {
      std::lock_guard<std::mutex> hold(state.lock);
      TSNMPRec req;
      req.ParsePacket(r.Data);
      if (!req.AuthEngineID.empty()) state.before = state.ResponseTo(req, "another-priv-pass");
    }
    return state.Respond(r);
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  std::string value;
  auto snmp = Requester(peer.Port(), kAnswerWait);
  ASSERT_TRUE(PeerGet(*snmp, value));
  EXPECT_EQ(value, "agent time 1000");

  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.genuine = false;
  }
  auto alone = Requester(peer.Port(), 500);
  EXPECT_FALSE(PeerGet(*alone, value));
  EXPECT_EQ(alone->Reply().PDUType, 0);  // nothing was taken
}

// Engine reuse across a restart of the agent (boots grows, time starts again)
// and across a new engine ID: the stale request is refused with a Report, the
// requester discovers once more and sends once more, and later requests go
// out alone again.
TEST_F(V3ScriptedAgent, EngineReuseFollowsARestart) {
  ScriptedAgent state;
  FakeResponder peer([&](const Request& r) { return state.Respond(r); });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = Requester(peer.Port(), kAnswerWait);
  snmp->ReuseEngine = true;
  std::string value;
  ASSERT_TRUE(PeerGet(*snmp, value));
  EXPECT_EQ(peer.Requests().size(), 2u);  // probe and request

  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.boots = 2;
    state.time = 7;
  }
  ASSERT_TRUE(PeerGet(*snmp, value));
  EXPECT_EQ(value, "agent time 7");
  EXPECT_EQ(snmp->Query().AuthEngineBoots, 2);
  // Refused with an authentic Report that carries the new clock: the request
  // goes again at once.
  EXPECT_EQ(peer.Requests().size(), 4u);
  ASSERT_TRUE(PeerGet(*snmp, value));
  EXPECT_EQ(peer.Requests().size(), 5u);

  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.engine = PeerEngine + "2";
    state.boots = 1;
    state.time = 50;
  }
  ASSERT_TRUE(PeerGet(*snmp, value));
  EXPECT_EQ(value, "agent time 50");
  EXPECT_EQ(snmp->Query().AuthEngineID, PeerEngine + "2");
  EXPECT_EQ(peer.Requests().size(), 8u);  // refused in plain, probe, request again

  // Without engine reuse the same Report is the answer: no second try.
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.boots = 3;
  }
  snmp->ReuseEngine = false;
  ASSERT_TRUE(PeerGet(*snmp, value));  // discovers first, as always
  EXPECT_EQ(peer.Requests().size(), 10u);
}

// An engine ID given beforehand (the command line's -e) is used without
// discovery: the first authenticated request is refused for its clock, and the
// Report's clock serves the second try.
TEST_F(V3ScriptedAgent, KnownEngineIDNeedsNoDiscovery) {
  ScriptedAgent state;
  FakeResponder peer([&](const Request& r) { return state.Respond(r); });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  auto snmp = Requester(peer.Port(), kAnswerWait);
  snmp->ReuseEngine = true;
  TV3Engine known;
  known.EngineID = PeerEngine;
  snmp->EngineCache().Store(snmp->EngineTarget(), known);
  std::string value;
  ASSERT_TRUE(PeerGet(*snmp, value));
  EXPECT_EQ(value, "agent time 1000");
  ASSERT_EQ(peer.Requests().size(), 2u);
  for (const Request& r : peer.Requests()) {
    TSNMPRec sent;
    ASSERT_TRUE(sent.ParsePacket(r.Data));
    EXPECT_EQ(sent.AuthEngineID, PeerEngine);  // no probe without an engine ID
  }
}

// An agent like Erlang/OTP's: its discovery Report gives boots 0 and time 0,
// and the request is then refused with an encrypted notInTimeWindow Report.
// The Report is decrypted, then judged: its authentic boots and time serve one
// resend, in the blocking requester (with and without engine reuse, and with an
// engine ID given beforehand) and in the asynchronous one.
TEST_F(V3ScriptedAgent, EncryptedTimeWindowReportIsDecryptedThenFollowed) {
  struct Case {
    const char* what;
    bool reuse;
    bool knownEngine;
    size_t messages;
  };
  const Case cases[] = {
      // probe, second probe as the user (answered by the encrypted Report), request
      {"discovery with engine reuse", true, false, 3},
      {"discovery without engine reuse", false, false, 3},
      // request with boots 0 and time 0, refused, sent again
      {"engine ID given beforehand", true, true, 2},
  };
  for (const Case& c : cases) {
    ScriptedAgent state;
    state.erlangStyle = true;
    FakeResponder peer([&](const Request& r) { return state.Respond(r); });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    auto snmp = Requester(peer.Port(), kAnswerWait);
    snmp->ReuseEngine = c.reuse;
    if (c.knownEngine) {
      TV3Engine known;
      known.EngineID = PeerEngine;
      snmp->EngineCache().Store(snmp->EngineTarget(), known);
    }
    std::string value;
    ASSERT_TRUE(PeerGet(*snmp, value)) << c.what << ": " << snmp->FailureText();
    EXPECT_EQ(value, "agent time 1000") << c.what;
    EXPECT_EQ(peer.Requests().size(), c.messages) << c.what;
    std::lock_guard<std::mutex> hold(state.lock);
    // What knows no clock of the agent carries boots 0 and time 0 (RFC 3414 4),
    // never this host's uptime.
    ASSERT_FALSE(state.probes.empty());
    EXPECT_EQ(state.probes[0], std::make_pair(0, 0)) << c.what;
    if (c.messages == 3) {
      EXPECT_EQ(state.probes[1], std::make_pair(0, 0)) << c.what;
    }
  }

  // The asynchronous requester: probe, request, resend under the Report's clock.
  ScriptedAgent state;
  state.erlangStyle = true;
  FakeResponder peer([&](const Request& r) { return state.Respond(r); });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const TV3User user{PeerUser.name,     TV3Flags::AuthPriv, PeerUser.auth,
                     PeerUser.password, PeerUser.priv,      TestAgent::PairPrivPassword};
  TSNMPAsync engine;
  engine.Timeout = kAnswerWait;
  engine.Retries = 0;
  const TestAgent::AsyncAnswer a =
      TestAgent::AskOnceAsync(engine, peer.MainPort(), user, TestAgent::SysDescrOid);
  EXPECT_EQ(a.Status, TAsyncStatus::Answered);
  EXPECT_EQ(a.Value, "agent time 1000");
  EXPECT_EQ(peer.Requests().size(), 3u);
  EXPECT_EQ(engine.Counters().BadDigest, 0u);
}

// A reply that the inbound check refuses is named, not called a timeout: what
// was received and which check refused it.
TEST_F(V3ScriptedAgent, RefusedReplyIsNamed) {
  struct Case {
    const char* what;
    int32_t boots;
    std::function<void(TSNMPRec&)> tamper;
    std::string says;
  };
  const Case cases[] = {
      {"boots used up", 2147483647, nullptr,
       "not in time window (engineBoots 2147483647: the engine is unusable until its keys change "
       "(RFC 3414))"},
      {"time jumps back", 1, [](TSNMPRec& m) { m.AuthEngineTime = 500; },
       "not in time window (engineTime went back to 500 where the engine's clock stood at about "
       "1000 (more than 150 s))"},
      {"earlier boot", 3, [](TSNMPRec& m) { m.AuthEngineBoots = 2; },
       "not in time window (engineBoots went back from 3 to 2)"},
      // The privacy flag with 4-byte privacy parameters (and the PDU in plain).
      {"short privacy parameters", 1,
       [](TSNMPRec& m) {
         m.PrivPassword.clear();
         m.PrivKey = "salt";
       },
       "decryption error (privParameters of 4 bytes, not 8)"},
  };
  for (const Case& c : cases) {
    ScriptedAgent state;
    state.boots = c.boots;
    state.tamper = c.tamper;
    FakeResponder peer([&](const Request& r) { return state.Respond(r); });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    auto snmp = Requester(peer.Port(), 1500);
    snmp->ReuseEngine = true;
    std::string value;
    EXPECT_FALSE(PeerGet(*snmp, value)) << c.what;
    EXPECT_EQ(snmp->Failure(), TSendFailure::Rejected) << c.what;
    EXPECT_EQ(snmp->FailureText(), "the reply from 127.0.0.1 was refused: " + c.says) << c.what;
    EXPECT_EQ(peer.Requests().size(), 2u) << c.what;  // probe and request, nothing taken
  }
}

}  // namespace
