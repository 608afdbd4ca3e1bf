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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "deep_messages.h"
#include "fake_responder.h"
#include "json_check.h"
#include "net/udpreceiver.h"
#include "net/udpsocket.h"
#include "snmp/snmpsend.h"
#include "snmp/value.h"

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

// An identifier as the program shows it by default: net-snmp's form without
// MIBs, the top arc named.
std::string Shown(const std::string& oid) {
  return "iso" + oid.substr(1);
}

const std::string kSysDescrLine = "iso.3.6.1.2.1.1.1.0 = STRING: \"" + TestAgent::SysDescr + "\"\n";

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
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
      {{"-v", "2c", "get", "udp6:[::1]:161"}, {}},
      {{"get", "udp:127.0.0.1:161"}, {}},
      {{"get", "[::1]"}, {}},
      {{"get", "localhost:161"}, {}},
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
            "\"1.3.6.1.4.1.8072.3.2.10\", \"hex\": \"$2B $06 $01 $04 $01 $BF $08 $03 $02 $0A \"}\n"
            "]\n");
  EXPECT_EQ(JsonProblem(r.Out), "") << r.Out;
  // Numbers as JSON numbers; the hex of a TimeTicks is its content octets.
  r = RunCli({"-v", "2c", "--json", "get", "127.0.0.1", "1.3.6.1.2.1.1.3.0"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"type\": \"Timeticks\", \"value\": "), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("\"value\": \""), std::string::npos) << "a number, not a string: " << r.Out;
  EXPECT_EQ(JsonProblem(r.Out), "") << r.Out;
}

