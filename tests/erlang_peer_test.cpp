// kelvast-snmp against Erlang/OTP's agent (tests/erlang-agent), compared with
// net-snmp's tools on the same agent: get, walk, bulkwalk, table and set in
// versions 1 and 2c and with version-3 users of every authentication protocol,
// without privacy and with DES and AES.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "peer_fixture.h"

#ifndef KELVAST_CLI_PATH
#error "KELVAST_CLI_PATH must name the kelvast-snmp program"
#endif

namespace {

const std::string kAgent = "127.0.0.1:161";
// sysDescr, sysObjectID, sysName, sysServices: values that stay put.
const std::vector<std::string> kObjects = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0",
                                           "1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.7.0"};
const char* const kContact = "1.3.6.1.2.1.1.4.0";

::testing::Environment* const agentEnv =
    ::testing::AddGlobalTestEnvironment(new Peers::ErlangAgent(161));

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Who {
  std::string Name;               // community or user name
  std::vector<std::string> Args;  // the options that say who asks
};

Who Community(const char* version, const char* community) {
  return {std::string("v") + version + " " + community, {"-v", version, "-c", community}};
}

// A user AUTH-PRIV of the agent (-a auth, -x priv; priv "none": authNoPriv).
Who User(const std::string& auth, const std::string& priv, const std::string& name) {
  std::vector<std::string> args = {"-v3", "-u", name, "-a", auth, "-A", Peers::AuthPassword};
  if (priv == "none") return {name, Join(args, {"-l", "authNoPriv"})};
  return {name, Join(args, {"-l", "authPriv", "-x", priv, "-X", Peers::PrivPassword})};
}

Peers::Run Ours(const std::vector<std::string>& args) {
  return Peers::Execute(Join({KELVAST_CLI_PATH}, args));
}

// get, walk, bulkwalk and table of the view-based access model's groups, and
// set of sysContact, each as net-snmp's tool prints it, for who.
void CompareEverything(const Who& who) {
  const std::vector<std::string> mib = {"-M", Peers::ErlangMibDir(), "-m",
                                        "SNMP-VIEW-BASED-ACM-MIB"};
  struct Op {
    const char* Ours;
    const char* Theirs;
    std::vector<std::string> Args;
    bool Bulk;  // version 1 has none
  };
  const std::vector<Op> ops = {
      {"get", "snmpget", Join({"-M", "/dev/null", kAgent}, kObjects), false},
      {"walk", "snmpwalk", Join(mib, {kAgent, "vacmSecurityToGroupTable"}), false},
      {"bulkwalk", "snmpbulkwalk", Join(mib, {kAgent, "vacmSecurityToGroupTable"}), true},
      {"table", "snmptable", Join(mib, {kAgent, "vacmSecurityToGroupTable"}), false},
  };
  const bool v1 = who.Args[1] == "1";
  for (const Op& op : ops) {
    if (op.Bulk && v1) continue;
    const auto args = Join(who.Args, op.Args);
    const Peers::Run theirs = Peers::Execute(Join({op.Theirs}, args));
    ASSERT_EQ(theirs.Exit, 0) << who.Name << " " << op.Theirs << ": " << theirs.Err;
    const Peers::Run ours = Ours(Join({op.Ours}, args));
    EXPECT_EQ(ours.Exit, 0) << who.Name << " " << op.Ours << ": " << ours.Err;
    EXPECT_EQ(ours.Out, theirs.Out) << who.Name << " " << op.Ours;
  }
  const std::string value = "set by " + who.Name;
  const Peers::Run theirs = Peers::Execute(
      Join({"snmpset"}, Join(who.Args, {kAgent, kContact, "s", "net-snmp " + value})));
  ASSERT_EQ(theirs.Exit, 0) << who.Name << ": " << theirs.Err;
  const Peers::Run ours = Ours(Join({"set"}, Join(who.Args, {kAgent, kContact, "s", value})));
  EXPECT_EQ(ours.Exit, 0) << who.Name << ": " << ours.Err;
  std::string expected = theirs.Out;
  expected.replace(expected.find("net-snmp "), 9, "");
  EXPECT_EQ(ours.Out, expected) << who.Name;
  const Peers::Run check =
      Peers::Execute({"snmpget", "-v2c", "-c", "meadow", "-Oqv", kAgent, kContact});
  EXPECT_EQ(check.Out, "\"" + value + "\"\n") << who.Name;
}

const char* const kAuths[] = {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"};

// The agent's user of a protocol pair: "SHA-224" and "AES" make "sha224-aes".
std::string UserName(const std::string& auth, const std::string& priv) {
  const auto word = [](const std::string& protocol) {
    std::string w;
    for (char c : protocol)
      if (c != '-') w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
  };
  return word(auth) + "-" + word(priv);
}

TEST(ErlangAgent, CommunitiesAsNetSnmp) {
  for (const Who& who : {Community("1", "pasture"), Community("2c", "pasture")})
    CompareEverything(who);
}

TEST(ErlangAgent, AuthenticatedUsersAsNetSnmp) {
  for (const char* auth : kAuths) CompareEverything(User(auth, "none", UserName(auth, "none")));
}

// With the engine ID given (-e) no discovery runs, and the agent's clock comes
// with a Report in the clear: privacy works today.
TEST(ErlangAgent, PrivacyWithTheEngineIdGiven) {
  for (const char* priv : {"DES", "AES"})
    for (const char* auth : {"MD5", "SHA", "SHA-512"}) {
      Who who = User(auth, priv, UserName(auth, priv));
      who.Args = Join({"-e", Peers::ErlangAgentEngine}, who.Args);
      const auto args = Join(who.Args, Join({"-M", "/dev/null", kAgent}, kObjects));
      const Peers::Run theirs = Peers::Execute(Join({"snmpget"}, args));
      ASSERT_EQ(theirs.Exit, 0) << who.Name << ": " << theirs.Err;
      const Peers::Run ours = Ours(Join({"get"}, args));
      EXPECT_EQ(ours.Exit, 0) << who.Name << ": " << ours.Err;
      EXPECT_EQ(ours.Out, theirs.Out) << who.Name;
    }
}

// After discovery (its Report carries boots 0 and time 0) the agent answers
// the first authPriv request with an ENCRYPTED usmStatsNotInTimeWindows
// Report. Like net-snmp, the requester decrypts it, takes boots and time from
// it and sends again.
TEST(ErlangAgent, PrivacyAsNetSnmp) {
  for (const char* priv : {"DES", "AES"})
    for (const char* auth : kAuths) CompareEverything(User(auth, priv, UserName(auth, priv)));
}

}  // namespace
