// The asynchronous engine's requests of every kind, and the walks and failures
// of tools::AsyncSession, against a real snmpd on 127.0.0.1: each must give what
// the blocking Session gives for the same options, texts included.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "fake_responder.h"
#include "snmp/asn1util.h"
#include "snmp/snmpasync.h"
#include "tools/asyncsession.h"
#include "tools/oid.h"
#include "tools/session.h"
#include "tools/walker.h"

using namespace kelvast;

namespace {

::testing::Environment* const agent = ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

const std::string kSystem = "1.3.6.1.2.1.1";
const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";

tools::Options AgentOptions(int32_t version) {
  tools::Options o;
  o.Host = "127.0.0.1";
  o.Port = "161";
  o.Version = version;
  o.Community = TestAgent::Community;
  o.TimeoutMs = 1000;
  o.Retries = 1;
  return o;
}

tools::Options PairUser(const std::string& name, tools::AuthProtocol auth,
                        tools::PrivProtocol priv) {
  tools::Options o = AgentOptions(SnmpVersion::V3);
  o.User = name;
  o.Level = TV3Flags::AuthPriv;
  o.Auth = auth;
  o.Password = TestAgent::PairAuthPassword;
  o.Priv = priv;
  o.PrivPassword = TestAgent::PairPrivPassword;
  return o;
}

// A walk's objects as "oid = tag:value" lines, and how it ended.
struct Walked {
  std::vector<std::string> Lines;
  tools::WalkEnd End;
};

Walked WalkBlocking(const tools::Options& o, const tools::WalkSettings& settings,
                    const std::string& root) {
  Walked w;
  tools::Session session(o);
  w.End = tools::WalkSubtree(session, settings, OidArcsFromText(root),
                             [&](const SnmpBinding&, const TSNMPMib& m) {
                               w.Lines.push_back(m.OidText + " = " + std::to_string(m.ValueTag));
                             });
  return w;
}

Walked WalkAsync(tools::AsyncSession& session, const tools::WalkSettings& settings,
                 const std::string& root) {
  Walked w;
  w.End = session.Walk(settings, OidArcsFromText(root), [&](const SnmpBinding&, const TSNMPMib& m) {
    w.Lines.push_back(m.OidText + " = " + std::to_string(m.ValueTag));
  });
  return w;
}

std::string FailureText(const std::optional<tools::Failure>& f) {
  return f ? f->Message : "";
}

}  // namespace

// GetNext, GetBulk (non-repeaters and max-repetitions) and Set through the
// engine, the Set's effect read back in the same run: with FedByResults each
// next request exists only once the last one ended.
TEST(AsyncSessionLive, EngineSendsEveryKindOfRequestOneAfterTheOther) {
  const std::string location = "rack " + std::to_string(::getpid());
  const std::vector<TAsyncBinding> next = {{TestAgent::SysDescrOid, "", BerTag::Null}};
  const std::vector<TAsyncBinding> bulk = {{TestAgent::SysDescrOid, "", BerTag::Null},
                                           {kSystem, "", BerTag::Null}};
  const std::vector<TAsyncBinding> set = {
      {TestAgent::SysLocationOid, location, BerTag::OctetString}};
  const std::vector<TAsyncBinding> get = {{TestAgent::SysLocationOid, "", BerTag::Null}};
  struct Step {
    int32_t Pdu;
    const std::vector<TAsyncBinding>* Bindings;
    const std::string* Community;
  };
  const Step steps[] = {
      {PduType::GetNextRequest, &next, &TestAgent::Community},
      {PduType::GetBulkRequest, &bulk, &TestAgent::Community},
      {PduType::SetRequest, &set, &TestAgent::WriteCommunity},
      {PduType::GetRequest, &get, &TestAgent::Community},
  };
  std::vector<std::vector<std::string>> oids(std::size(steps));
  std::vector<std::string> values(std::size(steps));
  size_t sent = 0;
  size_t ended = 0;
  bool busy = false;
  TSNMPAsync engine;
  engine.FedByResults = true;
  ASSERT_TRUE(engine.Run(
      [&](TAsyncRequest& r) {
        if (busy || sent == std::size(steps)) return false;
        EXPECT_TRUE(ResolveUDPAddress("127.0.0.1", 161, r.Target));
        r.Version = SnmpVersion::V2c;
        r.Community = *steps[sent].Community;
        r.Pdu = steps[sent].Pdu;
        r.Bindings = steps[sent].Bindings;
        r.NonRepeaters = 1;
        r.MaxRepetitions = 3;
        r.Tag = sent++;
        busy = true;
        return true;
      },
      [&](const TAsyncRequest& r, const TAsyncResult& result) {
        busy = false;
        ++ended;
        ASSERT_EQ(result.Status, TAsyncStatus::Answered) << r.Tag;
        ASSERT_NE(result.Sent, nullptr);
        ASSERT_NE(result.Received, nullptr);
        // What went is what the engine made, with the request's id.
        TSNMPRec check;
        ASSERT_TRUE(check.ParsePacket(*result.Sent));
        EXPECT_EQ(check.PDUType, steps[r.Tag].Pdu);
        EXPECT_EQ(static_cast<uint32_t>(check.ID), result.Id);
        EXPECT_EQ(result.Reply->ErrorStatus, 0) << r.Tag;
        for (int32_t i = 0; i < result.Reply->VariableCount(); ++i)
          oids[r.Tag].push_back(result.Reply->Variable(i).OidText);
        values[r.Tag] = result.Reply->FindValue(TestAgent::SysLocationOid);
      }));
  EXPECT_EQ(ended, std::size(steps));
  EXPECT_EQ(oids[0], std::vector<std::string>{kSysObjectId});
  // One non-repeater (the object after sysDescr), then three of the system group.
  EXPECT_EQ(oids[1], (std::vector<std::string>{kSysObjectId, "1.3.6.1.2.1.1.1.0", kSysObjectId,
                                               "1.3.6.1.2.1.1.3.0"}));
  EXPECT_EQ(values[2], location);
  EXPECT_EQ(values[3], location);
}