TEST(CliGet, NextAndBulk) {
  CliRun r = RunCli({"next", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "iso.3.6.1.2.1.1.2.0 = OID: iso.3.6.1.4.1.8072.3.2.10\n");
  // Past the agent's last object.
  r = RunCli({"-v", "2c", "next", "127.0.0.1", "1.3.6.1.99"});
  EXPECT_EQ(r.Exit, 3);
  EXPECT_EQ(r.Out,
            "iso.3.6.1.99 = No more variables left in this MIB View (It is past the end of the MIB "
            "tree)\n");
  EXPECT_EQ(r.Err, "kelvast-snmp: agent error: endOfMibView at index 1 (1.3.6.1.99)\n");

  // One non-repeater (sysDescr after 1.3.6.1.2.1.1.1), then two repetitions of
  // the sysORID column.
  r = RunCli(
      {"-v", "2c", "-Cn1", "-Cr2", "bulk", "127.0.0.1", "1.3.6.1.2.1.1.1", "1.3.6.1.2.1.1.9.1.2"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::vector<std::string> lines = Lines(r.Out);
  ASSERT_EQ(lines.size(), 3u) << r.Out;
  EXPECT_EQ(lines[0] + "\n", kSysDescrLine);
  EXPECT_EQ(lines[1].rfind("iso.3.6.1.2.1.1.9.1.2.1 = OID: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("iso.3.6.1.2.1.1.9.1.2.2 = OID: ", 0), 0u) << lines[2];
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
       kSysDescrLine,
       "kelvast-snmp: agent error: noSuchName (error status 2) at index 2 (" + unknown + ")\n"},
      {{"-v", "2c", "get", "127.0.0.1", unknown, TestAgent::SysDescrOid},
       Shown(unknown) + " = No Such Object available on this agent at this OID\n" + kSysDescrLine,
       "kelvast-snmp: agent error: noSuchObject at index 1 (" + unknown + ")\n"},
      {{"-v", "2c", "get", "127.0.0.1", "1.3.6.1.2.1.1.1.5"},
       "iso.3.6.1.2.1.1.1.5 = No Such Instance currently exists at this OID\n",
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
    const std::string line = Shown(c.Oid) + " = STRING: " + c.Shown + "\n";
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

// What one of net-snmp's tools prints on standard output, run without MIBs.
std::string NetSnmp(const std::string& tool, const std::vector<std::string>& args,
                    bool errors = false) {
  std::string cmd = "MIBS= " + tool + " -M /dev/null -m ''";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += errors ? " 2>&1 >/dev/null" : " 2>/dev/null";
  std::string text;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return text;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
  pclose(pipe);
  return text;
}

// A line with its digits (decimal and hex) and dots left out: what stays when
// a counter, a time or a date moves.
std::string Shape(const std::string& line) {
  std::string out;
  for (char c : line)
    if (std::string_view("0123456789ABCDEFabcdef.").find(c) == std::string_view::npos) out += c;
  return out;
}

enum class Verdict { Same, Differs, Unstable };

// Compares our output with net-snmp's runs just before and just after it, line
// by line. A line that net-snmp printed alike both times must be ours exactly;
// a line that moved between its runs (a counter, the uptime) must match one of
// them in shape. Unstable: net-snmp's two runs do not even have the same lines.
Verdict CompareWithNetSnmp(const std::string& before, const std::string& ours,
                           const std::string& after, std::string& report) {
  const std::vector<std::string> a = Lines(before), o = Lines(ours), b = Lines(after);
  if (a.size() != b.size()) return Verdict::Unstable;
  size_t moved = 0;
  // Lines that net-snmp printed alike twice but ours differs from in digits
  // only: a value that moved and came back (a load average, a process count)
  // while ours ran. A few are tolerated; a fault in how numbers are shown
  // would show on far more lines, or change their shape.
  size_t wobbled = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i >= o.size()) {
      report = "ours ends after line " + std::to_string(i) + "; net-snmp goes on with\n" + a[i];
      return Verdict::Differs;
    }
    const bool same = a[i] == b[i];
    moved += same ? 0 : 1;
    if (same && o[i] != a[i] && Shape(o[i]) == Shape(a[i]) && ++wobbled <= a.size() / 200 + 2)
      continue;
    if (same ? o[i] != a[i] : Shape(o[i]) != Shape(a[i]) && Shape(o[i]) != Shape(b[i])) {
      report = "line " + std::to_string(i + 1) + "\n  ours:     " + o[i] + "\n  net-snmp: " + a[i] +
               (same ? "" : "\n  then:     " + b[i]);
      return same && Shape(o[i]) == Shape(a[i]) ? Verdict::Unstable : Verdict::Differs;
    }
  }
  if (o.size() != a.size()) {
    report = "ours has more lines than net-snmp's " + std::to_string(a.size()) + ": " + o[a.size()];
    return Verdict::Differs;
  }
  // Most of the tree stays put; a comparison of moving values only proves little.
  if (moved * 5 > a.size()) {
    report = std::to_string(moved) + " of " + std::to_string(a.size()) + " lines moved";
    return Verdict::Unstable;
  }
  return Verdict::Same;
}

// Runs net-snmp's tool, ours, and net-snmp's again with the same flags until
// net-snmp agrees with itself (three tries), and expects ours to print the same.
void ExpectSameAsNetSnmp(const std::string& tool, const std::vector<std::string>& netArgs,
                         const std::vector<std::string>& ourArgs) {
  std::string report;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string before = NetSnmp(tool, netArgs);
    const CliRun r = RunCli(ourArgs);
    const std::string after = NetSnmp(tool, netArgs);
    // An exception in a get's answer (exit status 3) is printed all the same.
    ASSERT_TRUE(r.Exit == 0 || r.Exit == 3) << Joined(ourArgs) << r.Err;
    ASSERT_FALSE(before.empty()) << tool << " printed nothing";
    switch (CompareWithNetSnmp(before, r.Out, after, report)) {
      case Verdict::Same:
        return;
      case Verdict::Differs:
        ADD_FAILURE() << Joined(ourArgs) << "differs from " << tool << ": " << report;
        return;
      case Verdict::Unstable:
        break;
    }
  }
  ADD_FAILURE() << tool << " never printed the same twice: " << report;
}

const std::string kSteady = "steady";  // the agent's whole tree without rows that come and go

}  // namespace

// Version 1: an object without a value fails the whole request (noSuchName at
// its index). get and next say which object failed, ask again without it and
// print the rest, as snmpget and snmpgetnext do; with -Cf they stop there.
TEST(CliAgentErrors, Version1FailuresLeaveTheRestAsNetSnmp) {
  const std::string d = TestAgent::SysDescrOid, n = "1.3.6.1.2.1.1.5.0", bad = "1.3.6.1.2.1.1.99.0",
                    bad2 = "1.3.6.1.2.1.1.98.0";
  struct Case {
    const char* Command;
    bool Stop;  // -Cf
    std::vector<std::string> Oids;
  };
  const Case cases[] = {
      {"get", false, {d, bad, n}},     {"get", false, {bad, d, bad2, n}},
      {"get", false, {bad, bad2}},     {"get", true, {d, bad, n}},
      {"next", false, {d, "1.9", n}},  {"next", true, {d, "1.9"}},
      {"next", false, {"1.9", "1.8"}},
  };
  // The identifiers named as failed, in the order they were named.
  const auto failed = [](const std::string& text, const std::string& before, char end) {
    std::vector<std::string> oids;
    for (const std::string& line : Lines(text)) {
      const size_t at = line.rfind(before);
      if (at == std::string::npos) continue;
      std::string oid = line.substr(at + before.size());
      if (!oid.empty() && oid.back() == end) oid.pop_back();
      if (oid.rfind("iso", 0) == 0) oid.replace(0, 3, "1");
      oids.push_back(oid);
    }
    return oids;
  };
  for (const Case& c : cases) {
    std::vector<std::string> net = {"-v1", "-c", TestAgent::Community};
    std::vector<std::string> ours = {"-v1", "-c", TestAgent::Community, c.Command};
    for (auto* args : {&net, &ours}) {
      if (c.Stop) args->push_back("-Cf");
      args->push_back("127.0.0.1");
      args->insert(args->end(), c.Oids.begin(), c.Oids.end());
    }
    SCOPED_TRACE(Joined(ours));
    const std::string tool = std::string(c.Command) == "get" ? "snmpget" : "snmpgetnext";
    const CliRun r = RunCli(ours, {"MIBS="});
    EXPECT_EQ(r.Exit, 3);
    EXPECT_EQ(r.Out, NetSnmp(tool, net));
    const std::vector<std::string> theirs = failed(NetSnmp(tool, net, true), "Failed object: ", 0);
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(failed(r.Err, " (", ')'), theirs) << r.Err;
  }
}

// The strongest check of the output: the agent's whole tree read by walk
// (GetNext), bulkwalk (GetBulk) and get prints, line for line, what snmpwalk,
// snmpbulkwalk and snmpget print with the same -O letters.
TEST(CliCompare, WholeTreeAsNetSnmpPrintsIt) {
  for (const std::string letters : {"-On", "-Oqv"}) {
    ExpectSameAsNetSnmp("snmpwalk", {"-v2c", "-c", kSteady, letters, "127.0.0.1", ".1"},
                        {"-v2c", "-c", kSteady, letters, "walk", "127.0.0.1", ".1"});
    ExpectSameAsNetSnmp("snmpbulkwalk", {"-v2c", "-c", kSteady, letters, "127.0.0.1", ".1"},
                        {"-v2c", "-c", kSteady, letters, "bulkwalk", "127.0.0.1", ".1"});
  }
  // Version 1 and the default root (mib-2), where the walk ends by leaving it.
  ExpectSameAsNetSnmp("snmpwalk", {"-v1", "-c", kSteady, "-On", "127.0.0.1"},
                      {"-c", kSteady, "-On", "walk", "127.0.0.1"});
}

TEST(CliCompare, GetOfEveryObjectAsSnmpgetPrintsIt) {
  // Every object of the tree, a hundred to a request.
  std::vector<std::string> oids;
  for (const std::string& line :
       Lines(NetSnmp("snmpwalk", {"-v2c", "-c", kSteady, "-On", "127.0.0.1", ".1"}))) {
    const size_t eq = line.find(" = ");
    if (!line.empty() && line[0] == '.' && eq != std::string::npos &&
        line.find("No more variables") == std::string::npos)
      oids.push_back(line.substr(0, eq));
  }
  ASSERT_GT(oids.size(), 5000u) << "the agent's tree is too small to compare";
  for (size_t start = 0; start < oids.size(); start += 100) {
    const std::vector<std::string> chunk(
        oids.begin() + static_cast<ptrdiff_t>(start),
        oids.begin() + static_cast<ptrdiff_t>(std::min(start + 100, oids.size())));
    for (const std::string letters : {"-On", "-Oqv"}) {
      std::vector<std::string> net = {"-v2c", "-c", kSteady, letters, "127.0.0.1"};
      std::vector<std::string> ours = {"-v2c", "-c", kSteady, letters, "get", "127.0.0.1"};
      net.insert(net.end(), chunk.begin(), chunk.end());
      ours.insert(ours.end(), chunk.begin(), chunk.end());
      ExpectSameAsNetSnmp("snmpget", net, ours);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(CliWalk, LeafRootAndEmptySubtree) {
  // A root with nothing under it that is an object itself: read on its own,
  // in every version and by both walks.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-v", "2c", "walk"}, {"-v", "1", "walk"}, {"-v2c", "bulkwalk"}}) {
    std::vector<std::string> full = args;
    full.insert(full.end(), {"127.0.0.1", TestAgent::SysDescrOid});
    const CliRun r = RunCli(full);
    EXPECT_EQ(r.Exit, 0) << Joined(full) << r.Err;
    EXPECT_EQ(r.Out, kSysDescrLine) << Joined(full);
  }
  // Nothing at all, as snmpwalk has it: in version 2c the root's own exception
  // is shown; in version 1 nothing (and a note on standard error), or "End of
  // MIB" past the agent's last object. Still a good answer.
  struct Case {
    std::string Version, Root, Out, Err;
  };
  const Case cases[] = {
      {"2c", "1.3.6.1.2.1.1.99",
       "iso.3.6.1.2.1.1.99 = No Such Object available on this agent at "
       "this OID\n",
       ""},
      {"2c", "1.3.6.1.99",
       "iso.3.6.1.99 = No more variables left in this MIB View (It is past "
       "the end of the MIB tree)\n",
       ""},
      {"1", "1.3.6.1.2.1.1.99", "", "kelvast-snmp: no objects under 1.3.6.1.2.1.1.99\n"},
      {"1", "1.3.6.1.99", "End of MIB\n", "kelvast-snmp: no objects under 1.3.6.1.99\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli({"-v", c.Version, "walk", "127.0.0.1", c.Root});
    EXPECT_EQ(r.Exit, 0) << c.Version << " " << c.Root << ": " << r.Err;
    EXPECT_EQ(r.Out, c.Out) << c.Version << " " << c.Root;
    EXPECT_EQ(r.Err, c.Err) << c.Version << " " << c.Root;
  }
  // The JSON of a walk is one array, also when it is empty.
  CliRun r = RunCli({"--json", "walk", "127.0.0.1", "1.3.6.1.2.1.1.9.1.2"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  ASSERT_GE(r.Out.size(), 4u);
  EXPECT_EQ(r.Out.substr(0, 2), "[\n");
  EXPECT_EQ(r.Out.substr(r.Out.size() - 2), "]\n");
  EXPECT_EQ(Lines(r.Out).size(), 12u) << r.Out;  // brackets and the ten sysORID rows
  EXPECT_EQ(JsonProblem(r.Out), "") << r.Out;
  r = RunCli({"--json", "walk", "127.0.0.1", "1.3.6.1.2.1.1.99"});
  EXPECT_EQ(r.Out, "[]\n");
  EXPECT_EQ(JsonProblem(r.Out), "") << r.Out;
}

// -Ci reads the root first, -Cp counts, as snmpwalk's do.
TEST(CliWalk, IncludeAndCount) {
  const std::string root = ".1.3.6.1.2.1.1.9.1.2";
  for (const std::string flags : {"-Ci", "-Cp", "-Cip"}) {
    for (const std::string tool : {"walk", "bulkwalk"}) {
      const std::string net = NetSnmp(
          "snmp" + tool, {"-v2c", "-c", TestAgent::Community, "-On", flags, "127.0.0.1", root});
      const CliRun r = RunCli({"-v2c", "-On", flags, tool, "127.0.0.1", root});
      EXPECT_EQ(r.Exit, 0) << r.Err;
      EXPECT_EQ(r.Out, net) << tool << " " << flags;
    }
  }
}

TEST(CliWalk, RunningCountOnlyOnATerminal) {
  const CliRun r =
      RunCli({"-v", "2c", "-Cr4", "bulkwalk", "127.0.0.1", "1.3.6.1.2.1.1.9.1.3"}, {}, true);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), 10u);
  // Counts after each answer (4, 8, then 10 with the row that leaves the column),
  // each one erased before the next output and at the end.
  EXPECT_NE(r.Err.find("\r4 objects"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\r8 objects"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\r10 objects"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.substr(r.Err.size() - 4), "\r\033[K");
}

// A MIB load that takes more than a second shows which module it is at on
// a terminal, and erases that line; elsewhere it shows nothing.
TEST(CliNames, LongLoadShowsProgressOnATerminal) {
  const std::string dir = TestAgent::MakeTempDir();
  {
    std::ofstream big(dir + "/BIG-MIB");
    big << "BIG-MIB DEFINITIONS ::= BEGIN\n"
           "IMPORTS OBJECT-TYPE, Integer32, enterprises FROM SNMPv2-SMI;\n"
           "bigRoot OBJECT IDENTIFIER ::= { enterprises 99995 }\n";
    // libsmi reads this many definitions in a few seconds (its time grows
    // with their square).
    for (int i = 1; i <= 16000; ++i)
      big << "big" << i << " OBJECT-TYPE SYNTAX Integer32 MAX-ACCESS read-only STATUS current "
          << "DESCRIPTION \"x\" ::= { bigRoot " << i << " }\n";
    big << "END\n";
  }
  std::string smi;
  for (const auto& e : std::filesystem::directory_iterator("/usr/lib/erlang/lib"))
    if (e.path().filename().string().rfind("snmp-", 0) == 0) smi = e.path().string() + "/mibs";
  if (smi.empty()) GTEST_SKIP() << "erlang-snmp's MIB files are not installed";
  const std::vector<std::string> args = {"-m",        "BIG-MIB", "-M", dir + ":" + smi,
                                         "translate", "big5"};
  const std::vector<std::string> env = {"KELVAST_SNMP_NO_MIB_CACHE=1"};
  CliRun r = RunCli(args, env, true, 120000);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, ".1.3.6.1.4.1.99995.5\n");
  EXPECT_NE(r.Err.find("\rreading MIB modules: 0 of 1, now BIG-MIB\033[K"), std::string::npos)
      << r.Err;
  ASSERT_GE(r.Err.size(), 4u);
  EXPECT_EQ(r.Err.substr(r.Err.size() - 4), "\r\033[K");
  r = RunCli(args, env, false, 120000);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  TestAgent::RemoveTree(dir);
}

// What a faulty agent could send, from a scripted peer: the walk stops, and
// never loops.
TEST(CliWalk, FaultyAgentsEndTheWalk) {
  const std::string root = "1.3.6.1.4.1.99999";
  const std::string shown = Shown(root);
  // Identifiers that go backwards inside one answer.
  {
    FakeResponder peer(Respond([&](const TSNMPRec&, TSNMPRec& resp) {
      resp.AddVariable(root + ".1", "a", 4);
      resp.AddVariable(root + ".2", "b", 4);
      resp.AddVariable(root + ".1", "a", 4);
    }));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r =
        RunCli({"-v", "2c", "-t", "2", "-p", peer.Port(), "bulkwalk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, shown + ".1 = STRING: \"a\"\n" + shown + ".2 = STRING: \"b\"\n");
    EXPECT_EQ(r.Err, "kelvast-snmp: the agent returned " + root + ".1, which does not follow " +
                         root + ".2; walk stopped\n");
  }
  // An agent whose second answer goes back to an earlier identifier: an error,
  // unless -Cc allows it; then the walk goes on, and ends when the agent
  // returns the very same identifier again.
  for (const bool allow : {false, true}) {
    int calls = 0;
    FakeResponder peer(Respond([&](const TSNMPRec& req, TSNMPRec& resp) {
      const std::string asked = req.Variable(0).OidText;
      ++calls;
      if (asked == root)
        resp.AddVariable(root + ".5", "1", 2);
      else if (asked == root + ".5")
        resp.AddVariable(root + ".3", "2", 2);
      else
        resp.AddVariable(root + ".3", "3", 2);
    }));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    std::vector<std::string> args = {"-t", "2", "-p", peer.Port(), "walk", "127.0.0.1", root};
    if (allow) args.push_back("-Cc");
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.Exit, 1);
    if (!allow) {
      EXPECT_EQ(r.Out, shown + ".5 = INTEGER: 1\n");
      EXPECT_EQ(r.Err, "kelvast-snmp: the agent returned " + root + ".3, which does not follow " +
                           root + ".5; walk stopped\n");
      EXPECT_EQ(peer.Requests().size(), 2u);
    } else {
      EXPECT_EQ(r.Out, shown + ".5 = INTEGER: 1\n" + shown + ".3 = INTEGER: 2\n");
      EXPECT_EQ(r.Err, "kelvast-snmp: the agent returned " + root + ".3, which does not follow " +
                           root + ".3; walk stopped\n");
      EXPECT_EQ(peer.Requests().size(), 3u);
    }
  }
  // endOfMibView after one object: shown, and the end, after a single request.
  {
    FakeResponder peer(Respond([&](const TSNMPRec&, TSNMPRec& resp) {
      resp.AddVariable(root + ".1", "7", 2);
      resp.AddVariable(root + ".1", "", 0x82);
    }));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r =
        RunCli({"-v", "2c", "-t", "2", "-p", peer.Port(), "bulkwalk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, shown + ".1 = INTEGER: 7\n" + shown +
                         ".1 = No more variables left in this MIB View (It is past the end of the "
                         "MIB tree)\n");
    EXPECT_EQ(peer.Requests().size(), 1u);
  }
  // Answers without bindings: the walk ends, the root is read once on its own,
  // and that is all.
  {
    FakeResponder peer(Respond([](const TSNMPRec&, TSNMPRec&) {}));
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const CliRun r = RunCli({"-v", "2c", "-t", "2", "-p", peer.Port(), "walk", "127.0.0.1", root});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "kelvast-snmp: no objects under " + root + "\n");
    EXPECT_EQ(peer.Requests().size(), 2u);
  }
}

// An agent that cycles between identifiers: under -Cc the walk used to go on
// for ever; it stops at the first identifier that comes back.
// record: what the agent holds, as a walk with net-snmp's snmpwalk shows it,
// in every version and from every form of input.
TEST(CliRecord, RecordsWhatNetSnmpWalks) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string ours = dir + "/ours.snmprec";
  const std::string walked = dir + "/walk.txt";
  const std::string fromWalk = dir + "/from-walk.snmprec";
  // Objects that move between two reads (times, counters) are compared by
  // identifier and type only.
  auto steady = [](const std::string& text) {
    std::string out;
    for (const std::string& line : Lines(text)) {
      const size_t bar = line.find('|', line.find('|') + 1);
      const std::string tag = line.substr(line.find('|') + 1, bar - line.find('|') - 1);
      out +=
          (tag == "65" || tag == "66" || tag == "67" || tag == "70" ? line.substr(0, bar) : line) +
          "\n";
    }
    return out;
  };
  for (const std::vector<std::string>& version :
       {std::vector<std::string>{"-v", "1", "-c", kSteady},
        std::vector<std::string>{"-v", "2c", "-c", kSteady},
        std::vector<std::string>{"-v", "3", "-u", "sha256-aes", "-l", "authPriv", "-a", "SHA-256",
                                 "-A", "kelvast-auth-pass", "-x", "AES", "-X",
                                 "kelvast-priv-pass"}}) {
    std::vector<std::string> args = version;
    args.insert(args.end(), {"record", "127.0.0.1", "system", "1.3.6.1.2.1.2", "-o", ours});
    const CliRun r = RunCli(args);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Err.find(" objects recorded in " + ours), std::string::npos) << r.Err;
    std::ofstream(walked) << NetSnmp("snmpwalk", {"-v2c", "-c", kSteady, "-On", "-Oe", "-Ox",
                                                  "127.0.0.1", ".1.3.6.1.2.1.1"})
                          << NetSnmp("snmpwalk", {"-v2c", "-c", kSteady, "-On", "-Oe", "-Ox",
                                                  "127.0.0.1", ".1.3.6.1.2.1.2"});
    const CliRun w = RunCli({"record", "--from", walked, "-o", fromWalk});
    ASSERT_EQ(w.Exit, 0) << w.Err;
    const std::string recorded = TestAgent::ReadFile(ours);
    EXPECT_GT(Lines(recorded).size(), 20u) << version[1];
    EXPECT_NE(recorded.find("1.3.6.1.2.1.1.1.0|4|"), std::string::npos);
    EXPECT_EQ(steady(recorded), steady(TestAgent::ReadFile(fromWalk))) << version[1];
  }
  // Our own --json output reads back into the same recording.
  const std::string json = dir + "/walk.json";
  const std::string fromJson = dir + "/from-json.snmprec";
  const CliRun j = RunCli({"-v", "2c", "-c", kSteady, "--json", "walk", "127.0.0.1", "system"});
  ASSERT_EQ(j.Exit, 0) << j.Err;
  std::ofstream(json) << j.Out;
  ASSERT_EQ(RunCli({"record", "--from", json, "-o", fromJson}).Exit, 0);
  ASSERT_EQ(RunCli({"-v", "2c", "-c", kSteady, "record", "127.0.0.1", "system", "-o", ours}).Exit,
            0);
  EXPECT_EQ(steady(TestAgent::ReadFile(fromJson)), steady(TestAgent::ReadFile(ours)));
  TestAgent::RemoveTree(dir);
}

TEST(CliRecord, AnonymousAndRefused) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string file = dir + "/anonymous.snmprec";
  const CliRun plain = RunCli({"-v", "2c", "-c", kSteady, "record", "127.0.0.1", "-o", "-"});
  ASSERT_EQ(plain.Exit, 0) << plain.Err;
  const CliRun r =
      RunCli({"-v", "2c", "-c", kSteady, "record", "--anonymize", "127.0.0.1", "-o", file});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  const std::string anonymous = TestAgent::ReadFile(file);
  EXPECT_EQ(Lines(anonymous).size(), Lines(plain.Out).size());
  // The agent's name, description and contact, as the plain recording has
  // them, are gone.
  for (const char* column :
       {"1.3.6.1.2.1.1.1.0|4|", "1.3.6.1.2.1.1.4.0|4|", "1.3.6.1.2.1.1.5.0|4|"}) {
    const size_t at = plain.Out.find(column);
    ASSERT_NE(at, std::string::npos) << column;
    const size_t from = at + std::strlen(column);
    const std::string value = plain.Out.substr(from, plain.Out.find('\n', from) - from);
    if (value.size() >= 3) {
      EXPECT_EQ(anonymous.find(value), std::string::npos) << value;
    }
  }
  // Bad input: the file and the line, and no recording.
  const std::string bad = dir + "/bad.snmprec";
  std::ofstream(bad) << "1.3.6.1.2.1.1.2.0|4|b\n1.3.6.1.2.1.1.1.0|4|a\n";
  const CliRun refused = RunCli({"record", "--from", bad, "-o", dir + "/out.snmprec"});
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_NE(refused.Err.find(bad + ":2: not sorted"), std::string::npos) << refused.Err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.snmprec"));
  EXPECT_EQ(RunCli({"record", "127.0.0.1"}).Exit, 2);
  EXPECT_EQ(RunCli({"record", "--from", bad, "127.0.0.1", "-o", "-"}).Exit, 2);
  TestAgent::RemoveTree(dir);
}

// simulate: a recording of the test agent, served again, answers net-snmp's
// tools as the agent did; a SET is kept, a changed file is read again, a bad
// one is refused with its line.
TEST(CliSimulate, AnswersAsTheRecordedAgent) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string data = dir + "/data";
  std::filesystem::create_directory(data);
  const std::string file = data + "/steady.snmprec";
  const CliRun recorded = RunCli({"-v", "2c", "-c", kSteady, "record", "127.0.0.1", "-o", file});
  ASSERT_EQ(recorded.Exit, 0) << recorded.Err;
  // A bad recording beside it: refused with its line, nothing served.
  const std::string bad = dir + "/bad.snmprec";
  std::ofstream(bad) << "1.3.6.1.2.1.1.1.0|4|a\n1.3.6.1.2.1.1.1.0|4|b\n";
  const CliRun refused = RunCli({"simulate", "--data", bad, "127.0.0.1:11161"});
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_NE(refused.Err.find(bad + ":2: the object 1.3.6.1.2.1.1.1.0 stands twice"),
            std::string::npos)
      << refused.Err;

  const std::string err = dir + "/err", pid = dir + "/pid";
  ASSERT_EQ(std::system(("'" KELVAST_CLI_PATH "' simulate --data " + data + " 127.0.0.1:11161 2>" +
                         err + " & echo $! >" + pid)
                            .c_str()),
            0);
  auto waitFor = [&](const std::string& needle) {
    for (int i = 0; i < 500 && TestAgent::ReadFile(err).find(needle) == std::string::npos; ++i)
      usleep(10000);
    return TestAgent::ReadFile(err).find(needle) != std::string::npos;
  };
  ASSERT_TRUE(waitFor("simulating 1 recording on udp 127.0.0.1 port 11161"))
      << TestAgent::ReadFile(err);
  // Every line as the agent's, times and counters by their shape.
  for (const std::vector<std::string>& tool :
       {std::vector<std::string>{"snmpwalk", "-v1"}, std::vector<std::string>{"snmpwalk", "-v2c"},
        std::vector<std::string>{"snmpbulkwalk", "-v2c"}}) {
    const std::vector<std::string> agent =
        Lines(NetSnmp(tool[0], {tool[1], "-c", kSteady, "-On", "127.0.0.1", ".1.3.6.1.2.1.1"}));
    const std::vector<std::string> simulated = Lines(
        NetSnmp(tool[0], {tool[1], "-c", kSteady, "-On", "127.0.0.1:11161", ".1.3.6.1.2.1.1"}));
    ASSERT_EQ(agent.size(), simulated.size()) << tool[0] << " " << tool[1];
    for (size_t i = 0; i < agent.size(); ++i)
      EXPECT_EQ(Shape(agent[i]), Shape(simulated[i])) << agent[i] << "\n" << simulated[i];
  }
  EXPECT_EQ(NetSnmp("snmpset", {"-v2c", "-c", kSteady, "-On", "127.0.0.1:11161",
                                ".1.3.6.1.2.1.1.6.0", "s", "rack 9"}),
            ".1.3.6.1.2.1.1.6.0 = STRING: \"rack 9\"\n");
  EXPECT_EQ(NetSnmp("snmpget", {"-v2c", "-c", kSteady, "-On", "127.0.0.1:11161",
                                ".1.3.6.1.2.1.1.6.0", ".1.3.6.1.2.1.1.99.0"}),
            ".1.3.6.1.2.1.1.6.0 = STRING: \"rack 9\"\n"
            ".1.3.6.1.2.1.1.99.0 = No Such Object available on this agent at this OID\n");
  // A changed recording is read again while it runs.
  std::string text = TestAgent::ReadFile(file);
  const size_t at = text.find("1.3.6.1.2.1.1.4.0|4|");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "1.3.6.1.2.1.1.4.0|4|noc@example.net");
  usleep(20000);
  std::ofstream(file) << text;
  ASSERT_TRUE(waitFor("read " + file + " again")) << TestAgent::ReadFile(err);
  EXPECT_EQ(
      NetSnmp("snmpget", {"-v2c", "-c", kSteady, "-On", "127.0.0.1:11161", ".1.3.6.1.2.1.1.4.0"}),
      ".1.3.6.1.2.1.1.4.0 = STRING: \"noc@example.net\"\n");
  // Another community is not answered; Ctrl-C gives the summary.
  EXPECT_EQ(NetSnmp("snmpget", {"-v2c", "-c", "nobody", "-t", "0.3", "-r", "0", "127.0.0.1:11161",
                                ".1.3.6.1.2.1.1.4.0"}),
            "");
  kill(std::stoi(TestAgent::ReadFile(pid)), SIGINT);
  ASSERT_TRUE(waitFor("kelvast-snmp: simulate: ")) << TestAgent::ReadFile(err);
  EXPECT_NE(TestAgent::ReadFile(err).find("(1 SET kept), 1 dropped"), std::string::npos)
      << TestAgent::ReadFile(err);
  TestAgent::RemoveTree(dir);
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// simulate run in the background, its standard error in a file; stopped with
// Ctrl-C (SIGINT) by Stop, which gives what it said.
class Simulation {
 public:
  Simulation(const std::string& dir, const std::vector<std::string>& args)
      : FErr(dir + "/sim-err") {
    std::string cmd = "'" KELVAST_CLI_PATH "' simulate";
    for (const std::string& a : args) cmd += " '" + a + "'";
    const std::string pid = dir + "/sim-pid";
    // What an earlier simulation said must not pass for this one's words.
    std::remove(FErr.c_str());
    if (std::system((cmd + " 2>" + FErr + " & echo $! >" + pid).c_str()) == 0)
      FPid = std::atoi(TestAgent::ReadFile(pid).c_str());
  }
  ~Simulation() { Stop(); }
  // True once standard error holds needle (within 5 s).
  bool WaitFor(const std::string& needle) const {
    for (int i = 0; i < 500 && Err().find(needle) == std::string::npos; ++i) usleep(10000);
    return Err().find(needle) != std::string::npos;
  }
  std::string Err() const { return TestAgent::ReadFile(FErr); }
  // Ends the simulation and waits (up to 5 s) until the process is gone, so
  // that its port is free again (a sanitized build checks for leaks after the
  // summary).
  std::string Stop() {
    if (FPid > 0) {
      // SIGTERM: a shell starts a background command with SIGINT ignored, and
      // the signal may come before the program has its own handler.
      kill(FPid, SIGTERM);
      WaitFor("kelvast-snmp: simulate: ");
      for (int i = 0; i < 500 && Running(FPid); ++i) usleep(10000);
      FPid = 0;
    }
    return Err();
  }

 private:
  // False once the process has ended (gone, or a zombie nobody reaped yet).
  static bool Running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
  }

  std::string FErr;
  int FPid = 0;
};

