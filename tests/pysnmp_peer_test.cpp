// kelvast-snmp against pysnmp: its agent with a version-3 user for every
// authentication and privacy protocol it offers (AES-192 and AES-256 with both
// key extensions, 3DES), compared with net-snmp's tools on the same agent, or,
// for 3DES, which net-snmp does not speak, with the same objects read through
// version 2c; traps and informs from our trap and inform to pysnmp's
// receiver, and from pysnmp's sender to our listen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "agent_fixture.h"
#include "peer_fixture.h"

#ifndef KELVAST_CLI_PATH
#error "KELVAST_CLI_PATH must name the kelvast-snmp program"
#endif

namespace {

constexpr int kAgentPort = 161;
const std::string kAgent = "127.0.0.1:161";
// The test MIB, and the modules it imports from Erlang/OTP's.
std::string MibPath() {
  return std::string(KELVAST_SOURCE_DIR) + "/tests/mibs:" + Peers::ErlangMibDir();
}
// Objects whose values stay put: sysDescr, sysObjectID, sysServices, two cells
// of the port table.
const std::vector<std::string> kObjects = {"1.3.6.1.2.1.1.1.0", "1.3.6.1.2.1.1.2.0",
                                           "1.3.6.1.2.1.1.7.0", "1.3.6.1.4.1.99999.1.1.1.2.10",
                                           "1.3.6.1.4.1.99999.1.1.1.4.2"};

::testing::Environment* const agentEnv =
    ::testing::AddGlobalTestEnvironment(new Peers::PysnmpAgent(kAgentPort));

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct User {
  std::string Name;  // the agent's user AUTH-PRIV
  std::string Auth;  // -a
  std::string Priv;  // -x; empty for authNoPriv
};

// The version-3 options of a user, as both tools take them.
std::vector<std::string> V3(const User& u) {
  if (u.Auth.empty()) return {"-v3", "-u", u.Name, "-l", "noAuthNoPriv"};
  std::vector<std::string> args = {"-v3", "-u", u.Name, "-a", u.Auth, "-A", Peers::AuthPassword};
  if (u.Priv.empty()) return Join(args, {"-l", "authNoPriv"});
  return Join(args, {"-l", "authPriv", "-x", u.Priv, "-X", Peers::PrivPassword});
}

Peers::Run Ours(const std::vector<std::string>& args) {
  return Peers::Execute(Join({KELVAST_CLI_PATH}, args));
}

// Every authentication protocol, without privacy and under AES-128, and every
// privacy protocol net-snmp speaks under the digests for which the two AES key
// extensions differ (MD5, SHA-1, SHA-224) and one for which they agree.
std::vector<User> NetSnmpUsers() {
  std::vector<User> users = {{"plainuser", "", ""}};
  const std::pair<const char*, const char*> auths[] = {
      {"md5", "MD5"},        {"sha", "SHA"},        {"sha224", "SHA-224"},
      {"sha256", "SHA-256"}, {"sha384", "SHA-384"}, {"sha512", "SHA-512"}};
  for (const auto& [name, option] : auths) {
    users.push_back({std::string(name) + "-none", option, ""});
    users.push_back({std::string(name) + "-aes", option, "AES"});
  }
  const std::pair<const char*, const char*> privs[] = {{"des", "DES"},
                                                       {"aes192", "AES-192"},
                                                       {"aes256", "AES-256"},
                                                       {"aes192c", "AES-192-C"},
                                                       {"aes256c", "AES-256-C"}};
  for (const auto& [auth, option] : {auths[0], auths[1], auths[2], auths[3]})
    for (const auto& [priv, x] : privs)
      users.push_back({std::string(auth) + "-" + priv, option, x});
  return users;
}

// GET of several objects prints what snmpget prints, for every user.
TEST(PysnmpAgent, GetPrintsWhatSnmpgetPrintsForEveryProtocol) {
  for (const User& u : NetSnmpUsers()) {
    const auto args = Join(V3(u), Join({kAgent}, kObjects));
    const Peers::Run theirs = Peers::Execute(Join({"snmpget", "-M", "/dev/null"}, args));
    ASSERT_EQ(theirs.Exit, 0) << u.Name << ": " << theirs.Err;
    const Peers::Run ours = Ours(Join({"get"}, args));
    EXPECT_EQ(ours.Exit, 0) << u.Name << ": " << ours.Err;
    EXPECT_EQ(ours.Out, theirs.Out) << u.Name;
    EXPECT_EQ(ours.Err, "") << u.Name;
  }
}

// walk, bulkwalk and table under the test MIB's names, and set, as net-snmp's
// tools do them, with one user per privacy protocol.
TEST(PysnmpAgent, WalkBulkwalkTableAndSetAsNetSnmp) {
  const std::vector<User> users = {
      {"md5-des", "MD5", "DES"},           {"sha384-aes", "SHA-384", "AES"},
      {"md5-aes192", "MD5", "AES-192"},    {"sha-aes256", "SHA", "AES-256"},
      {"md5-aes192c", "MD5", "AES-192-C"}, {"sha224-aes256c", "SHA-224", "AES-256-C"},
      {"sha512-none", "SHA-512", ""}};
  const std::vector<std::string> mib = {"-M", MibPath(), "-m", "KELVAST-TEST-MIB"};
  for (const User& u : users) {
    const std::pair<const char*, const char*> walks[] = {{"walk", "snmpwalk"},
                                                         {"bulkwalk", "snmpbulkwalk"}};
    for (const auto& [command, tool] : walks) {
      const auto args = Join(Join(V3(u), mib), {kAgent, "kelvastPortTable"});
      const Peers::Run theirs = Peers::Execute(Join({tool}, args));
      ASSERT_EQ(theirs.Exit, 0) << u.Name << " " << tool << ": " << theirs.Err;
      const Peers::Run ours = Ours(Join({command}, args));
      EXPECT_EQ(ours.Exit, 0) << u.Name << " " << command << ": " << ours.Err;
      // net-snmp prints the hint "d-2" of 7 as ".07".
      std::string expected = theirs.Out;
      if (const size_t at = expected.find(": .07 degrees"); at != std::string::npos)
        expected.replace(at, 13, ": 0.07 degrees");
      EXPECT_EQ(ours.Out, expected) << u.Name << " " << command;
    }
    const auto tableArgs = Join(Join(V3(u), mib), {"-Cf", "|", kAgent, "kelvastPortTable"});
    const Peers::Run theirs = Peers::Execute(Join({"snmptable"}, tableArgs));
    ASSERT_EQ(theirs.Exit, 0) << u.Name << ": " << theirs.Err;
    std::string expected = theirs.Out;
    if (const size_t at = expected.find("|.07 degrees"); at != std::string::npos)
      expected.replace(at, 12, "|0.07 degrees");
    const Peers::Run ours = Ours(Join({"table"}, tableArgs));
    EXPECT_EQ(ours.Exit, 0) << u.Name << ": " << ours.Err;
    EXPECT_EQ(ours.Out, expected) << u.Name;

    // set: the same line as snmpset, and the value is there afterwards.
    const std::string contact = "set by " + u.Name;
    const Peers::Run netSet = Peers::Execute(
        Join({"snmpset"}, Join(V3(u), {kAgent, "1.3.6.1.2.1.1.4.0", "s", "net-snmp " + contact})));
    ASSERT_EQ(netSet.Exit, 0) << u.Name << ": " << netSet.Err;
    const Peers::Run ourSet =
        Ours(Join({"set"}, Join(V3(u), {kAgent, "1.3.6.1.2.1.1.4.0", "s", contact})));
    EXPECT_EQ(ourSet.Exit, 0) << u.Name << ": " << ourSet.Err;
    std::string expectedSet = netSet.Out;
    expectedSet.replace(expectedSet.find("net-snmp "), 9, "");
    EXPECT_EQ(ourSet.Out, expectedSet) << u.Name;
    const Peers::Run check =
        Peers::Execute({"snmpget", "-v2c", "-c", "meadow", "-Oqv", kAgent, "1.3.6.1.2.1.1.4.0"});
    EXPECT_EQ(check.Out, "\"" + contact + "\"\n") << u.Name;
  }
}

// 3DES-EDE, which net-snmp's tools do not speak: what we read through it is
// what net-snmp reads through version 2c, for every digest (the short ones
// extend the key); walk, bulkwalk, table and set work too.
TEST(PysnmpAgent, TripleDesReadsWhatVersion2cReads) {
  const auto v2c = Join({"-v2c", "-c", "meadow", "-M", "/dev/null", kAgent}, kObjects);
  const Peers::Run expected = Peers::Execute(Join({"snmpget"}, v2c));
  ASSERT_EQ(expected.Exit, 0) << expected.Err;
  const Peers::Run expectedWalk = Peers::Execute(
      {"snmpbulkwalk", "-v2c", "-c", "meadow", "-M", "/dev/null", kAgent, "1.3.6.1.4.1.99999"});
  ASSERT_EQ(expectedWalk.Exit, 0) << expectedWalk.Err;
  for (const char* auth : {"MD5", "SHA", "SHA-224", "SHA-256", "SHA-384", "SHA-512"}) {
    std::string name = auth;
    std::erase(name, '-');
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const User u{name + "-3des", auth, "3DES"};
    const Peers::Run got = Ours(Join({"get"}, Join(V3(u), Join({kAgent}, kObjects))));
    EXPECT_EQ(got.Exit, 0) << u.Name << ": " << got.Err;
    EXPECT_EQ(got.Out, expected.Out) << u.Name;
    for (const char* walk : {"walk", "bulkwalk"}) {
      const Peers::Run w = Ours(Join({walk}, Join(V3(u), {kAgent, "1.3.6.1.4.1.99999"})));
      EXPECT_EQ(w.Exit, 0) << u.Name << " " << walk << ": " << w.Err;
      EXPECT_EQ(w.Out, expectedWalk.Out) << u.Name << " " << walk;
    }
  }
  const User u{"md5-3des", "MD5", "3DES"};
  const Peers::Run table = Ours(
      Join({"table"},
           Join(V3(u), {"-M", MibPath(), "-m", "KELVAST-TEST-MIB", kAgent, "kelvastPortTable"})));
  EXPECT_EQ(table.Exit, 0) << table.Err;
  EXPECT_NE(table.Out.find("lab \"bench\""), std::string::npos) << table.Out;
  const Peers::Run set =
      Ours(Join({"set"}, Join(V3(u), {kAgent, "1.3.6.1.2.1.1.6.0", "s", "behind 3DES"})));
  EXPECT_EQ(set.Exit, 0) << set.Err;
  const Peers::Run check =
      Peers::Execute({"snmpget", "-v2c", "-c", "meadow", "-Oqv", kAgent, "1.3.6.1.2.1.1.6.0"});
  EXPECT_EQ(check.Out, "\"behind 3DES\"\n");
}

// The key extensions are protocols of their own: a user of one is not reached
// through the other (under MD5 the keys differ), nor 3DES through DES.
TEST(PysnmpAgent, AKeyExtensionIsNotTakenForTheOther) {
  const std::vector<User> wrong = {{"md5-aes256c", "MD5", "AES-256"},
                                   {"sha-aes192", "SHA", "AES-192-C"},
                                   {"md5-3des", "MD5", "DES"}};
  for (const User& u : wrong) {
    const Peers::Run r =
        Ours(Join({"get", "-t", "1", "-r", "0"}, Join(V3(u), {kAgent, "1.3.6.1.2.1.1.1.0"})));
    EXPECT_EQ(r.Exit, 1) << u.Name << " with " << u.Priv << ": " << r.Out;
    EXPECT_EQ(r.Out, "") << u.Name;
  }
}

// scan and poll (the requester for many agents) take the new protocols too
// (names as MIBS= gives them: the suite runs without the default modules).
TEST(PysnmpAgent, ScanAndPollTakeTheNewProtocols) {
  const std::vector<User> users = {{"md5-aes256c", "MD5", "AES-256-C"},
                                   {"sha-aes192c", "SHA", "AES-192-C"},
                                   {"sha-3des", "SHA", "3DES"},
                                   {"sha224-aes256", "SHA-224", "AES-256"}};
  for (const User& u : users) {
    const auto v3 = V3(u);
    const Peers::Run scan = Ours(Join(Join({"scan"}, v3), {"127.0.0.1", "1.3.6.1.2.1.1.7.0"}));
    EXPECT_EQ(scan.Exit, 0) << u.Name << ": " << scan.Err;
    EXPECT_EQ(scan.Out, "127.0.0.1 [" + u.Name + "] iso.3.6.1.2.1.1.7.0 = INTEGER: 0\n") << u.Name;
    const Peers::Run poll = Ours(
        Join(Join({"poll"}, v3), {"-i", "0.1", "--rounds", "2", "127.0.0.1", "1.3.6.1.2.1.1.7.0"}));
    EXPECT_EQ(poll.Exit, 0) << u.Name << ": " << poll.Err;
    EXPECT_EQ(poll.Out,
              "1 127.0.0.1 iso.3.6.1.2.1.1.7.0 = INTEGER: 0\n"
              "2 127.0.0.1 iso.3.6.1.2.1.1.7.0 = INTEGER: 0\n")
        << u.Name;
  }
  // The other key extension: no answer that decrypts.
  const Peers::Run wrong =
      Ours(Join(Join({"scan", "-t", "1", "-r", "0"}, V3({"md5-aes256c", "MD5", "AES-256"})),
                {"127.0.0.1", "1.3.6.1.2.1.1.7.0"}));
  EXPECT_EQ(wrong.Exit, 1);
  EXPECT_EQ(wrong.Out, "");
}

// ---- Notifications

constexpr int kReceiverPort = 162;
const std::string kReceiver = "127.0.0.1:162";
const std::string kColdStart = "1.3.6.1.6.3.1.1.5.1";
// The engine our version-3 traps come from (-e), which the receiver knows.
const std::string kTrapEngine = "80000000056b656c76617374";

// Our trap and inform, in every version and with the new privacy protocols,
// reach pysnmp's receiver with their bindings (informs: acknowledged).
TEST(PysnmpReceiver, TakesOurTrapsAndInforms) {
  Peers::PysnmpReceiver receiver;
  ASSERT_TRUE(receiver.Start(kReceiverPort, kTrapEngine));
  struct Case {
    std::vector<std::string> Args;  // before the address
    std::string Kind;
    std::string Name;  // community or user the receiver names
  };
  const std::vector<Case> cases = {
      {{"-v", "1", "-c", "meadow"}, "trap", "read-area"},
      {{"-v", "2c", "-c", "meadow"}, "trap", "read-area"},
      {{"-v", "2c", "-c", "meadow"}, "inform", "read-area"},
      {Join({"-e", kTrapEngine}, V3({"md5-3des", "MD5", "3DES"})), "trap", "md5-3des"},
      {Join({"-e", kTrapEngine}, V3({"sha-aes256c", "SHA", "AES-256-C"})), "trap", "sha-aes256c"},
      {Join({"-e", kTrapEngine}, V3({"md5-aes192", "MD5", "AES-192"})), "trap", "md5-aes192"},
      {Join({"-e", kTrapEngine}, V3({"sha512-none", "SHA-512", ""})), "trap", "sha512-none"},
      {V3({"md5-aes192c", "MD5", "AES-192-C"}), "inform", "md5-aes192c"},
      {V3({"sha-3des", "SHA", "3DES"}), "inform", "sha-3des"},
      {V3({"sha224-aes256", "SHA-224", "AES-256"}), "inform", "sha224-aes256"},
      {V3({"sha256-des", "SHA-256", "DES"}), "inform", "sha256-des"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string what = c.Kind + " " + c.Args[1] + " " + c.Name;
    const std::string mark = "hello " + std::to_string(++n);
    std::vector<std::string> args = Join({c.Kind}, c.Args);
    if (c.Args[1] == "1")
      args = Join(args, {kReceiver, "1.3.6.1.4.1.8072.9", "10.0.0.1", "6", "17", "4242"});
    else
      args = Join(args, {kReceiver, "", kColdStart});
    args = Join(args, {"1.3.6.1.2.1.1.5.0", "s", mark});
    const Peers::Run sent = Ours(args);
    EXPECT_EQ(sent.Exit, 0) << what << ": " << sent.Err;
    const std::string line = receiver.WaitForLine("= " + mark);
    ASSERT_NE(line, "") << what << "\n" << receiver.Log();
    EXPECT_EQ(line.rfind("NOTIFY " + c.Name + "|", 0), 0u) << what << ": " << line;
    if (c.Args[1] != "1") {
      EXPECT_NE(line.find("|1.3.6.1.6.3.1.1.4.1.0 = " + kColdStart + "|"), std::string::npos)
          << what << ": " << line;
    }
  }
}

// pysnmp's sender to our listen: traps of every version, informs of 2c and 3,
// under the new privacy protocols; listen prints each once.
TEST(PysnmpSender, ReachesOurListen) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string users = dir + "/users";
  {
    std::ofstream f(users);
    for (const char* line :
         {"md5-3des authPriv MD5 kelvast-auth-pass 3DES kelvast-priv-pass",
          "sha-aes256c authPriv SHA kelvast-auth-pass AES-256-C kelvast-priv-pass",
          "md5-aes192c authPriv MD5 kelvast-auth-pass AES-192-C kelvast-priv-pass",
          "sha224-aes256 authPriv SHA-224 kelvast-auth-pass AES-256 kelvast-priv-pass",
          "sha512-des authPriv SHA-512 kelvast-auth-pass DES kelvast-priv-pass"})
      f << line << "\n";
  }
  chmod(users.c_str(), 0600);
  struct Case {
    std::string Kind, Version, User, Header;
  };
  const std::vector<Case> cases = {
      {"trap", "1", "", "\"version\": \"1\", \"type\": \"trap\", \"community\": \"meadow\""},
      {"trap", "2c", "", "\"version\": \"2c\", \"type\": \"trap\", \"community\": \"meadow\""},
      {"inform", "2c", "", "\"version\": \"2c\", \"type\": \"inform\", \"community\": \"meadow\""},
      {"trap", "3", "md5-3des", "\"type\": \"trap\", \"user\": \"md5-3des\""},
      {"trap", "3", "sha-aes256c", "\"type\": \"trap\", \"user\": \"sha-aes256c\""},
      {"trap", "3", "sha224-aes256", "\"type\": \"trap\", \"user\": \"sha224-aes256\""},
      {"inform", "3", "md5-aes192c", "\"type\": \"inform\", \"user\": \"md5-aes192c\""},
      {"inform", "3", "sha512-des", "\"type\": \"inform\", \"user\": \"sha512-des\""},
      {"inform", "3", "md5-3des", "\"type\": \"inform\", \"user\": \"md5-3des\""},
  };
  Peers::Background listen;
  const std::string log = dir + "/listen";
  ASSERT_TRUE(listen.Start({KELVAST_CLI_PATH, "listen", "--json", "-c", "meadow", "--users", users,
                            "udp:127.0.0.1:1162"},
                           log, "", 0));
  ASSERT_NE(Peers::WaitForText(log, "listening on"), "") << Peers::WaitForText(log, "", 0);
  std::vector<Peers::Notification> notifications;
  std::string allSent;
  for (const Case& c : cases) {
    notifications.push_back({c.Kind, c.Version, c.User});
    allSent += "sent\n";
  }
  const Peers::Run sent = Peers::PysnmpSend(1162, notifications);
  EXPECT_EQ(sent.Exit, 0) << sent.Err;
  EXPECT_EQ(sent.Out, allSent) << sent.Err;
  // The last one in the log: all the earlier have been printed.
  ASSERT_NE(Peers::WaitForText(log, cases.back().Header), "");
  listen.Stop();
  const std::string out = Peers::WaitForText(log, "", 0);
  for (const Case& c : cases) {
    const size_t at = out.find(c.Header);
    ASSERT_NE(at, std::string::npos) << c.Header << "\n" << out;
    EXPECT_EQ(out.find(c.Header, at + 1), std::string::npos) << "twice: " << c.Header;
    const size_t end = out.find('\n', at);
    EXPECT_NE(out.substr(at, end - at).find("pysnmp says hello"), std::string::npos)
        << out.substr(at, end - at);
  }
  TestAgent::RemoveTree(dir);
}

}  // namespace
