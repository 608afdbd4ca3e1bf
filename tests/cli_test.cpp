// kelvast-snmp as its users run it: the built program as a subprocess, against
// a private snmpd (and snmptrapd), with a scripted UDP peer only for what a real
// agent will not do. Each run gets its own environment and has its standard
// output, standard error and exit status captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "deep_messages.h"
#include "fake_responder.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

extern char** environ;

#ifndef KELVAST_CLI_PATH
#error "KELVAST_CLI_PATH must name the kelvast-snmp program"
#endif

static ::testing::Environment* const agentEnv =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

namespace {

struct CliRun {
  int Exit = -1;  // the exit status, or -1 when the program did not exit normally
  std::string Out;
  std::string Err;
};

// Runs kelvast-snmp with these arguments. env holds NAME=VALUE entries added to
// the test's own environment, from which KELVAST_SNMP_PASSWORD is removed first.
// With errOnTerminal the program's standard error is a pseudo-terminal. A run
// that has not ended after limitMs is killed (and then fails the test).
CliRun RunCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              bool errOnTerminal = false, int limitMs = 30000) {
  CliRun run;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "KELVAST_SNMP_PASSWORD=", 22) != 0) envStrings.push_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {KELVAST_CLI_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2] = {-1, -1};
  int errChild = -1, errParent = -1;
  if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (errOnTerminal) {
    errParent = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (errParent < 0 || grantpt(errParent) != 0 || unlockpt(errParent) != 0) return run;
    errChild = open(ptsname(errParent), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    if (pipe2(errPipe, O_CLOEXEC) != 0) return run;
    errParent = errPipe[0];
    errChild = errPipe[1];
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errChild, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errChild);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int fds[2] = {outPipe[0], errParent};
  std::string* sinks[2] = {&run.Out, &run.Err};
  bool open[2] = {true, true};
  bool killed = false;
  while (open[0] || open[1]) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p[2];
    nfds_t n = 0;
    int which[2];
    for (int i = 0; i < 2; ++i)
      if (open[i]) {
        p[n] = {fds[i], POLLIN, 0};
        which[n++] = i;
      }
    if (poll(p, n, static_cast<int>(left)) < 0) continue;
    for (nfds_t k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      char buf[4096];
      const ssize_t got = read(p[k].fd, buf, sizeof buf);
      if (got > 0)
        sinks[which[k]]->append(buf, static_cast<size_t>(got));
      else
        open[which[k]] = false;  // end of file, or EIO once a terminal's last user is gone
    }
  }
  close(outPipe[0]);
  close(errParent);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) run.Exit = WEXITSTATUS(status);
  EXPECT_FALSE(killed) << "kelvast-snmp did not end within " << limitMs << " ms";
  return run;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += a + " ";
  return out;
}

const std::string kSysDescrLine = "1.3.6.1.2.1.1.1.0 = STRING: \"" + TestAgent::SysDescr + "\"\n";

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A scripted peer that answers every request with a response carrying the same
// request-id and the bindings that answer() chooses for the request.
using Answerer = std::function<void(const TSNMPRec& request, TSNMPRec& response)>;
FakeResponder::Script Respond(Answerer answer) {
  return [answer](const FakeResponder::Request& r) {
    TSNMPRec request;
    if (!request.ParsePacket(r.Data)) return std::vector<FakeResponder::Answer>{};
    TSNMPRec response;
    response.Version = request.Version;
    response.Community = request.Community;
    response.PDUType = PduType::GetResponse;
    response.ID = request.ID;
    answer(request, response);
    return std::vector<FakeResponder::Answer>{{response.BuildPacket()}};
  };
}

}  // namespace

// ---------------------------------------------------------------- get