// net-snmp's version-3 options for a user of the test agent.
std::vector<std::string> V3Args(const std::string& user, const std::string& auth,
                                const std::string& priv) {
  std::vector<std::string> args = {
      "-v3", "-u", user, "-a", auth, "-A", TestAgent::PairAuthPassword};
  if (priv.empty()) return Join(args, {"-l", "authNoPriv"});
  return Join(args, {"-l", "authPriv", "-x", priv, "-X", TestAgent::PairPrivPassword});
}

// simulate in version 3: a recording of the agent made with authPriv, served
// to the users of a users file (every authentication and privacy protocol),
// walks as the agent walks in version 3 and in 2c (the recording goes past
// the subtrees walked, so that the walks end as the agent's do); refusals are
// told as the agent tells them; a context it has not is reported.
TEST(CliSimulate, Version3AnswersAsTheRecordedAgent) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string data = dir + "/data";
  std::filesystem::create_directory(data);
  const std::string file = data + "/" + kSteady + ".snmprec";
  const CliRun recorded = RunCli(
      Join(V3Args("sha256-aes256", "SHA-256", "AES-256"),
           {"record", "127.0.0.1", "1.3.6.1.2.1.1", "1.3.6.1.2.1.2", "1.3.6.1.2.1.4", "-o", file}));
  ASSERT_EQ(recorded.Exit, 0) << recorded.Err;

  const std::string usersFile = dir + "/users";
  {
    std::ofstream out(usersFile);
    for (const TestAgent::Pair& u : TestAgent::Pairs) {
      out << u.name << (u.priv.empty() ? " authNoPriv " : " authPriv ") << u.auth << " "
          << TestAgent::PairAuthPassword;
      if (!u.priv.empty()) out << " " << u.priv << " " << TestAgent::PairPrivPassword;
      out << "\n";
    }
  }
  std::filesystem::permissions(
      usersFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Simulation sim(dir, {"--data", data, "--users", usersFile, "127.0.0.1:11163"});
  ASSERT_TRUE(sim.WaitFor("simulating 1 recording on udp 127.0.0.1 port 11163")) << sim.Err();

  auto compare = [&](const std::string& tool, const std::vector<std::string>& args,
                     const std::string& subtree) {
    SCOPED_TRACE(tool + " " + args[0] + " " + args[2]);
    const std::vector<std::string> agent =
        Lines(NetSnmp(tool, Join(args, {"-On", "127.0.0.1", subtree})));
    const std::vector<std::string> simulated =
        Lines(NetSnmp(tool, Join(args, {"-On", "127.0.0.1:11163", subtree})));
    ASSERT_GE(agent.size(), 5u);
    ASSERT_EQ(agent.size(), simulated.size());
    for (size_t i = 0; i < agent.size(); ++i)
      EXPECT_EQ(Shape(agent[i]), Shape(simulated[i])) << agent[i] << "\n" << simulated[i];
  };
  for (const TestAgent::Pair& u : TestAgent::Pairs)
    compare("snmpwalk", V3Args(u.name, u.auth, u.priv), ".1.3.6.1.2.1.1");
  compare("snmpbulkwalk", V3Args("sha512-aes256", "SHA-512", "AES-256"), ".1.3.6.1.2.1.2");
  compare("snmpbulkwalk", {"-v2c", "-c", kSteady}, ".1.3.6.1.2.1.1");
  compare("snmpwalk", {"-v2c", "-c", kSteady}, ".1.3.6.1.2.1.2");

  // Refusals: net-snmp says of ours what it says of the agent's.
  for (const std::vector<std::string>& wrong : {
           std::vector<std::string>{"-v3", "-u", "sha-aes", "-l", "authNoPriv", "-a", "SHA", "-A",
                                    "not-the-password"},
           std::vector<std::string>{"-v3", "-u", "nobody-here", "-l", "noAuthNoPriv"},
           std::vector<std::string>{"-v3", "-u", "sha-aes", "-l", "noAuthNoPriv"},
       }) {
    const auto args = Join(wrong, {"-r", "0", "-t", "1"});
    const std::string agent =
        NetSnmp("snmpget", Join(args, {"127.0.0.1", TestAgent::SysDescrOid}), true);
    const std::string simulated =
        NetSnmp("snmpget", Join(args, {"127.0.0.1:11163", TestAgent::SysDescrOid}), true);
    EXPECT_FALSE(agent.empty());
    EXPECT_EQ(agent, simulated);
  }
  EXPECT_NE(NetSnmp("snmpget",
                    Join(V3Args("sha-aes", "SHA", "AES"),
                         {"-n", "elsewhere", "-r", "0", "127.0.0.1:11163", TestAgent::SysDescrOid}),
                    true)
                .find("Bad context specified"),
            std::string::npos);
  EXPECT_EQ(
      NetSnmp("snmpget", Join(V3Args("sha-aes", "SHA", "AES"),
                              {"-n", kSteady, "-On", "127.0.0.1:11163", "1.3.6.1.2.1.1.5.0"})),
      NetSnmp("snmpget",
              Join(V3Args("sha-aes", "SHA", "AES"), {"-On", "127.0.0.1", "1.3.6.1.2.1.1.5.0"})));
  const std::string said = sim.Stop();
  EXPECT_NE(said.find("refused by the version-3 security"), std::string::npos) << said;
  EXPECT_NE(said.find("1 unknown contexts"), std::string::npos) << said;
  TestAgent::RemoveTree(dir);
}