// The walk through the engine and the blocking walk give the same objects, by
// GetNext and GetBulk, in versions 1, 2c and 3 (authPriv), over a subtree of
// many objects and one that ends the agent's view.
TEST(AsyncSessionLive, WalksMatchTheBlockingWalker) {
  struct Case {
    const char* Name;
    tools::Options Options;
  };
  const Case cases[] = {
      {"v1", AgentOptions(SnmpVersion::V1)},
      {"v2c", AgentOptions(SnmpVersion::V2c)},
      {"v3 sha-aes", PairUser("sha-aes", tools::AuthProtocol::SHA1, tools::PrivProtocol::AES)},
      {"v3 md5-des", PairUser("md5-des", tools::AuthProtocol::MD5, tools::PrivProtocol::DES)},
  };
  for (const Case& c : cases) {
    tools::AsyncSession session(c.Options);
    for (const bool bulk : {false, true}) {
      if (bulk && c.Options.Version == SnmpVersion::V1) continue;
      for (const std::string& root :
           {kSystem, std::string("1.3.6.1.6.3.16.1.5"), std::string("1.3.6.1.6.3.15.1.2.2")}) {
        SCOPED_TRACE(std::string(c.Name) + (bulk ? " bulk " : " next ") + root);
        tools::WalkSettings settings = tools::WalkSettingsOf(c.Options, bulk);
        settings.MaxRepetitions = 7;
        const Walked blocking = WalkBlocking(c.Options, settings, root);
        const Walked async = WalkAsync(session, settings, root);
        EXPECT_FALSE(blocking.End.Failed) << blocking.End.Failed->Message;
        EXPECT_FALSE(async.End.Failed) << async.End.Failed->Message;
        EXPECT_GT(async.Lines.size(), 3u);
        EXPECT_EQ(async.Lines, blocking.Lines);
        EXPECT_EQ(async.End.Objects, blocking.End.Objects);
        EXPECT_EQ(async.End.EndOfMib, blocking.End.EndOfMib);
      }
    }
  }
  // The end of the agent's view, and a limit of objects.
  for (const int32_t version : {SnmpVersion::V1, SnmpVersion::V2c}) {
    const tools::Options o = AgentOptions(version);
    tools::WalkSettings settings = tools::WalkSettingsOf(o, false);
    tools::AsyncSession session(o);
    // Nothing follows 1.3.6.1.9 in the agent's view: version 1 ends on
    // noSuchName, version 2c shows endOfMibView.
    const Walked last = WalkAsync(session, settings, "1.3.6.1.9");
    const Walked blockingLast = WalkBlocking(o, settings, "1.3.6.1.9");
    EXPECT_EQ(last.Lines, blockingLast.Lines);
    EXPECT_EQ(last.Lines.size(), version == SnmpVersion::V1 ? 0u : 1u);
    EXPECT_EQ(last.End.EndOfMib, version == SnmpVersion::V1);
    EXPECT_FALSE(last.End.Failed);
    settings.MaxObjects = 2;
    const Walked limited = WalkAsync(session, settings, kSystem);
    EXPECT_TRUE(limited.End.Limited);
    EXPECT_EQ(limited.Lines.size(), 2u);
  }
}