// sysDescr.0 in every version and over every address form; the version-3
// passwords come once from the environment and once from -A.
TEST(CliGet, SysDescrInEveryVersion) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
  };
  const Case cases[] = {
      {{"get", "127.0.0.1"}, {}},
      {{"-v", "2c", "get", "::1"}, {}},
      {{"-v", "1", "get", "localhost"}, {}},
      {{"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-a", "MD5", "get", "127.0.0.1"},
       {"KELVAST_SNMP_PASSWORD=" + TestAgent::Md5Password}},
      {{"-v", "3", "-u", TestAgent::ShaUser, "-l", "authNoPriv", "-a", "SHA", "-A",
        TestAgent::ShaPassword, "get", "::1"},
       {}},
      {{"-v", "3", "-u", TestAgent::PlainUser, "get", "127.0.0.1"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    args.push_back(TestAgent::SysDescrOid);
    const CliRun r = RunCli(args, c.Env);
    EXPECT_EQ(r.Exit, 0) << Joined(args) << r.Err;
    EXPECT_EQ(r.Out, kSysDescrLine) << Joined(args);
    EXPECT_EQ(r.Err, "") << Joined(args);
  }
}

TEST(CliGet, HexRowAndJson) {
  CliRun r = RunCli({"--hex", "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, kSysDescrLine +
                       "  $4B $65 $6C $76 $61 $73 $74 $20 $74 $65 $73 $74 $20 $61 $67 $65 $6E "
                       "$74 \n");

  r = RunCli(
      {"-v", "2c", "--json", "get", "127.0.0.1", TestAgent::SysDescrOid, "1.3.6.1.2.1.1.2.0"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "[\n"
            "  {\"oid\": \"1.3.6.1.2.1.1.1.0\", \"type\": \"STRING\", \"value\": \"Kelvast test "
            "agent\", \"hex\": \"$4B $65 $6C $76 $61 $73 $74 $20 $74 $65 $73 $74 $20 $61 $67 $65 "
            "$6E $74 \"},\n"
            "  {\"oid\": \"1.3.6.1.2.1.1.2.0\", \"type\": \"OID\", \"value\": "
            "\"1.3.6.1.4.1.8072.3.2.10\", \"hex\": \"$31 $2E $33 $2E $36 $2E $31 $2E $34 $2E $31 "
            "$2E $38 $30 $37 $32 $2E $33 $2E $32 $2E $31 $30 \"}\n"
            "]\n");
}

TEST(CliGet, NextAndBulk) {
  CliRun r = RunCli({"next", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "1.3.6.1.2.1.1.2.0 = OID: 1.3.6.1.4.1.8072.3.2.10\n");
  // Past the agent's last object.
  r = RunCli({"-v", "2c", "next", "127.0.0.1", "1.3.6.1.99"});
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(r.Out, "1.3.6.1.99 = endOfMibView\n");
  EXPECT_EQ(r.Err, "kelvast-snmp: agent error: endOfMibView at index 1 (1.3.6.1.99)\n");

  // One non-repeater (sysDescr after 1.3.6.1.2.1.1.1), then two repetitions of
  // the sysORID column.
  r = RunCli({"-v", "2c", "-n", "1", "-r", "2", "bulk", "127.0.0.1", "1.3.6.1.2.1.1.1",
              "1.3.6.1.2.1.1.9.1.2"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  EXPECT_EQ(lines[0] + "\n", kSysDescrLine);
  EXPECT_EQ(lines[1].rfind("1.3.6.1.2.1.1.9.1.2.1 = OID: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("1.3.6.1.2.1.1.9.1.2.2 = OID: ", 0), 0u) << lines[2];
}

// ---------------------------------------------------------------- errors from the agent

TEST(CliAgentErrors, UnknownObjectsAndRefusedWrites) {
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
    std::string Err;
  };
  const std::string unknown = "1.3.6.1.2.1.1.99.0";
  const Case cases[] = {
      {{"get", "127.0.0.1", unknown},
       "",
       "kelvast-snmp: agent error: noSuchName (error status 2) at index 1 (" + unknown + ")\n"},
      {{"get", "127.0.0.1", TestAgent::SysDescrOid, unknown},
       "",
       "kelvast-snmp: agent error: noSuchName (error status 2) at index 2 (" + unknown + ")\n"},
      {{"-v", "2c", "get", "127.0.0.1", unknown, TestAgent::SysDescrOid},
       unknown + " = noSuchObject\n" + kSysDescrLine,
       "kelvast-snmp: agent error: noSuchObject at index 1 (" + unknown + ")\n"},
      {{"-v", "2c", "get", "127.0.0.1", "1.3.6.1.2.1.1.1.5"},
       "1.3.6.1.2.1.1.1.5 = noSuchInstance\n",
       "kelvast-snmp: agent error: noSuchInstance at index 1 (1.3.6.1.2.1.1.1.5)\n"},
      {{"-v", "2c", "-c", TestAgent::WriteCommunity, "set", "127.0.0.1", TestAgent::SysDescrOid,
        "s", "x"},
       "",
       "kelvast-snmp: agent error: notWritable (error status 17) at index 1 (" +
           TestAgent::SysDescrOid + ")\n"},
      {{"-v", "2c", "set", "127.0.0.1", TestAgent::SysLocationOid, "s", "x"},
       "",
       "kelvast-snmp: agent error: noAccess (error status 6) at index 1 (" +
           TestAgent::SysLocationOid + ")\n"},
      {{"-v", "3", "-u", "nobody", "get", "127.0.0.1", TestAgent::SysDescrOid},
       "",
       "kelvast-snmp: the agent reported usmStatsUnknownUserNames (1.3.6.1.6.3.15.1.1.3.0): "
       "unknown user name (-u)\n"},
      {{"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-A", "not-the-password", "get",
        "127.0.0.1", TestAgent::SysDescrOid},
       "",
       "kelvast-snmp: the agent reported usmStatsWrongDigests (1.3.6.1.6.3.15.1.1.5.0): wrong "
       "digest: check the password and the digest (-A or KELVAST_SNMP_PASSWORD, -a)\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.Args);
    EXPECT_EQ(r.Exit, 3) << Joined(c.Args);
    EXPECT_EQ(r.Out, c.Out) << Joined(c.Args);
    EXPECT_EQ(r.Err, c.Err) << Joined(c.Args);
  }
}

// ---------------------------------------------------------------- set

TEST(CliSet, WrittenValuesReadBack) {
  struct Case {
    std::string Version, Oid, Type, Value, Shown;
  };
  const Case cases[] = {
      {"2c", TestAgent::SysContactOid, "s", "ops <ops@example.net>", "\"ops <ops@example.net>\""},
      {"1", TestAgent::SysLocationOid, "x", "52 61 63 6b 20 37", "\"Rack 7\""},
      {"2c", TestAgent::SysLocationOid, "s", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
  };
  for (const Case& c : cases) {
    const std::string line = c.Oid + " = STRING: " + c.Shown + "\n";
    CliRun r = RunCli({"-v", c.Version, "-c", TestAgent::WriteCommunity, "set", "127.0.0.1", c.Oid,
                       c.Type, c.Value});
    EXPECT_EQ(r.Exit, 0) << c.Value << ": " << r.Err;
    EXPECT_EQ(r.Out, line) << "the agent's answer to the set";
    r = RunCli({"-v", c.Version, "get", "127.0.0.1", c.Oid});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, line) << "read back";
  }
}

// ---------------------------------------------------------------- walk

namespace {

// The walk as net-snmp's snmpwalk prints it with numeric identifiers, brought
// into this program's form, as (OID, "TYPE: value") in order. Normalisation:
// the leading dot of every identifier (binding and OID value) is dropped;
// "Timeticks: (N) h:mm:ss.cc" becomes "Timeticks: N"; "Hex-STRING: .." becomes
// "STRING: .." with the octets joined by single spaces (snmpwalk breaks long hex
// strings over several lines, which are joined here). Every other type and value
// (STRING in double quotes, INTEGER, OID, Counter32, Gauge32, IpAddress) is
// printed alike by both.
std::vector<std::pair<std::string, std::string>> NetSnmpWalk(const std::string& version,
                                                             const std::string& root) {
  const std::string cmd = "MIBS= snmpwalk -v" + version + " -c " + TestAgent::Community +
                          " -M /dev/null -On 127.0.0.1 " + root + " 2>&1";
  std::vector<std::pair<std::string, std::string>> result;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return result;
  std::string text;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
  pclose(pipe);
  for (const std::string& line : Lines(text)) {
    const size_t eq = line.find(" = ");
    if (line.empty() || line[0] != '.' || eq == std::string::npos) {
      // A continuation of a value broken over lines.
      if (!result.empty()) result.back().second += " " + line;
      continue;
    }
    std::string value = line.substr(eq + 3);
    if (value.rfind("Timeticks: (", 0) == 0)
      value = "Timeticks: " + value.substr(12, value.find(')') - 12);
    else if (value.rfind("OID: .", 0) == 0)
      value = "OID: " + value.substr(6);
    else if (value.rfind("Hex-STRING: ", 0) == 0)
      value = "STRING: " + value.substr(12);
    result.emplace_back(line.substr(1, eq - 1), value);
  }
  for (auto& [oid, value] : result) {
    // Hex strings end in a blank and may have been joined with more blanks.
    std::string squeezed;
    for (char c : value)
      if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    value = squeezed;
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> OurWalk(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> result;
  for (const std::string& line : Lines(out)) {
    const size_t eq = line.find(" = ");
    result.emplace_back(line.substr(0, eq),
                        eq == std::string::npos ? std::string() : line.substr(eq + 3));
  }
  return result;
}

}  // namespace

// The system subtree read by this program (GetNext in version 1, GetBulk in 2c
// and 3, with small and large max-repetitions) equals net-snmp's walk of it:
// the same identifiers in the same order, and the same values except sysUpTime,
// which moves between two walks.
TEST(CliWalk, SystemSubtreeMatchesSnmpwalk) {
  const std::string root = "1.3.6.1.2.1.1";
  const std::string sysUpTime = "1.3.6.1.2.1.1.3.0";
  const auto expected = NetSnmpWalk("2c", root);
  ASSERT_GT(expected.size(), 10u) << "snmpwalk found too little to compare with";
  const std::vector<std::vector<std::string>> runs = {
      {"walk", "127.0.0.1", root},
      {"-v", "2c", "walk", "127.0.0.1", root},
      {"-v", "2c", "-r", "3", "walk", "::1", root},
      {"-v", "2c", "-r", "200", "walk", "127.0.0.1", root},
      {"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-A", TestAgent::Md5Password, "-r",
       "7", "walk", "127.0.0.1", root},
  };
  for (const auto& args : runs) {
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.Exit, 0) << Joined(args) << r.Err;
    EXPECT_EQ(r.Err, "") << Joined(args) << "(no count unless standard error is a terminal)";
    const auto got = OurWalk(r.Out);
    ASSERT_EQ(got.size(), expected.size()) << Joined(args) << "\n" << r.Out;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, expected[i].first) << Joined(args) << "binding " << i;
      if (got[i].first != sysUpTime)
        EXPECT_EQ(got[i].second, expected[i].second) << Joined(args) << got[i].first;
      else
        EXPECT_EQ(got[i].second.rfind("Timeticks: ", 0), 0u) << got[i].second;
    }
  }
}

TEST(CliWalk, LeafRootAndEmptySubtree) {
  // A root with nothing under it that is an object itself: read on its own.
  CliRun r = RunCli({"-v", "2c", "walk", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, kSysDescrLine);
  // Nothing at all: said on standard error, still a good answer. The agent
  // either moves on past the subtree, or (past its last object) ends its view
  // with noSuchName in version 1 and endOfMibView in version 2c.
  for (const std::string root : {"1.3.6.1.2.1.1.99", "1.3.6.1.99"}) {
    for (const std::string version : {"1", "2c"}) {
      r = RunCli({"-v", version, "walk", "127.0.0.1", root});
      EXPECT_EQ(r.Exit, 0) << version << " " << root << ": " << r.Err;
      EXPECT_EQ(r.Out, "");
      EXPECT_EQ(r.Err, "kelvast-snmp: no objects under " + root + "\n");
    }
  }
  // The JSON of a walk is one array, also when it is empty.
  r = RunCli({"--json", "walk", "127.0.0.1", "1.3.6.1.2.1.1.9.1.2"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  ASSERT_GE(r.Out.size(), 4u);
  EXPECT_EQ(r.Out.substr(0, 2), "[\n");
  EXPECT_EQ(r.Out.substr(r.Out.size() - 2), "]\n");
  EXPECT_EQ(Lines(r.Out).size(), 12u) << r.Out;  // brackets and the ten sysORID rows
  r = RunCli({"--json", "walk", "127.0.0.1", "1.3.6.1.2.1.1.99"});
  EXPECT_EQ(r.Out, "[]\n");
}

TEST(CliWalk, RunningCountOnlyOnATerminal) {
  const CliRun r =
      RunCli({"-v", "2c", "-r", "4", "walk", "127.0.0.1", "1.3.6.1.2.1.1.9.1.3"}, {}, true);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), 10u);
  // Counts after each answer (4, 8, then 10 with the row that leaves the column),
  // each one erased before the next output and at the end.
  EXPECT_NE(r.Err.find("\r4 objects"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\r8 objects"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\r10 objects"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.substr(r.Err.size() - 4), "\r\033[K");
}

// What a faulty agent could send, from a scripted peer: the walk stops, and
// never loops.
TEST(CliWalk, FaultyAgentsEndTheWalk) {
  const std::string root = "1.3.6.1.4.1.99999";
  // Identifiers that go backwards inside one answer.
  {
    FakeResponder peer(Respond([&](const TSNMPRec&, TSNMPRec& resp) {
      resp.AddVariable(root + ".1", "a", 4);
      resp.AddVariable(root + ".2", "b", 4);
      resp.AddVariable(root + ".1", "a", 4);
    }));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r =
        RunCli({"-v", "2c", "-t", "2000", "-p", peer.Port(), "walk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, root + ".1 = STRING: \"a\"\n" + root + ".2 = STRING: \"b\"\n");
    EXPECT_EQ(r.Err, "kelvast-snmp: the agent returned " + root + ".1, which does not follow " +
                         root + ".2; walk stopped\n");
  }
  // A version-1 agent whose second answer goes back to an earlier identifier.
  {
    FakeResponder peer(Respond([&](const TSNMPRec& req, TSNMPRec& resp) {
      resp.AddVariable(req.Variable(0).OidText == root ? root + ".5" : root + ".3", "1", 2);
    }));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r = RunCli({"-t", "2000", "-p", peer.Port(), "walk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, root + ".5 = INTEGER: 1\n");
    EXPECT_EQ(r.Err, "kelvast-snmp: the agent returned " + root + ".3, which does not follow " +
                         root + ".5; walk stopped\n");
    EXPECT_EQ(peer.Requests().size(), 2u);
  }
  // endOfMibView after one object: the end, after a single request.
  {
    FakeResponder peer(Respond([&](const TSNMPRec&, TSNMPRec& resp) {
      resp.AddVariable(root + ".1", "7", 2);
      resp.AddVariable(root + ".1", "", 0x82);
    }));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r =
        RunCli({"-v", "2c", "-t", "2000", "-p", peer.Port(), "walk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, root + ".1 = INTEGER: 7\n");
    EXPECT_EQ(peer.Requests().size(), 1u);
  }
  // Answers without bindings: the walk ends, the root is read once on its own,
  // and that is all.
  {
    FakeResponder peer(Respond([](const TSNMPRec&, TSNMPRec&) {}));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r =
        RunCli({"-v", "2c", "-t", "2000", "-p", peer.Port(), "walk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "kelvast-snmp: no objects under " + root + "\n");
    EXPECT_EQ(peer.Requests().size(), 2u);
  }
}

// ---------------------------------------------------------------- no answer

TEST(CliNoAnswer, EachCauseIsNamed) {
  // Nothing listens: the system reports the port unreachable at once.
  CliRun r = RunCli({"-p", "1161", "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err,
            "kelvast-snmp: 127.0.0.1 port 1161 is unreachable (the system reports that nothing "
            "answers there)\n");

  r = RunCli({"get", "nowhere.invalid", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: cannot resolve host name nowhere.invalid\n");

  // The agent ignores a wrong community: the wait runs out.
  r = RunCli({"-t", "300", "-c", "wrong", "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no answer from 127.0.0.1 port 161 within 300 ms (timeout)\n");

  // Only datagrams that do not decode: they are dropped, and the wait runs out.
  FakeResponder garbage([](const FakeResponder::Request&) {
    return std::vector<FakeResponder::Answer>{{std::string(1, '\x30')}};
  });
  ASSERT_TRUE(garbage.Ok()) << garbage.Error();
  r = RunCli({"-t", "300", "-p", garbage.Port(), "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no answer from 127.0.0.1 port " + garbage.Port() +
                       " within 300 ms (timeout)\n");
}

// A reply whose binding value is 15,000 nested SEQUENCEs (59,875 bytes) is one
// binding: the program prints one line of about three characters per byte.
TEST(CliGet, DeeplyNestedReplyPrintsOneLine) {
  FakeResponder peer([](const FakeResponder::Request& r) {
    TSNMPRec request;
    if (!request.ParsePacket(r.Data)) return std::vector<FakeResponder::Answer>{};
    return std::vector<FakeResponder::Answer>{{NestedValueReply(15000, request.ID)}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const CliRun r = RunCli(
      {"-v", "2c", "-t", "3000", "-p", peer.Port(), "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), 1u);
  EXPECT_EQ(r.Out.rfind(TestAgent::SysDescrOid + " = Tag-0x30: 30 82 ", 0), 0u)
      << r.Out.substr(0, 80);
  EXPECT_LE(r.Out.size(), 3 * 60000u);
}

// A silent version-3 agent costs one wait: the engine discovery probe is the
// only datagram sent.
TEST(CliNoAnswer, SilentVersion3AgentAfterOneProbe) {
  FakeResponder silent(
      [](const FakeResponder::Request&) { return std::vector<FakeResponder::Answer>{}; });
  ASSERT_TRUE(silent.Ok()) << silent.Error();
  const CliRun r = RunCli({"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-t", "300",
                           "-p", silent.Port(), "get", "127.0.0.1", TestAgent::SysDescrOid},
                          {"KELVAST_SNMP_PASSWORD=" + TestAgent::Md5Password});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no answer to engine discovery from 127.0.0.1 port " +
                       silent.Port() + " within 300 ms (timeout)\n");
  EXPECT_EQ(silent.Requests().size(), 1u);
}

// ---------------------------------------------------------------- usage

TEST(CliUsage, BadArgumentsGiveTheUsage) {
  FakeResponder peer(
      [](const FakeResponder::Request&) { return std::vector<FakeResponder::Answer>{}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"get", "127.0.0.1"}, "no object identifier given"},
      {{"-v", "5", "get", "127.0.0.1", "1.3"}, "unknown version '5' (use 1, 2c or 3)"},
      {{"set", "127.0.0.1", "1.3.6.1.2.1.1.6.0", "i", "many"},
       "not an INTEGER (-2147483648 to 2147483647): many"},
      // Refused before anything is sent.
      {{"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-p", peer.Port(), "get",
        "127.0.0.1", TestAgent::SysDescrOid},
       "no password given (-A or KELVAST_SNMP_PASSWORD)"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.Args);
    EXPECT_EQ(r.Exit, 2) << Joined(c.Args);
    EXPECT_EQ(r.Out, "") << Joined(c.Args);
    EXPECT_EQ(r.Err.rfind("kelvast-snmp: " + c.Message + "\n\nusage: kelvast-snmp ", 0), 0u)
        << r.Err;
  }
  EXPECT_TRUE(peer.Requests().empty());

  CliRun r = RunCli({"-h"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out.rfind("usage: kelvast-snmp COMMAND", 0), 0u);
  EXPECT_EQ(r.Err, "");
  r = RunCli({"--version"});
  EXPECT_EQ(r.Exit, 0);
  EXPECT_EQ(r.Out, std::string("kelvast-snmp ") + KELVAST_VERSION + "\n");
}

// ---------------------------------------------------------------- trap

TEST(CliTrap, ReachesSnmptrapd) {
  TrapReceiver receiver;
  ASSERT_TRUE(receiver.Start());
  CliRun r = RunCli({"trap", "-e", "1.3.6.1.4.1.8072.9999", "-g", "6", "-s", "17", "--uptime",
                     "4242", "127.0.0.1", "1.3.6.1.2.1.1.5.0", "s", "kelvast-host",
                     "1.3.6.1.2.1.2.2.1.1.3", "i", "3"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");
  const std::string line = receiver.WaitForLine("enterprise=.1.3.6.1.4.1.8072.9999 ");
  ASSERT_FALSE(line.empty()) << receiver.Log();
  EXPECT_NE(line.find("agent=127.0.0.1 generic=6 specific=.17 uptime=4242 community=meadow"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("vars=.1.3.6.1.2.1.1.5.0 = STRING: \"kelvast-host\"|"
                      ".1.3.6.1.2.1.2.2.1.1.3 = INTEGER: 3"),
            std::string::npos)
      << line;

  // A generic trap without bindings, with the agent address given.
  r = RunCli(
      {"trap", "-e", "1.3.6.1.4.1.8072.9998", "-g", "3", "--agent-addr", "10.1.2.3", "127.0.0.1"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::string second = receiver.WaitForLine("enterprise=.1.3.6.1.4.1.8072.9998 ");
  EXPECT_NE(second.find("agent=10.1.2.3 generic=3 specific=0 "), std::string::npos)
      << receiver.Log();
}