// simulate on a /22: 1,024 devices on one socket, every other one with a
// recording of its own (a folder named by its address), the rest sharing one;
// each answers versions 2c and 3 from the address it was asked at, with an
// engine ID of its own that names its address.
TEST(CliSimulate, ManyDevicesOnOneSocket) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string data = dir + "/data";
  std::filesystem::create_directory(data);
  const std::string head = "1.3.6.1.2.1.1.1.0|4|simulated\n1.3.6.1.2.1.1.3.0|67|100\n";
  std::ofstream(data + "/meadow.snmprec") << head << "1.3.6.1.2.1.1.5.0|4|shared\n";
  std::vector<std::string> addresses;
  for (int i = 0; i < 1024; ++i) {
    addresses.push_back("127.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    if (i % 2 != 0) continue;
    std::filesystem::create_directory(data + "/" + addresses.back());
    std::ofstream(data + "/" + addresses.back() + "/meadow.snmprec")
        << head << "1.3.6.1.2.1.1.5.0|4|dev-" << addresses.back() << "\n";
  }
  const std::string users = dir + "/users";
  std::ofstream(users) << "ops authPriv SHA-256 " << TestAgent::PairAuthPassword << " AES-256 "
                       << TestAgent::PairPrivPassword << "\n";
  std::filesystem::permissions(
      users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Simulation sim(dir, {"--data", data, "--users", users, "127.1.0.0/22:11164"});
  ASSERT_TRUE(sim.WaitFor("simulating 1024 devices on 127.1.0.0/22 port 11164")) << sim.Err();

  // Each device's sysName, as scan prints it, in versions 2c and 3.
  const std::vector<std::string> v3 = V3Args("ops", "SHA-256", "AES-256");
  for (const std::vector<std::string>& version :
       {std::vector<std::string>{"-v", "2c", "-c", "meadow"}, v3}) {
    // A long timeout: no request is sent twice, also in a slow sanitized build,
    // so that the counts below are exact.
    const CliRun run = RunCli(Join(version, {"scan", "-p", "11164", "-t", "10", "--rate",
                                             "unlimited", "127.1.0.0/22", "1.3.6.1.2.1.1.5.0"}));
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), addresses.size()) << run.Err;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& a = addresses[i];
      const std::string name = i % 2 == 0 ? "dev-" + a : "shared";
      EXPECT_EQ(lines[i].rfind(a + " [", 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find("= STRING: \"" + name + "\""), std::string::npos) << lines[i];
    }
  }

  // Engine discovery at every address: the Report comes from the address
  // asked and names an engine ID of the IPv4 form with that address.
  TUDPReceiver socket;
  ASSERT_TRUE(socket.Bind("127.0.0.1", "0"));
  TSNMPRec probe;
  probe.Version = SnmpVersion::V3;
  probe.PDUType = PduType::GetRequest;
  probe.FlagReportable = true;
  std::map<std::string, std::string> engines;
  std::string datagram;
  TUDPAddress from;
  TSNMPRec report;
  for (size_t i = 0; i < addresses.size(); ++i) {
    TUDPAddress to;
    ASSERT_TRUE(ResolveUDPAddress(addresses[i], 11164, to));
    probe.ID = static_cast<int32_t>(i + 1);
    ASSERT_TRUE(socket.SendTo(probe.BuildPacket(), to));
    ASSERT_EQ(socket.Receive(datagram, from, 2000), TUDPReceiver::Wait::Datagram) << addresses[i];
    ASSERT_TRUE(report.ParsePacket(datagram));
    EXPECT_EQ(report.PDUType, PduType::Report);
    engines[from.Text()] = report.AuthEngineID;
  }
  ASSERT_EQ(engines.size(), addresses.size());
  for (const std::string& a : addresses) {
    TUDPAddress address;
    ASSERT_TRUE(ResolveUDPAddress(a, 0, address));
    EXPECT_EQ(engines[a], std::string("\x80\x00\x00\x00\x01", 5) + address.Octets()) << a;
  }
  const std::string said = sim.Stop();
  EXPECT_NE(said.find("simulate: 2048 requests answered"), std::string::npos) << said;
  EXPECT_NE(said.find("2048 refused by the version-3 security, 2048 of them told with a Report"),
            std::string::npos)
      << said;
  TestAgent::RemoveTree(dir);
}

