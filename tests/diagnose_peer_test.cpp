// The check-up of an agent (tools/diagnose.h) against agents nobody on the
// project wrote: pysnmp's, whose users have AES-256 with either key extension,
// and Erlang/OTP's, which sends its Reports encrypted. Runs in a network
// namespace of its own.
#include <gtest/gtest.h>

#include <string>

#include "diagnose_check.h"
#include "peer_fixture.h"
#include "snmp/usm.h"
#include "tools/diagnose.h"

using namespace kelvast;
using kelvast::tools::TCheckReport;
using kelvast::tools::TCheckStep;
using kelvast::tools::TCheckVerdict;

namespace {

constexpr int kPysnmpPort = 1161;
constexpr int kErlangPort = 2161;

::testing::Environment* const pysnmp =
    ::testing::AddGlobalTestEnvironment(new Peers::PysnmpAgent(kPysnmpPort));
::testing::Environment* const erlang =
    ::testing::AddGlobalTestEnvironment(new Peers::ErlangAgent(kErlangPort));

tools::TAgentTarget User(int port, const std::string& name, TV3Auth auth, TV3Priv priv) {
  tools::TAgentTarget a;
  a.Host = "127.0.0.1";
  a.Port = std::to_string(port);
  a.Version = SnmpVersion::V3;
  a.TimeoutMs = 1000;
  a.Retries = 1;
  a.User.Name = name;
  a.User.Level = TV3Flags::AuthPriv;
  a.User.AuthMode = auth;
  a.User.AuthPassword = Peers::AuthPassword;
  a.User.PrivMode = priv;
  a.User.PrivPassword = Peers::PrivPassword;
  return a;
}

// A user of AES-256 with the other key extension (Cisco's, net-snmp's
// AES-256-C) checked as AES-256, and the other way round: under MD5 the two
// keys differ, and the check-up names the one that works.
TEST(DiagnosePeers, PysnmpNamesTheAesKeyExtension) {
  struct Case {
    const char* User;
    TV3Priv Given;
    const char* Says;
  };
  const Case cases[] = {
      {"md5-aes256c", TV3Priv::PrivAES256, "works with AES-256-C, not with AES-256"},
      {"md5-aes256", TV3Priv::PrivAES256Reeder, "works with AES-256, not with AES-256-C"},
  };
  for (const Case& c : cases) {
    const TCheckReport report =
        tools::RunCheckup(User(kPysnmpPort, c.User, TV3Auth::AuthMD5, c.Given), {});
    const TCheckStep& s = Step(report, "credentials");
    EXPECT_EQ(s.Verdict, TCheckVerdict::Problem) << c.User << "\n" << All(s);
    EXPECT_NE(s.Summary.find(c.Says), std::string::npos) << c.User << "\n" << All(s);
    // pysnmp serves the system group and its own enterprise only.
    EXPECT_NE(All(Step(report, "view")).find("sysDescr.0: \"PySNMP engine"), std::string::npos)
        << All(Step(report, "view"));
    EXPECT_NE(All(Step(report, "versions")).find("engine ID " + Peers::PysnmpAgentEngine),
              std::string::npos)
        << All(Step(report, "versions"));
  }
}

// Erlang's agent gives no clock in discovery and answers the first request
// with privacy with an encrypted Report (not in time window): decrypted, its
// clock taken, the request sent again. The trials of privacy protocols meet
// the same agent; and a context it does not serve is refused with
// authorizationError.
TEST(DiagnosePeers, ErlangsEncryptedReport) {
  tools::TAgentTarget a = User(kErlangPort, "sha-aes", TV3Auth::AuthSHA1, TV3Priv::PrivAES);
  const TCheckReport report = tools::RunCheckup(a, {});
  const TCheckStep& s = Step(report, "credentials");
  EXPECT_EQ(s.Verdict, TCheckVerdict::Ok) << All(s);
  EXPECT_NE(All(s).find("discovery gave no clock"), std::string::npos) << All(s);
  EXPECT_NE(Step(report, "view").Verdict, TCheckVerdict::Skipped);

  a.User.PrivMode = TV3Priv::PrivDES;
  const TCheckReport fixed = tools::RunCheckup(a, {});
  EXPECT_NE(Step(fixed, "credentials").Summary.find("works with AES, not with DES"),
            std::string::npos)
      << All(Step(fixed, "credentials"));

  a.User.PrivMode = TV3Priv::PrivAES;
  a.Context = "nosuch";
  const TCheckReport context = tools::RunCheckup(a, {});
  const TCheckStep& refused = Step(context, "credentials");
  EXPECT_EQ(refused.Verdict, TCheckVerdict::Problem) << All(refused);
  EXPECT_NE(refused.Summary.find("refuses context \"nosuch\" with authorizationError"),
            std::string::npos)
      << All(refused);
}

}  // namespace