// A Set through the session, read back by the blocking one; an agent error
// (a read-only community) comes back in the reply, as it does there.
TEST(AsyncSessionLive, SetWritesAndErrorStatusComesBack) {
  tools::Options o = AgentOptions(SnmpVersion::V2c);
  o.Community = TestAgent::WriteCommunity;
  const std::string contact = "async " + std::to_string(::getpid());
  const std::vector<tools::SendBinding> set = {
      {TestAgent::SysContactOid, contact, BerTag::OctetString}};
  tools::AsyncSession session(o);
  int32_t status = -1;
  EXPECT_FALSE(session.Request(PduType::SetRequest, set,
                               [&](const TSNMPRec& reply) { status = reply.ErrorStatus; }));
  EXPECT_EQ(status, 0);
  const tools::Options read = AgentOptions(SnmpVersion::V2c);
  tools::Session blocking(read);
  ASSERT_FALSE(blocking.Request(PduType::GetRequest,
                                {{TestAgent::SysContactOid, std::string(), BerTag::Null}}));
  EXPECT_EQ(blocking.Reply().FindValue(TestAgent::SysContactOid), contact);

  // Read-only community: noAccess (or notWritable) in the answer, not a failure.
  tools::AsyncSession readOnly(read);
  status = 0;
  EXPECT_FALSE(readOnly.Request(PduType::SetRequest, set,
                                [&](const TSNMPRec& reply) { status = reply.ErrorStatus; }));
  EXPECT_NE(status, 0);
}