// A version-2c GET of sysName.0 with a request-id.
std::string SysNameGet(int32_t id) {
  TSNMPRec rec;
  rec.Version = SnmpVersion::V2c;
  rec.Community = "meadow";
  rec.PDUType = PduType::GetRequest;
  rec.ID = id;
  rec.AddVariable("1.3.6.1.2.1.1.5.0", "", BerTag::Null);
  return rec.BuildPacket();
}

// --delay holds each answer back without holding back the others (a burst of
// 20 is answered in about one delay, not twenty); --drop leaves a share of the
// answers unsent, at random, and 100 leaves them all.
TEST(CliSimulate, DelayAndDrop) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string data = dir + "/meadow.snmprec";
  std::ofstream(data) << "1.3.6.1.2.1.1.5.0|4|slow\n";
  struct Case {
    std::vector<std::string> variation;
    int requests;
    int leastAnswers, mostAnswers;
  } cases[] = {
      {{"--delay", "400"}, 20, 20, 20},
      {{"--drop", "50"}, 200, 40, 160},
      {{"--drop", "100"}, 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variation[0] + " " + c.variation[1]);
    Simulation sim(dir, Join({"--data", data, "127.0.0.1:11165"}, c.variation));
    ASSERT_TRUE(sim.WaitFor("port 11165")) << sim.Err();
    TUDPSocket manager;
    manager.Connect("127.0.0.1", "11165");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= c.requests; ++i) manager.SendString(SysNameGet(i));
    std::set<int32_t> ids;
    TSNMPRec answer;
    for (std::string got; !(got = manager.RecvPacket(1500)).empty();) {
      ASSERT_TRUE(answer.ParsePacket(got));
      EXPECT_EQ(answer.FindValue("1.3.6.1.2.1.1.5.0"), "slow");
      ids.insert(answer.ID);
      if (c.variation[0] == "--delay" && ids.size() == 1) {
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(390));
      }
      if (static_cast<int>(ids.size()) == c.requests) break;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(static_cast<int>(ids.size()), c.leastAnswers);
    EXPECT_LE(static_cast<int>(ids.size()), c.mostAnswers);
    // Twenty delays one after another would take 8 s.
    if (c.variation[0] == "--delay") {
      EXPECT_LT(took, std::chrono::seconds(4));
    }
    const std::string said = sim.Stop();
    if (c.variation[0] == "--drop") {
      EXPECT_NE(said.find(std::to_string(c.requests - static_cast<int>(ids.size())) +
                          " answers dropped on purpose"),
                std::string::npos)
          << said;
    }
  }
  TestAgent::RemoveTree(dir);
}

