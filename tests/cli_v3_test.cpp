// kelvast-snmp in version 3 with privacy and the SHA-2 digests, run as a
// subprocess against a private snmpd (net-snmp's snmpget and snmpbulkwalk give
// the expected output), and through a peer that passes everything on to the
// agent, to see what goes out. Runs in a network namespace of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent_fixture.h"
#include "fake_responder.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

namespace {

::testing::Environment* const agentEnv = ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

using Answer = FakeResponder::Answer;
using Request = FakeResponder::Request;

struct CliRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

std::string ReadAll(int fd) {
  std::string data;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

// Runs a program with these arguments; stderr is read after stdout, so it must
// stay small.
CliRun Execute(const std::string& program, const std::vector<std::string>& args) {
  CliRun run;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    unsetenv("KELVAST_SNMP_PASSWORD");
    unsetenv("KELVAST_SNMP_PRIV_PASSWORD");
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  run.Out = ReadAll(out[0]);
  run.Err = ReadAll(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The version-3 options for a user of the test agent ("sha256-aes256"), as both
// tools take them.
std::vector<std::string> UserArgs(const std::string& user, const std::string& auth,
                                  const std::string& priv) {
  std::vector<std::string> args = {
      "-v3", "-u", user, "-a", auth, "-A", TestAgent::PairAuthPassword};
  if (priv.empty()) {
    args.insert(args.end(), {"-l", "authNoPriv"});
  } else {
    args.insert(args.end(), {"-l", "authPriv", "-x", priv, "-X", TestAgent::PairPrivPassword});
  }
  return args;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A GET of two objects prints what snmpget prints, for every authentication
// protocol and privacy protocol.
TEST(CliV3, GetPrintsWhatSnmpgetPrints) {
  for (const TestAgent::Pair& p : TestAgent::Pairs) {
    const auto args = Join(UserArgs(p.name, p.auth, p.priv),
                           {"127.0.0.1", TestAgent::SysDescrOid, "1.3.6.1.2.1.1.5.0"});
    const CliRun ours = Execute(KELVAST_CLI_PATH, Join({"get"}, args));
    const CliRun theirs = Execute("snmpget", Join({"-M", "/dev/null"}, args));
    EXPECT_EQ(ours.Exit, 0) << p.name << ": " << ours.Err;
    ASSERT_EQ(theirs.Exit, 0) << p.name << ": " << theirs.Err;
    EXPECT_EQ(ours.Out, theirs.Out) << p.name;
    EXPECT_EQ(ours.Err, "") << p.name;
  }
}

// The names a bulk walk of the system group finds, as snmpbulkwalk finds them.
TEST(CliV3, BulkwalkFindsWhatSnmpbulkwalkFinds) {
  auto names = [](const std::string& out) {
    std::vector<std::string> n;
    size_t start = 0;
    while (start < out.size()) {
      const size_t end = out.find('\n', start);
      const std::string line = out.substr(start, end - start);
      n.push_back(line.substr(0, line.find(' ')));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return n;
  };
  const auto args =
      Join(UserArgs("sha512-aes256", "SHA-512", "AES-256"), {"127.0.0.1", "1.3.6.1.2.1.1"});
  const CliRun ours = Execute(KELVAST_CLI_PATH, Join({"bulkwalk"}, args));
  const CliRun theirs = Execute("snmpbulkwalk", Join({"-M", "/dev/null"}, args));
  ASSERT_EQ(ours.Exit, 0) << ours.Err;
  ASSERT_EQ(theirs.Exit, 0) << theirs.Err;
  EXPECT_GE(names(ours.Out).size(), 8u);
  EXPECT_EQ(names(ours.Out), names(theirs.Out));
}

// A wrong privacy password or protocol: the agent drops the request or reports
// a decryption error; either way the message names the privacy password.
TEST(CliV3, WrongPrivacyPasswordIsNamed) {
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"-X", "not-the-priv-pass"}, {"-x", "AES-192"}}) {
    const auto args = Join(Join(UserArgs("sha-aes", "SHA", "AES"), wrong),
                           {"-t", "0.5", "-r", "0", "127.0.0.1", TestAgent::SysDescrOid});
    const CliRun r = Execute(KELVAST_CLI_PATH, Join({"get"}, args));
    EXPECT_NE(r.Exit, 0);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("check the privacy password"), std::string::npos) << r.Err;
  }
}

// libcrypto is loaded when version 3 first needs it: where it cannot be loaded
// (here a broken copy found first), version 3 says so and version 2c works.
TEST(CliV3, MissingLibcryptoIsNamedAndVersion2cWorksWithout) {
  char dir[] = "/tmp/kelvast-nocrypto-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string broken = std::string(dir) + "/libcrypto.so.3";
  const int fd = open(broken.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("LD_LIBRARY_PATH", dir, 1);
  const CliRun v3 = Execute(KELVAST_CLI_PATH,
                            Join(Join({"get"}, UserArgs("sha-aes", "SHA", "AES")),
                                 {"-t", "0.5", "-r", "0", "127.0.0.1", TestAgent::SysDescrOid}));
  const CliRun v2c = Execute(KELVAST_CLI_PATH, {"get", "-v2c", "-c", TestAgent::Community, "-On",
                                                "127.0.0.1", TestAgent::SysDescrOid});
  unsetenv("LD_LIBRARY_PATH");
  unlink(broken.c_str());
  rmdir(dir);
  EXPECT_EQ(v3.Exit, 1);
  EXPECT_EQ(v3.Out, "");
  EXPECT_NE(v3.Err.find("kelvast-snmp: cannot load libcrypto.so.3"), std::string::npos) << v3.Err;
  EXPECT_EQ(v2c.Exit, 0) << v2c.Err;
  EXPECT_NE(v2c.Out.find("STRING:"), std::string::npos) << v2c.Out;
}

// What goes out, seen by a peer in front of the agent: one discovery for a
// whole walk, msgMaxSize 65507 on every message, msgIDs that start elsewhere in
// each run and equal the request-ids; with -e no discovery at all.
TEST(CliV3, OneDiscoveryLargeMaxSizeRandomMsgIDs) {
  FakeResponder peer([](const Request& req) {
    const std::string answer = TestAgent::Ask(req.Data);
    return answer.empty() ? std::vector<Answer>{} : std::vector<Answer>{{answer}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const std::string to = "127.0.0.1:" + peer.Port();
  std::vector<int32_t> firstIDs;
  size_t seen = 0;
  for (int run = 0; run < 2; ++run) {
    const CliRun r =
        Execute(KELVAST_CLI_PATH,
                Join({"walk"}, Join(UserArgs("sha-aes", "SHA", "AES"), {to, "1.3.6.1.2.1.1"})));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::vector<Request> all = peer.Requests();
    int probes = 0, requests = 0;
    for (size_t i = seen; i < all.size(); ++i) {
      TSNMPRec m;
      ASSERT_TRUE(m.ParsePacket(all[i].Data));
      EXPECT_EQ(m.MaxSize, 65507);
      if (m.AuthEngineID.empty()) {
        ++probes;
        continue;
      }
      EXPECT_EQ(m.Flags, TV3Flags::AuthPriv);
      EXPECT_TRUE(m.Encrypted());
      if (requests++ == 0) firstIDs.push_back(m.MsgID());
    }
    seen = all.size();
    EXPECT_EQ(probes, 1);
    EXPECT_GE(requests, 8);
  }
  ASSERT_EQ(firstIDs.size(), 2u);
  EXPECT_NE(firstIDs[0], firstIDs[1]);

  // -e: the engine ID is given, nothing is discovered.
  const CliRun r = Execute(
      KELVAST_CLI_PATH,
      Join({"get", "-e", "80001f88046b656c7661737474657374"},
           Join(UserArgs("sha256-aes256", "SHA-256", "AES-256"), {to, TestAgent::SysDescrOid})));
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "iso.3.6.1.2.1.1.1.0 = STRING: \"" + TestAgent::SysDescr + "\"\n");
  const std::vector<Request> all = peer.Requests();
  ASSERT_GT(all.size(), seen);
  for (size_t i = seen; i < all.size(); ++i) {
    TSNMPRec m;
    ASSERT_TRUE(m.ParsePacket(all[i].Data));
    EXPECT_EQ(m.AuthEngineID, TestAgent::EngineID);
  }
}

// With -e and nothing discovered, the agent refuses the first authenticated
// request for its clock (usmStatsNotInTimeWindows) and the request goes once more
// with the clock its Report carries. That holds on a retry as well: here the
// first datagram is lost, the retry meets the refusal, and the resend answers.
TEST(CliV3, TimeWindowReportOnARetryGetsItsResend) {
  int seen = 0;
  FakeResponder peer([&seen](const Request& req) {
    if (seen++ == 0) return std::vector<Answer>{};
    const std::string answer = TestAgent::Ask(req.Data);
    return answer.empty() ? std::vector<Answer>{} : std::vector<Answer>{{answer}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const CliRun r =
      Execute(KELVAST_CLI_PATH,
              Join({"get", "-t", "0.3", "-r", "2", "-e", "80001f88046b656c7661737474657374"},
                   Join(UserArgs("sha-aes", "SHA", "AES"),
                        {"127.0.0.1:" + peer.Port(), TestAgent::SysDescrOid})));
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "iso.3.6.1.2.1.1.1.0 = STRING: \"" + TestAgent::SysDescr + "\"\n");
  EXPECT_EQ(peer.Requests().size(), 3u);  // lost, refused for the clock, answered
}

// A reply that is refused is named, not called a timeout: an engine whose boots
// count is used up, and an answer from another address than the agent's.
TEST(CliV3, RefusedReplyIsNamed) {
  const std::string engine("\x80\x00\x00\x00\x01\x02\x03\x04\x05", 9);
  FakeResponder peer([&](const Request& req) {
    TSNMPRec in;
    if (!in.ParsePacket(req.Data)) return std::vector<Answer>{};
    TSNMPRec out;
    out.Version = SnmpVersion::V3;
    out.ID = in.MsgID();
    out.AuthEngineID = engine;
    out.ContextEngineID = engine;
    out.AuthEngineBoots = 2147483647;
    out.AuthEngineTime = 1000;
    out.AuthEngineTimeStamp = 1;
    if (in.AuthEngineID.empty()) {
      out.PDUType = PduType::Report;
      out.AddVariable("1.3.6.1.6.3.15.1.1.4.0", "1", BerTag::Counter32);
    } else {
      out.PDUType = PduType::GetResponse;
      out.Flags = TV3Flags::AuthNoPriv;
      out.UserName = in.UserName;
      out.AuthMode = TV3Auth::AuthSHA256;
      out.Password = TestAgent::PairAuthPassword;
      out.AddVariable(TestAgent::SysDescrOid, "never taken", BerTag::OctetString);
    }
    return std::vector<Answer>{{out.BuildPacket()}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const CliRun r =
      Execute(KELVAST_CLI_PATH, Join({"get", "-t", "0.5", "-r", "0"},
                                     Join(UserArgs("sha256-none", "SHA-256", ""),
                                          {"127.0.0.1:" + peer.Port(), TestAgent::SysDescrOid})));
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no usable answer from 127.0.0.1 port " + peer.Port() +
                       " (1 try of 0.5 s): the reply from 127.0.0.1 was refused: not in time "
                       "window (engineBoots 2147483647: the engine is unusable until its keys "
                       "change (RFC 3414))\n");

  FakeResponder elsewhere([](const Request& req) {
    return std::vector<Answer>{{TestAgent::Ask(req.Data), FakeResponder::From::OtherAddress}};
  });
  ASSERT_TRUE(elsewhere.Ok()) << elsewhere.Error();
  const CliRun e = Execute(KELVAST_CLI_PATH,
                           Join({"get", "-t", "0.5", "-r", "0"},
                                Join(UserArgs("sha256-none", "SHA-256", ""),
                                     {"127.0.0.1:" + elsewhere.Port(), TestAgent::SysDescrOid})));
  EXPECT_EQ(e.Exit, 1);
  EXPECT_EQ(e.Err, "kelvast-snmp: no usable answer from 127.0.0.1 port " + elsewhere.Port() +
                       " (1 try of 0.5 s): the answer came from 127.0.0.2 port " +
                       std::to_string(elsewhere.OtherAddressPort()) +
                       ", not from the address and port the request went to; --any-sender would "
                       "take it\n");
}

}  // namespace