// Every way a request fails says the same on both requesters: the agent's
// version-3 refusals (unknown user, wrong digest), a privacy password the
// agent cannot decrypt with, nothing listening, and no reply at all.
TEST(AsyncSessionLive, FailuresReadAsTheCommandLineWordsThem) {
  struct Case {
    const char* Name;
    tools::Options Options;
    const char* Contains;
  };
  std::vector<Case> cases;
  {
    tools::Options o = AgentOptions(SnmpVersion::V3);
    o.User = TestAgent::Md5User;
    o.Level = TV3Flags::AuthNoPriv;
    o.Auth = tools::AuthProtocol::MD5;
    o.Password = "not-the-password";
    cases.push_back({"wrong password", o, "usmStatsWrongDigests"});
    o.User = "nobody";
    o.Level = TV3Flags::NoAuthNoPriv;
    o.Password.clear();
    cases.push_back({"unknown user", o, "usmStatsUnknownUserNames"});
  }
  {
    tools::Options o = PairUser("sha-aes", tools::AuthProtocol::SHA1, tools::PrivProtocol::AES);
    o.PrivPassword = "not-the-privacy-password";
    o.TimeoutMs = 300;
    o.Retries = 0;
    cases.push_back({"wrong privacy password", o, "check the privacy password"});
  }
  {
    tools::Options o = AgentOptions(SnmpVersion::V2c);
    o.Port = "1";  // nothing listens
    cases.push_back({"refused", o, "is unreachable"});
    o = AgentOptions(SnmpVersion::V2c);
    o.Community = "not-a-community";  // the agent drops it
    o.TimeoutMs = 200;
    o.Retries = 1;
    cases.push_back({"timeout", o, "(timeout, 2 tries of 0.2 s)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<tools::SendBinding> get = {
        {TestAgent::SysDescrOid, std::string(), BerTag::Null}};
    tools::Session blocking(c.Options);
    const std::string expected = FailureText(blocking.Request(PduType::GetRequest, get));
    EXPECT_NE(expected.find(c.Contains), std::string::npos) << expected;
    tools::AsyncSession session(c.Options);
    bool answered = false;
    const std::string got = FailureText(
        session.Request(PduType::GetRequest, get, [&](const TSNMPRec&) { answered = true; }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(got, expected);
    // And so does a walk.
    const Walked walk = WalkAsync(session, tools::WalkSettingsOf(c.Options, false), kSystem);
    EXPECT_EQ(FailureText(walk.End.Failed), expected);
  }
}

// Engines discovered by one session serve the next one on the shared caches:
// the workbench's operations on an agent discover it once.
TEST(AsyncSessionLive, SharedCachesDiscoverOnce) {
  const tools::Options o =
      PairUser("sha256-aes256", tools::AuthProtocol::SHA256, tools::PrivProtocol::AES256);
  auto keys = std::make_shared<TV3KeyCache>();
  auto engines = std::make_shared<TV3EngineCache>();
  uint64_t probes = 0;
  for (int i = 0; i < 3; ++i) {
    tools::AsyncSession session(o, keys, engines);
    size_t exchanges = 0;
    session.Observe = [&](const tools::AsyncExchange& e) {
      ++exchanges;
      EXPECT_EQ(e.Sent->UserName, o.User);
    };
    int32_t status = -1;
    EXPECT_FALSE(session.Request(PduType::GetRequest,
                                 {{TestAgent::SysDescrOid, std::string(), BerTag::Null}},
                                 [&](const TSNMPRec& reply) { status = reply.ErrorStatus; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(exchanges, 1u);
    probes += session.Counters().Probes;
  }
  EXPECT_EQ(probes, 1u);
  EXPECT_EQ(engines->Size(), 1u);
}

// What snmpd will not do: answer from another port, answer a version-3
// request with a wrong digest or without authentication. Both requesters
// name what came, alike.
TEST(AsyncSessionLive, RefusedAnswersAreNamedAlike) {
  enum class Peer { OtherPort, WrongDigest, Unauthenticated };
  const struct {
    const char* Name;
    Peer Kind;
    const char* Contains;
  } cases[] = {
      {"answer from another port", Peer::OtherPort, "--any-sender would take it"},
      {"wrong digest", Peer::WrongDigest, "was refused: wrong digest"},
      {"unauthenticated", Peer::Unauthenticated, "came unauthenticated"},
  };
  const std::string engineId = std::string("\x80\x00\x1f\x88\x04", 5) + "scripted";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeResponder peer(Respond(
        [&](const TSNMPRec& query, TSNMPRec& reply) {
          if (query.Version == SnmpVersion::V3) {
            reply.ID = query.MsgID();
            reply.Flags =
                c.Kind == Peer::WrongDigest ? TV3Flags::AuthNoPriv : TV3Flags::NoAuthNoPriv;
            reply.AuthMode = TV3Auth::AuthMD5;
            reply.Password = "not-the-users-password";
            reply.UserName = query.UserName;
            reply.AuthEngineID = engineId;
            reply.AuthEngineBoots = 1;
            reply.AuthEngineTime = 100;
          }
          reply.AddVariable(TestAgent::SysDescrOid, "scripted", BerTag::OctetString);
        },
        c.Kind == Peer::OtherPort ? FakeResponder::From::OtherPort : FakeResponder::From::Main));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    tools::Options o = AgentOptions(SnmpVersion::V2c);
    if (c.Kind != Peer::OtherPort) {
      o.Version = SnmpVersion::V3;
      o.User = TestAgent::Md5User;
      o.Level = TV3Flags::AuthNoPriv;
      o.Auth = tools::AuthProtocol::MD5;
      o.Password = TestAgent::Md5Password;
      o.SecurityEngineId = engineId;  // -e: nothing to discover
    }
    o.Port = peer.Port();
    o.TimeoutMs = 300;
    o.Retries = 0;
    const std::vector<tools::SendBinding> get = {
        {TestAgent::SysDescrOid, std::string(), BerTag::Null}};
    tools::Session blocking(o);
    const std::string expected = FailureText(blocking.Request(PduType::GetRequest, get));
    EXPECT_NE(expected.find(c.Contains), std::string::npos) << expected;
    tools::AsyncSession session(o);
    EXPECT_EQ(FailureText(session.Request(PduType::GetRequest, get, [](const TSNMPRec&) {})),
              expected);
  }
}