// A hostile client beside a manager: garbage, oversized datagrams, version-3
// messages under wrong keys and a flood of requests to an unknown community
// while net-snmp's tools walk in versions 2c and 3; their walks come out as
// without the flood, and simulate goes on.
TEST(CliSimulate, HostileClientDoesNotStopTheOthers) {
  const std::string dir = TestAgent::MakeTempDir();
  const std::string data = dir + "/data";
  std::filesystem::create_directory(data);
  {
    std::ofstream out(data + "/meadow.snmprec");
    for (int i = 1; i <= 300; ++i) out << "1.3.6.1.4.1.99999.1." << i << ".0|2|" << i << "\n";
  }
  const std::string users = dir + "/users";
  std::ofstream(users) << "ops authPriv SHA kelvast-auth-pass AES kelvast-priv-pass\n";
  std::filesystem::permissions(
      users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  Simulation sim(dir, {"--data", data, "--users", users, "127.0.0.1:11166"});
  ASSERT_TRUE(sim.WaitFor("port 11166")) << sim.Err();
  const std::vector<std::string> v3 = V3Args("ops", "SHA", "AES");
  auto walks = [&] {
    return NetSnmp("snmpwalk", {"-v2c", "-c", "meadow", "-On", "127.0.0.1:11166", ".1.3.6.1.4.1"}) +
           NetSnmp("snmpbulkwalk", Join(v3, {"-On", "127.0.0.1:11166", ".1.3.6.1.4.1"}));
  };
  const std::string quiet = walks();
  // 300 objects each, and the end of the recording.
  ASSERT_EQ(Lines(quiet).size(), 602u) << quiet;

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> sent{0};
  std::thread flood([&] {
    TUDPSocket hostile;
    hostile.Connect("127.0.0.1", "11166");
    TSNMPRec wrongKey;
    wrongKey.Version = SnmpVersion::V3;
    wrongKey.PDUType = PduType::GetBulkRequest;
    wrongKey.MaxRepetitions = 1000;
    wrongKey.AddVariable("1.3.6.1", "", BerTag::Null);
    wrongKey.UserName = "ops";
    wrongKey.Flags = TV3Flags::AuthPriv;
    wrongKey.AuthMode = TV3Auth::AuthSHA1;
    wrongKey.Password = "not-the-auth-pass";
    wrongKey.PrivPassword = "not-the-priv-pass";
    wrongKey.AuthEngineID = std::string("\x80\x00\x00\x00\x01\x7f\x00\x00\x01", 9);
    wrongKey.FlagReportable = true;
    const std::string messages[] = {
        std::string("\x30\x82\xff\xff\x02\x01", 6),  // a length past the end
        std::string(60000, '\x30'),                  // oversized garbage
        wrongKey.BuildPacket(),
        std::string("\x30\x0b\x02\x01\x01\x04\x03"
                    "bad"
                    "\xa5\x00",
                    11),
    };
    TSNMPRec unknown;
    unknown.Version = SnmpVersion::V2c;
    unknown.Community = "intruder";
    unknown.PDUType = PduType::GetBulkRequest;
    unknown.MaxRepetitions = 500;
    unknown.AddVariable("1.3.6.1", "", BerTag::Null);
    const std::string bulk = unknown.BuildPacket();
    while (!stop) {
      for (const std::string& m : messages) hostile.SendString(m);
      for (int i = 0; i < 20; ++i) hostile.SendString(bulk);
      sent += 24;
      std::this_thread::yield();
    }
  });
  // Walks beside the flood until it has sent a good many.
  int rounds = 0;
  for (; rounds < 50 && (rounds == 0 || sent < 5000); ++rounds) EXPECT_EQ(walks(), quiet);
  stop = true;
  flood.join();
  EXPECT_GE(sent.load(), 5000u) << rounds << " rounds";
  EXPECT_EQ(walks(), quiet);
  const std::string said = sim.Stop();
  EXPECT_NE(said.find("refused by the version-3 security"), std::string::npos) << said;
  EXPECT_NE(said.find("unknown community"), std::string::npos) << said;
  TestAgent::RemoveTree(dir);
}

// The first of snmpsim's agent programs on the PATH (its name changed between
// versions); empty when snmpsim is not installed.
std::string SnmpsimProgram() {
  for (const char* name : {"snmpsimd", "snmpsimd.py", "snmpsim-command-responder"})
    if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0)
      return name;
  return {};
}

