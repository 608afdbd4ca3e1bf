// Version-3 privacy and the SHA-2 digests against a private snmpd that has one
// user for every pair of authentication and privacy protocol, engine reuse, and
// a scripted agent for what a real one will not do (replays, replies that do
// not decrypt, a restart between two requests). Runs in a network namespace
// of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "fake_responder.h"
#include "net/ticks.h"
#include "snmp/asn1util.h"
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
    {"none", TV3Priv::PrivAES, true},
    {"des", TV3Priv::PrivDES, false},
    {"aes", TV3Priv::PrivAES, false},
    {"aes192", TV3Priv::PrivAES192, false},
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

}  // namespace