// snmpsim and simulate serve the same .snmprec (every tag, hex-marked values,
// and a recording of the agent): net-snmp's walks in versions 1, 2c and 3 print
// the same from both (version 1 passes over the Counter64); sysUpTime.0, which
// runs in ours, by its shape. The recording goes on after the subtree walked:
// at the very end of its objects snmpsim fills a GetBulk's repetitions with
// endOfMibView where ours stops after the first, as snmpd does.
TEST(CliSimulate, WalksAsSnmpsimDoes) {
  const std::string snmpsim = SnmpsimProgram();
  if (snmpsim.empty()) GTEST_SKIP() << "snmpsim is not installed (Debian package snmpsim)";
  const std::string dir = TestAgent::MakeTempDir();
  const std::string data = dir + "/data";
  std::filesystem::create_directory(data);
  const std::string file = data + "/public.snmprec";
  const CliRun recorded = RunCli({"-v", "2c", "-c", kSteady, "record", "127.0.0.1", "1.3.6.1.2.1.1",
                                  "1.3.6.1.2.1.2", "1.3.6.1.2.1.4", "-o", dir + "/agent.snmprec"});
  ASSERT_EQ(recorded.Exit, 0) << recorded.Err;
  std::ofstream(file) << TestAgent::ReadFile(dir + "/agent.snmprec")
                      << "1.3.6.1.4.1.99999.1.0|2|-42\n"
                         "1.3.6.1.4.1.99999.2.0|4|plain text\n"
                         "1.3.6.1.4.1.99999.3.0|4x|00ff10e9\n"
                         "1.3.6.1.4.1.99999.4.0|6|1.3.6.1.4.1.99999.7\n"
                         "1.3.6.1.4.1.99999.5.0|64|192.0.2.1\n"
                         "1.3.6.1.4.1.99999.6.0|65|4294967295\n"
                         "1.3.6.1.4.1.99999.7.0|66|17\n"
                         "1.3.6.1.4.1.99999.8.0|67|123456\n"
                         "1.3.6.1.4.1.99999.9.0|68x|0102\n"
                         "1.3.6.1.4.1.99999.10.0|70|18446744073709551615\n"
                         "1.3.6.1.4.1.99999.11.0|4|\n"
                         "1.3.6.1.4.1.99999.12.0|64x|c0000202\n"
                         "1.3.6.2.1.0|4|after the walks\n";
  const std::string users = dir + "/users";
  std::ofstream(users) << "ops authPriv SHA kelvast-auth-pass AES kelvast-priv-pass\n";
  std::filesystem::permissions(
      users, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // snmpsim as root of the test's namespace must be told to stay so.
  const std::string pid = dir + "/snmpsim-pid";
  ASSERT_EQ(std::system((snmpsim + " --data-dir=" + data + " --cache-dir=" + dir +
                         "/cache --agent-udpv4-endpoint=127.0.0.1:11167 --v3-user=ops "
                         "--v3-auth-key=kelvast-auth-pass --v3-auth-proto=SHA "
                         "--v3-priv-key=kelvast-priv-pass --v3-priv-proto=AES "
                         "--logging-method=null --process-user=root --process-group=root "
                         ">" +
                         dir + "/snmpsim-out 2>&1 & echo $! >" + pid)
                            .c_str()),
            0);
  Simulation sim(dir, {"--data", data, "--users", users, "127.0.0.1:11168"});
  ASSERT_TRUE(sim.WaitFor("port 11168")) << sim.Err();
  bool up = false;
  for (int i = 0; i < 60 && !up; ++i)
    up = !NetSnmp("snmpget", {"-v2c", "-c", "public", "-t", "0.5", "-r", "0", "127.0.0.1:11167",
                              "1.3.6.1.2.1.1.5.0"})
              .empty();
  ASSERT_TRUE(up) << TestAgent::ReadFile(dir + "/snmpsim-out");

  const std::vector<std::string> v3 = Join(V3Args("ops", "SHA", "AES"), {"-n", "public"});
  for (const auto& [tool, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"snmpwalk", {"-v1", "-c", "public"}},
           {"snmpwalk", {"-v2c", "-c", "public"}},
           {"snmpbulkwalk", {"-v2c", "-c", "public"}},
           {"snmpwalk", v3},
           {"snmpbulkwalk", v3}}) {
    SCOPED_TRACE(tool + " " + args[0]);
    const std::vector<std::string> theirs =
        Lines(NetSnmp(tool, Join(args, {"-On", "127.0.0.1:11167", ".1.3.6.1"})));
    const std::vector<std::string> ours =
        Lines(NetSnmp(tool, Join(args, {"-On", "127.0.0.1:11168", ".1.3.6.1"})));
    ASSERT_GE(theirs.size(), 30u);
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < theirs.size(); ++i) {
      if (theirs[i].rfind(".1.3.6.1.2.1.1.3.0 ", 0) == 0)
        EXPECT_EQ(Shape(theirs[i]), Shape(ours[i]));
      else
        EXPECT_EQ(theirs[i], ours[i]);
    }
  }
  kill(std::atoi(TestAgent::ReadFile(pid).c_str()), SIGTERM);
  sim.Stop();
  TestAgent::RemoveTree(dir);
}

TEST(CliWalk, CyclesEndUnderCc) {
  const std::string root = "1.3.6.1.4.1.99999";
  const std::string shown = Shown(root);
  FakeResponder peer(Respond([&](const TSNMPRec& req, TSNMPRec& resp) {
    const std::string asked = req.Variable(0).OidText;
    if (asked == root || asked == root + ".3")
      resp.AddVariable(root + ".5", "1", 2);
    else
      resp.AddVariable(root + ".3", "2", 2);
  }));
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const CliRun r = RunCli({"-t", "2", "-p", peer.Port(), "walk", "127.0.0.1", root, "-Cc"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, shown + ".5 = INTEGER: 1\n" + shown + ".3 = INTEGER: 2\n");
  EXPECT_EQ(r.Err, "kelvast-snmp: the agent returned " + root +
                       ".5 a second time; walk stopped (it would go round for ever)\n");
  EXPECT_EQ(peer.Requests().size(), 3u);
}

// --max-objects ends walks and tables where asked, says so, and exits with 1;
// what came before is printed (a table too, with the rows it has).
TEST(CliWalk, MaxObjectsStopsWalksAndTables) {
  for (const std::string tool : {"walk", "bulkwalk"}) {
    const CliRun r = RunCli({"-v", "2c", tool, "127.0.0.1", "1.3.6.1.2.1.1", "--max-objects", "3"});
    EXPECT_EQ(r.Exit, 1) << tool;
    EXPECT_EQ(Lines(r.Out).size(), 3u) << tool << "\n" << r.Out;
    EXPECT_EQ(r.Err,
              "kelvast-snmp: stopped after 3 objects (--max-objects); the walk is not "
              "complete\n")
        << tool;
    // The same walk in JSON stays one well-formed array.
    const CliRun j =
        RunCli({"-v", "2c", "--json", tool, "127.0.0.1", "1.3.6.1.2.1.1", "--max-objects", "3"});
    EXPECT_EQ(j.Exit, 1) << tool;
    EXPECT_EQ(JsonProblem(j.Out), "") << j.Out;
  }
  // A table without end, as a faulty agent gives it: each row leads to one more.
  const std::string table = "1.3.6.1.4.1.99999.1";
  const std::string entry = table + ".1";
  FakeResponder peer(Respond([&](const TSNMPRec& req, TSNMPRec& resp) {
    const OidArcs asked = OidArcsFromText(req.Variable(0).OidText);
    uint32_t row = asked.size() > 10 ? asked[10] : 0;
    for (int32_t k = 0; k < std::max<int32_t>(req.MaxRepetitions, 1); ++k) {
      ++row;
      resp.AddVariable(entry + ".2." + std::to_string(row), std::to_string(row), 2);
    }
  }));
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const CliRun r = RunCli({"-v", "2c", "-t", "2", "-p", peer.Port(), "-Cf", ",", "table",
                           "127.0.0.1", table, "--max-objects", "25"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(Lines(r.Out).size(), 2u + 1u + 25u) << r.Out;  // title, blank, header, 25 rows
  EXPECT_EQ(r.Err,
            "kelvast-snmp: stopped after 25 objects (--max-objects, default 500000); the table "
            "is not complete\n");
}

// A bulk walk asks for 25 objects a time unless -Cr says otherwise, and asks
// for half as many after each tooBig until the answer fits.
TEST(CliWalk, BulkWalkRepetitionsAndTooBig) {
  const std::string root = "1.3.6.1.4.1.99999";
  const std::string shown = Shown(root);
  FakeResponder peer(Respond([&](const TSNMPRec& req, TSNMPRec& resp) {
    if (req.MaxRepetitions > 6) {
      resp.ErrorStatus = 1;
      resp.AddVariable(req.Variable(0).OidText, "", 5);
    } else if (req.Variable(0).OidText == root) {
      resp.AddVariable(root + ".1", "1", 2);
      resp.AddVariable(root + ".2", "2", 2);
    } else {
      resp.AddVariable("1.3.6.1.4.1.100000", "3", 2);
    }
  }));
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  struct Case {
    std::vector<std::string> extra;
    std::vector<int32_t> asked;  // max-repetitions of each request
  };
  const Case cases[] = {
      {{}, {25, 12, 6, 6}},
      {{"-Cr", "40"}, {40, 20, 10, 5, 5}},
      {{"-Cr4"}, {4, 4}},
      {{"-Cr", "0"}, {1, 1}},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-v", "2c", "-t", "2", "-p", peer.Port(), "bulkwalk"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"127.0.0.1", root});
    const CliRun r = RunCli(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, shown + ".1 = INTEGER: 1\n" + shown + ".2 = INTEGER: 2\n");
    const std::vector<FakeResponder::Request> all = peer.Requests();
    std::vector<int32_t> asked;
    for (size_t i = seen; i < all.size(); ++i) {
      TSNMPRec req;
      ASSERT_TRUE(req.ParsePacket(all[i].Data));
      asked.push_back(req.MaxRepetitions);
    }
    seen = all.size();
    EXPECT_EQ(asked, c.asked) << (c.extra.empty() ? "no -Cr" : c.extra.back());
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

  // The agent ignores a wrong community: the wait runs out, once per try.
  r = RunCli({"-t", "0.3", "-r", "1", "-c", "wrong", "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no answer from 127.0.0.1 port 161 (timeout, 2 tries of 0.3 s)\n");

  // Only datagrams that do not decode: they are dropped, and the wait runs out.
  FakeResponder garbage([](const FakeResponder::Request&) {
    return std::vector<FakeResponder::Answer>{{std::string(1, '\x30')}};
  });
  ASSERT_TRUE(garbage.Ok()) << garbage.Error();
  r = RunCli(
      {"-t", "0.3", "-r", "0", "-p", garbage.Port(), "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no answer from 127.0.0.1 port " + garbage.Port() +
                       " (timeout, 1 try of 0.3 s)\n");
}

// An agent that answers from another of its addresses: the answer is dropped
// unless --any-sender takes it (as net-snmp's tools do).
TEST(CliNoAnswer, AnswerFromAnotherAddressOnlyWithAnySender) {
  const std::string oid = "1.3.6.1.4.1.99999.1.0";
  FakeResponder peer(
      Respond([&](const TSNMPRec&, TSNMPRec& resp) { resp.AddVariable(oid, "elsewhere", 4); },
              FakeResponder::From::OtherAddress));
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const std::string line = Shown(oid) + " = STRING: \"elsewhere\"\n";
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"get", "127.0.0.1:" + peer.Port(), oid},
        std::vector<std::string>{"next", "127.0.0.1:" + peer.Port(), "1.3.6.1.4.1.99999"},
        std::vector<std::string>{"-v2c", "bulk", "127.0.0.1:" + peer.Port(), "1.3.6.1.4.1"}}) {
    std::vector<std::string> args = {"-t", "0.3", "-r", "0"};
    args.insert(args.end(), command.begin(), command.end());
    CliRun r = RunCli(args);
    EXPECT_EQ(r.Exit, 1) << Joined(args);
    EXPECT_EQ(r.Out, "") << Joined(args);
    args.insert(args.begin(), "--any-sender");
    r = RunCli(args);
    EXPECT_EQ(r.Exit, 0) << Joined(args) << ": " << r.Err;
    EXPECT_EQ(r.Out, line) << Joined(args);
  }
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
      {"-v", "2c", "-t", "3", "-p", peer.Port(), "get", "127.0.0.1", TestAgent::SysDescrOid});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(Lines(r.Out).size(), 1u);
  EXPECT_EQ(r.Out.rfind(Shown(TestAgent::SysDescrOid) + " = Tag-0x30: 30 82 ", 0), 0u)
      << r.Out.substr(0, 80);
  EXPECT_LE(r.Out.size(), 3 * 60000u);
}

// A silent version-3 agent costs one wait per try: the engine discovery probe
// is all that is sent.
TEST(CliNoAnswer, SilentVersion3AgentAfterOneProbe) {
  FakeResponder silent(
      [](const FakeResponder::Request&) { return std::vector<FakeResponder::Answer>{}; });
  ASSERT_TRUE(silent.Ok()) << silent.Error();
  const CliRun r =
      RunCli({"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "-t", "0.3", "-r", "0", "-p",
              silent.Port(), "get", "127.0.0.1", TestAgent::SysDescrOid},
             {"KELVAST_SNMP_PASSWORD=" + TestAgent::Md5Password});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "kelvast-snmp: no answer to engine discovery from 127.0.0.1 port " +
                       silent.Port() + " (timeout, 1 try of 0.3 s)\n");
  EXPECT_EQ(silent.Requests().size(), 1u);
}

// -r: after each timeout the same request goes again, the same datagram with
// the same request-id, and an answer to any try counts.
TEST(CliRetries, SameRequestAfterEachTimeout) {
  struct Case {
    int Dropped;  // datagrams the peer ignores before it answers
    std::string Retries;
    int Exit;
    size_t Sent;
  };
  const Case cases[] = {{0, "5", 0, 1}, {2, "5", 0, 3}, {5, "5", 0, 6},
                        {6, "5", 1, 6}, {1, "0", 1, 1}, {3, "3", 0, 4}};
  for (const Case& c : cases) {
    std::atomic<int> seen{0};
    FakeResponder peer([&](const FakeResponder::Request& req) {
      if (seen++ < c.Dropped) return std::vector<FakeResponder::Answer>{};
      TSNMPRec request;
      TSNMPRec response;
      if (request.ParsePacket(req.Data)) {
        response.Version = request.Version;
        response.Community = request.Community;
        response.PDUType = PduType::GetResponse;
        response.ID = request.ID;
        response.AddVariable(request.Variable(0).OidText, "up", 4);
      }
      return std::vector<FakeResponder::Answer>{{response.BuildPacket()}};
    });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    for (const std::string version : {"1", "2c"}) {
      seen = 0;
      const size_t before = peer.Requests().size();
      const CliRun r = RunCli({"-v", version, "-t", "0.2", "-r", c.Retries, "-p", peer.Port(),
                               "get", "127.0.0.1", "1.3.6.1.4.1.99999.1"});
      const std::string what = "dropped " + std::to_string(c.Dropped) + ", -r " + c.Retries;
      EXPECT_EQ(r.Exit, c.Exit) << what << ": " << r.Err;
      if (c.Exit == 0) {
        EXPECT_EQ(r.Out, "iso.3.6.1.4.1.99999.1 = STRING: \"up\"\n") << what;
      }
      const std::vector<FakeResponder::Request> sent = peer.Requests();
      ASSERT_EQ(sent.size() - before, c.Sent) << what;
      for (size_t i = before + 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].Data, sent[before].Data) << what << ": try " << i - before + 1;
    }
  }
}

// ---------------------------------------------------------------- usage

// A usage error is one line on standard error, exit status 2, and nothing sent.
TEST(CliUsage, MistakesGiveOneLine) {
  FakeResponder peer(
      [](const FakeResponder::Request&) { return std::vector<FakeResponder::Answer>{}; });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  const std::string to = "127.0.0.1:" + peer.Port();
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"get", to}, "no object identifier given"},
      {{"-v", "5", "get", to, "1.3"}, "unknown version '5' (use 1, 2c or 3)"},
      {{"get", to, "1.3", "-t"}, "option -t needs a value"},
      {{"get", to, "1.3", "-t", "1s"}, "not a timeout in seconds (such as 1 or 0.5): 1s"},
      {{"set", to, "1.3.6.1.2.1.1.6.0", "i", "many"},
       "not an INTEGER (-2147483648 to 2147483647): many"},
      {{"get", "udp6:[::1", "1.3"}, "missing ']' in the target udp6:[::1"},
      {{"-v", "3", "-u", TestAgent::Md5User, "-l", "authNoPriv", "get", to, TestAgent::SysDescrOid},
       "no password given (-A or KELVAST_SNMP_PASSWORD)"},
      {{"-v", "3", "-u", TestAgent::Md5User, "-l", "authPriv", "-A", "a-password", "-X", "short",
        "get", to, TestAgent::SysDescrOid},
       "the privacy passphrase is shorter than 8 characters (-X or KELVAST_SNMP_PRIV_PASSWORD)"},
      // A version-3 user name longer than 32 characters: no receiver takes it.
      {{"-v", "3", "-u", std::string(33, 'u'), "trap", to, "", "1.3.6.1.6.3.1.1.5.1"},
       "the user name (-u) has 33 characters; version 3 allows at most 32"},
      {{"-v", "3", "-u", std::string(33, 'u'), "inform", to, "", "1.3.6.1.6.3.1.1.5.1"},
       "the user name (-u) has 33 characters; version 3 allows at most 32"},
      // Too large for one datagram (70 KB): refused, not sent.
      {{"-c", std::string(70000, 'c'), "get", to, "1.3"},
       "the request would take 70033 bytes, more than one UDP datagram holds (65507); shorten "
       "the community or the values"},
      {{"-v2c", "set", to, "1.3.6.1.2.1.1.6.0", "s", std::string(70000, 'v')},
       "the request would take 70055 bytes, more than one UDP datagram holds (65507); shorten "
       "the community or the values"},
  };
  for (const Case& c : cases) {
    const CliRun r = RunCli(c.Args);
    EXPECT_EQ(r.Exit, 2) << Joined(c.Args).substr(0, 200);
    EXPECT_EQ(r.Out, "") << Joined(c.Args).substr(0, 200);
    EXPECT_EQ(r.Err, "kelvast-snmp: " + c.Message + " (kelvast-snmp -h for help)\n");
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
  CliRun r = RunCli({"trap", "127.0.0.1", "1.3.6.1.4.1.8072.9999", "", "6", "17", "4242",
                     "1.3.6.1.2.1.1.5.0", "s", "kelvast-host", "1.3.6.1.2.1.2.2.1.1.3", "i", "-3"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_EQ(r.Err, "");
  const std::string line = receiver.WaitForLine("enterprise=.1.3.6.1.4.1.8072.9999 ");
  ASSERT_FALSE(line.empty()) << receiver.Log();
  EXPECT_NE(line.find("agent=127.0.0.1 generic=6 specific=.17 uptime=4242 community=meadow"),
            std::string::npos)
      << line;
  EXPECT_NE(line.find("vars=.1.3.6.1.2.1.1.5.0 = STRING: \"kelvast-host\"|"
                      ".1.3.6.1.2.1.2.2.1.1.3 = INTEGER: -3"),
            std::string::npos)
      << line;

  // A generic trap without bindings, with the agent address given and the
  // default enterprise.
  r = RunCli({"trap", "127.0.0.1", "", "10.1.2.3", "3", "0", ""});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::string second = receiver.WaitForLine("agent=10.1.2.3 ");
  EXPECT_NE(second.find("enterprise=.1.3.6.1.4.1.3.1.1 agent=10.1.2.3 generic=3 specific=0 "),
            std::string::npos)
      << receiver.Log();
}
