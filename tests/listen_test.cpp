// Notifications end to end: kelvast-snmp listen as a subprocess receiving from
// net-snmp's snmptrap and snmpinform; kelvast-snmp trap and inform sending to
// snmptrapd (scripts/agent trap-start), whose log shows what arrived; and a
// hostile sender (garbage, wrong community, wrong digest, a flood) that listen
// must survive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_fixture.h"
#include "json_check.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

using namespace kelvast;

#ifndef KELVAST_CLI_PATH
#error "KELVAST_CLI_PATH must name the kelvast-snmp program"
#endif

// POSIX leaves it to the program to declare environ; Program copies it for its child.
extern char** environ;

namespace {

const std::string kPort = "1162";
const std::string kAddress = "127.0.0.1:" + kPort;
const std::string kColdStart = "1.3.6.1.6.3.1.1.5.1";
// The engine ID snmptrapd knows our v3 traps by (scripts/agent).
const std::string kTrapEngine = "0x80000000056b656c76617374";

// A file that does not exist yet reads as an empty string, so Program can be polled before its
// child has created the output files.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A line break at the end adds no empty line, but a last line without a break does count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// kelvast-snmp as a child process whose standard output and error go to files.
class Program {
 public:
  // Starts the program with its own temporary directory for output. Variables that begin with the
  // 13 characters KELVAST_SNMP_ are left out of the inherited environment, so the settings of
  // whoever runs the tests cannot change a result; env is added after that and may set them on
  // purpose.
  explicit Program(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : FDir(TestAgent::MakeTempDir()) {
    std::vector<std::string> argStrings = {KELVAST_CLI_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "KELVAST_SNMP_", 13) != 0) envStrings.push_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // From here two processes run the same code: the child, which sees 0, redirects its output and
    // becomes kelvast-snmp, while the parent keeps the child's process ID and returns at once,
    // perhaps before the program has started.
    FPid = fork();
    if (FPid == 0) {
      const int out = open((FDir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open((FDir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv, envp;
      // execve wants arrays of char pointers that end in a null pointer. They point into
      // argStrings and envStrings, which must therefore stay unchanged until the call.
      for (std::string& s : argStrings) argv.push_back(s.data());
      argv.push_back(nullptr);
      for (std::string& s : envStrings) envp.push_back(s.data());
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      // Reached when execve failed. Without it the child would return from the constructor and go
      // on running the tests as a second copy; _exit also skips the exit handlers and stream
      // buffers inherited from the parent. Wait then reports 127.
      _exit(127);
    }
  }
  // A child not yet reaped is killed, so that a failed test does not leave a listener holding the
  // port for the next one. SIGKILL also ends a child stopped by SIGSTOP. The directory goes once
  // the child can no longer write there.
  ~Program() {
    if (FPid > 0 && FStatus < 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    TestAgent::RemoveTree(FDir);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::string Out() const { return ReadFile(FDir + "/out"); }
  std::string Err() const { return ReadFile(FDir + "/err"); }

  // Waits up to limitMs for the program to end; its exit status, or -1.
  int Wait(int limitMs = 10000) {
    // Polls every 10 ms without blocking. The child is asked before the clock is looked at, so
    // even a limit of 0 tries once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (FStatus < 0) {
      int status = 0;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        // Reaping happens once and the result is kept, so later calls return it at once. Death by
        // a signal is reported as 128 plus its number, as shells do: SIGKILL (9) gives 137.
        FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // FStatus stays negative here, so the caller may wait again and the destructor still kills
      // the child.
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FStatus;
  }
  void Signal(int sig) {
    // Once the child is reaped its process ID may belong to another process, so nothing is sent
    // any more.
    if (FStatus < 0) kill(FPid, sig);
  }
  // Waits until standard error holds needle.
  bool WaitForErr(const std::string& needle, int limitMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Reads the whole file in each round, so text written before the call is found too.
    while (Err().find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // Waits until standard output has at least n lines.
  bool WaitForLines(size_t n, int limitMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (Lines(Out()).size() < n) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  std::string FDir;
  pid_t FPid = -1;
  // Negative until the child has been reaped, then its exit status. Wait, Signal and the
  // destructor all go by it to know whether FPid is still theirs.
  int FStatus = -1;
};

// listen on 127.0.0.1:1162 with these extra arguments, running once it is bound.
std::unique_ptr<Program> StartListen(std::vector<std::string> args,
                                     const std::vector<std::string>& env = {}) {
  // The subcommand must come first and the address last, so the caller's options end up between
  // them. -On prints OIDs as numbers, which the expected lines rely on.
  args.insert(args.begin(), {"listen", "-On"});
  args.push_back("udp:" + kAddress);
  auto p = std::make_unique<Program>(args, env);
  // UDP does not queue for a port that nobody has bound: a trap sent before this message could be
  // lost and the test would fail by chance.
  EXPECT_TRUE(p->WaitForErr("listening on")) << p->Err();
  return p;
}

// Runs a net-snmp tool (or any shell command); its exit status.
int Shell(const std::string& command) {
  const std::string full = "MIBS= " + command + " >/dev/null 2>&1";
  const int rc = std::system(full.c_str());
  // system returns a wait status, not an exit code, so it is unpacked here; -1 stands for a shell
  // that did not end normally.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Sends raw datagrams to listen.
void SendRaw(const std::vector<std::string>& datagrams) {
  // One socket carries the whole list, so all datagrams of a call come from the same port and, on
  // loopback, queue up in the order given.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(kPort)));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (const std::string& d : datagrams)
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// Builds a coldStart trap. SNMPv2 notifications begin with sysUpTime.0 and snmpTrapOID.0 in this
// order, so listen prints three lines for it: the header and two bindings.
std::string V2cTrap(const std::string& community) {
  TSNMPRec rec;
  rec.Version = SnmpVersion::V2c;
  rec.Community = community;
  rec.PDUType = PduType::V2Trap;
  rec.AddVariable("1.3.6.1.2.1.1.3.0", "1", BerTag::TimeTicks);
  rec.AddVariable("1.3.6.1.6.3.1.1.4.1.0", kColdStart, BerTag::ObjectId);
  return rec.BuildPacket();
}

// These options must agree with the entries for the same users in UsersFile, or the digests will
// not match.
const char* const kMd5 = "-u md5user -l authNoPriv -a MD5 -A kelvast-md5-pass";
const char* const kSha = "-u shauser -l authNoPriv -a SHA -A kelvast-sha-pass";

// The users of the tests, as a users file.
std::string UsersFile(const std::string& dir) {
  // The entries vary in form: a comment line, repeated blanks, a quoted password with a comment
  // behind it, an empty line and a password that contains blanks. The tests that use the file thus
  // cover its syntax too.
  const std::string path = dir + "/users";
  std::ofstream f(path);
  f << "# listen's users\n"
       "md5user authNoPriv MD5 kelvast-md5-pass\n"
       "shauser  authNoPriv  SHA  \"kelvast-sha-pass\"   # quoted\n"
       "\n"
       "plainuser noAuthNoPriv\n"
       "privuser authPriv SHA kelvast-sha-pass AES kelvast-priv-pass\n"
       "desuser authPriv MD5 kelvast-md5-pass DES \"kelvast priv pass\"\n";
  // Closing writes the buffered text out, so that the file is complete before a child process
  // opens it.
  f.close();
  chmod(path.c_str(), 0600);
  return path;
}

class ListenTest : public ::testing::Test {
 protected:
  void SetUp() override { FDir = TestAgent::MakeTempDir(); }
  void TearDown() override { TestAgent::RemoveTree(FDir); }
  std::string FDir;
};

}  // namespace

// ---------------------------------------------------------------- net-snmp to listen

TEST_F(ListenTest, PrintsWhatNetSnmpSendsInEveryVersion) {
  // Two -c options: the messages below use both communities, so a listener that kept just one of
  // them would miss some.
  auto listen = StartListen({"-c", "meadow", "-c", "pasture", "--users", UsersFile(FDir)});
  const std::string to = " 127.0.0.1:" + kPort + " ";
  struct Sent {
    std::string Command;
    std::string Header;  // what the header line must hold
  };
  // Each expected header starts with a blank because the time and the sender come before it, and
  // those differ from run to run. The version-1 command gives enterprise, agent address, generic
  // 6, specific 17 and uptime 4242, which are looked for again further down.
  const std::vector<Sent> sent = {
      {"snmptrap -v1 -c meadow" + to + "1.3.6.1.4.1.8072.9 10.0.0.1 6 17 4242 " +
           "1.3.6.1.2.1.1.5.0 s v1-host",
       " v1 trap community=meadow enterprise="},
      {"snmptrap -v2c -c pasture" + to + "'' " + kColdStart + " 1.3.6.1.2.1.1.5.0 s v2c-host",
       " v2c trap community=pasture trap="},
      {"snmpinform -v2c -c meadow" + to + "'' " + kColdStart + " 1.3.6.1.2.1.1.5.0 s inform-host",
       " v2c inform community=meadow trap="},
      {"snmptrap -v3 " + std::string(kMd5) + to + "'' " + kColdStart,
       " v3 trap user=md5user level=authNoPriv engine="},
      {"snmptrap -v3 -e 0x8000000001020304 " + std::string(kSha) + to + "'' " + kColdStart,
       " v3 trap user=shauser level=authNoPriv engine=8000000001020304"},
      {"snmptrap -v3 -u plainuser -l noAuthNoPriv" + to + "'' " + kColdStart,
       " v3 trap user=plainuser level=noAuthNoPriv"},
      {"snmpinform -v3 " + std::string(kMd5) + to + "'' " + kColdStart +
           " 1.3.6.1.2.1.1.5.0 s v3-inform",
       " v3 inform user=md5user level=authNoPriv"},
      {"snmpinform -v3 " + std::string(kSha) + to + "'' " + kColdStart,
       " v3 inform user=shauser level=authNoPriv"},
      {"snmptrap -v3 -u privuser -l authPriv -a SHA -A kelvast-sha-pass -x AES -X "
       "kelvast-priv-pass" +
           to + "'' " + kColdStart + " 1.3.6.1.2.1.1.5.0 s aes-trap",
       " v3 trap user=privuser level=authPriv"},
      {"snmpinform -v3 -u desuser -l authPriv -a MD5 -A kelvast-md5-pass -x DES -X "
       "'kelvast priv pass'" +
           to + "'' " + kColdStart + " 1.3.6.1.2.1.1.5.0 s des-inform",
       " v3 inform user=desuser level=authPriv"},
  };
  for (const Sent& s : sent) {
    // An inform's sender waits for the Response: exit status 0 means it came.
    EXPECT_EQ(Shell(s.Command), 0) << s.Command;
  }
  // A lower bound, as one notification prints several lines. The last message sent is an inform
  // whose sender got its Response, so listen had by then read it and what was queued before it.
  ASSERT_TRUE(listen->WaitForLines(sent.size())) << listen->Out() << listen->Err();
  listen->Signal(SIGTERM);
  EXPECT_EQ(listen->Wait(), 0);

  const std::string out = listen->Out();
  for (const Sent& s : sent)
    EXPECT_NE(out.find(s.Header), std::string::npos) << s.Header << "\n" << out;
  // Bindings under each header, one per line, through the common formatter.
  EXPECT_NE(out.find("  .1.3.6.1.2.1.1.5.0 = STRING: \"v1-host\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"aes-trap\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"des-inform\""), std::string::npos) << out;
  EXPECT_NE(out.find("agent=10.0.0.1 generic=6 specific=17 uptime=4242"), std::string::npos) << out;
  EXPECT_NE(out.find("\"inform-host\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"v3-inform\""), std::string::npos) << out;
  // Nine of the ten messages carry snmpTrapOID.0 as a binding. The version-1 trap has none: its
  // kind is told by the enterprise, generic and specific fields.
  EXPECT_EQ(CountOf(out, "1.3.6.1.6.3.1.1.4.1.0 = OID: "), sent.size() - 1) << out;
  const std::string err = listen->Err();
  // Ten commands, of which four are informs: one in version 2c and three in version 3 (MD5, SHA
  // and DES).
  EXPECT_NE(err.find("listen: 10 notifications (4 informs), 0 dropped"), std::string::npos) << err;
}

TEST_F(ListenTest, JsonLinesOneObjectPerNotification) {
  // With --count 2 the program ends by itself after the second notification, so Wait needs no
  // signal and the output is complete when it is read.
  auto listen = StartListen({"--json", "--count", "2"});
  EXPECT_EQ(Shell("snmptrap -v2c -c meadow " + kAddress + " 77 " + kColdStart +
                  " 1.3.6.1.2.1.1.5.0 s \"json \\\"host\\\"\""),
            0);
  // Generic 2, specific 0 and uptime 55 come back as bare numbers in the second object, and the
  // agent address differs from the sender's own.
  EXPECT_EQ(Shell("snmptrap -v1 -c meadow " + kAddress + " 1.3.6.1.4.1.8072.9 10.0.0.2 2 0 55"), 0);
  EXPECT_EQ(listen->Wait(), 0) << listen->Err();
  const std::vector<std::string> lines = Lines(listen->Out());
  ASSERT_EQ(lines.size(), 2u) << listen->Out();
  EXPECT_EQ(lines[0].front(), '{');
  EXPECT_EQ(lines[0].back(), '}');
  EXPECT_NE(lines[0].find("\"from\": \"127.0.0.1\", \"port\": "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"version\": \"2c\", \"type\": \"trap\", \"community\": \"meadow\", "
                          "\"trapOID\": \"1.3.6.1.6.3.1.1.5.1\""),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("json \\\"host\\\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"version\": \"1\", \"type\": \"trap\", \"community\": \"meadow\", "
                          "\"enterprise\": \"1.3.6.1.4.1.8072.9\", \"agentAddr\": \"10.0.0.2\", "
                          "\"generic\": 2, \"specific\": 0, \"uptime\": 55"),
            std::string::npos)
      << lines[1];
  // pysnmp-free check that each line is one JSON value: python's json module.
  std::ofstream(FDir + "/lines") << listen->Out();
  // Python exits with a non-zero status at the first line that json.loads refuses. An empty line
  // would be refused as well, so this also rules out blank lines between objects.
  EXPECT_EQ(Shell("/usr/bin/python3 -c 'import json,sys\n"
                  "for l in open(sys.argv[1]): json.loads(l)' " +
                  FDir + "/lines"),
            0);
}

TEST_F(ListenTest, UserFromTheOptionsAndPasswordFromTheEnvironment) {
  // The password reaches listen through the environment alone. --count 1 shows too that a dropped
  // message does not count: otherwise listen would end at the first trap and miss the good one.
  auto listen = StartListen({"-u", "md5user", "-l", "authNoPriv", "-a", "MD5", "--count", "1"},
                            {"KELVAST_SNMP_PASSWORD=kelvast-md5-pass"});
  // A wrong password first: dropped; then the right one.
  EXPECT_EQ(Shell("snmptrap -v3 -u md5user -l authNoPriv -a MD5 -A not-the-password " + kAddress +
                  " '' " + kColdStart),
            0);
  // The sender's exit status says nothing about acceptance, since a trap gets no answer: snmptrap
  // also returned 0 with the wrong password. What listen prints decides.
  EXPECT_EQ(Shell("snmptrap -v3 " + std::string(kMd5) + " " + kAddress + " '' " + kColdStart), 0);
  EXPECT_EQ(listen->Wait(), 0) << listen->Err();
  // One notification makes three lines: the header, sysUpTime.0 and snmpTrapOID.0. More would mean
  // that the trap with the wrong password was printed as well.
  EXPECT_EQ(Lines(listen->Out()).size(), 3u) << listen->Out();
  EXPECT_NE(listen->Err().find("wrong digest (user \"md5user\", authNoPriv)"), std::string::npos)
      << listen->Err();
  EXPECT_NE(listen->Err().find("listen: 1 notification, 1 dropped (1 wrong digest)"),
            std::string::npos)
      << listen->Err();
}

// ---------------------------------------------------------------- a hostile sender

TEST_F(ListenTest, SurvivesGarbageWrongCommunitiesWrongDigestsAndAFlood) {
  // No -c is given, yet the test counts on meadow being accepted and on public and nope being
  // refused.
  auto listen = StartListen({"--users", UsersFile(FDir)});
  // The six kinds are an empty datagram, plain text, a SEQUENCE tag with no length, a SEQUENCE
  // that claims 0xFFFFFFFF octets in a datagram of six, 2000 octets of FF, and a well-formed trap
  // with the wrong community. The explicit sizes say how many octets each string holds.
  std::vector<std::string> bad = {"",
                                  "garbage",
                                  std::string(1, '\x30'),
                                  std::string("\x30\x84\xff\xff\xff\xff", 6),
                                  std::string(2000, '\xff'),
                                  V2cTrap("public")};
  SendRaw(bad);
  EXPECT_EQ(Shell("snmptrap -v3 -u md5user -l authNoPriv -a MD5 -A wrong-password " + kAddress +
                  " '' " + kColdStart),
            0);
  // A flood: 3000 undecodable datagrams and 3000 with a wrong community.
  std::vector<std::string> flood;
  // The two kinds alternate, so both reasons for dropping come up all through the flood: 6000
  // datagrams in all.
  for (int i = 0; i < 3000; ++i) {
    flood.push_back("flood " + std::to_string(i));
    flood.push_back(V2cTrap("nope"));
  }
  SendRaw(flood);
  // Still there, and still printing what is good.
  SendRaw({V2cTrap("meadow")});
  // The three lines are those of the good trap. As it was sent last, they also show that listen
  // got through the flood before it.
  ASSERT_TRUE(listen->WaitForLines(3)) << listen->Err();
  listen->Signal(SIGINT);
  EXPECT_EQ(listen->Wait(), 0);

  const std::string err = listen->Err();
  const std::vector<std::string> errLines = Lines(err);
  // One line per dropped datagram, at most five a second, and the rest counted.
  EXPECT_LT(errLines.size(), 40u) << err;
  EXPECT_NE(err.find("undecodable"), std::string::npos) << err;
  EXPECT_NE(err.find("more dropped datagrams not shown"), std::string::npos) << err;
  // The summary counts every datagram. Kernel buffers may drop some of a flood,
  // but none of the few sent before it.
  const std::string summary = errLines.back();
  // The summary is the last line on standard error, which is why the test waits for the program to
  // end before it reads the file.
  EXPECT_NE(summary.find("listen: 1 notification, "), std::string::npos) << summary;
  EXPECT_NE(summary.find(" wrong digest"), std::string::npos) << summary;
  EXPECT_NE(summary.find(" unknown community"), std::string::npos) << summary;
  // 6 bad datagrams, 1 trap with the wrong password and 2 x 3000 of the flood make 6007.
  EXPECT_NE(summary.find("6007 dropped"), std::string::npos) << summary;
}

// A trap chooses its values: a string with a line break cannot print a
// header line of its own (strings are quoted, breaks escaped), the lines that
// continue a long Hex-STRING stay indented under their header, a malformed
// value is said to be one, and --json stays JSON (a NaN float included).
TEST_F(ListenTest, ValuesCannotForgeLinesAndMalformedOnesAreSaid) {
  // The quote would close the printed string, the line break would start a new line, and the rest
  // has the shape of a header. The carriage return and the tab test the other escapes.
  const std::string forged =
      "x\"\n2026-12-17T00:00:00.000+00:00 10.9.9.9:162 v2c trap "
      "community=forged trap=iso.3\r\tend";
  // Twenty octets from 80 to 93, which are not printable text, so they come out as a Hex-STRING.
  // At 16 octets to a line this takes a second line with the last four.
  std::string binary;
  for (int i = 0; i < 20; ++i) binary += static_cast<char>(0x80 + i);
  TSNMPRec rec;
  rec.Version = SnmpVersion::V2c;
  rec.Community = "meadow";
  rec.PDUType = PduType::V2Trap;
  rec.AddVariable("1.3.6.1.2.1.1.3.0", "1", BerTag::TimeTicks);
  rec.AddVariable("1.3.6.1.6.3.1.1.4.1.0", kColdStart, BerTag::ObjectId);
  rec.AddVariable("1.3.6.1.2.1.1.5.0", forged, BerTag::OctetString);
  rec.AddVariable("1.3.6.1.2.1.1.6.0", binary, BerTag::OctetString);
  rec.AddVariable("1.3.6.1.2.1.1.7.0", "PLACE", BerTag::OctetString);
  // The Opaque value wraps a float: 9F 78 is its tag, 04 its length, and 7F C0 00 00 is a NaN. The
  // size 7 must be given because a C string would end at the first zero octet.
  rec.AddVariable("1.3.6.1.2.1.1.8.0", std::string("\x9F\x78\x04\x7F\xC0\x00\x00", 7),
                  BerTag::Opaque);
  std::string trap = rec.BuildPacket();
  // The placeholder becomes a five-octet INTEGER of 2^32 (same length, so every
  // length around it holds).
  const size_t at = trap.find(std::string("\x04\x05PLACE", 7));
  // 04 is the OCTET STRING tag and 05 the length of PLACE. If the builder encoded the value
  // otherwise, the test stops here rather than patch a wrong spot.
  ASSERT_NE(at, std::string::npos);
  trap.replace(at, 7, std::string("\x02\x05\x01\x00\x00\x00\x00", 7));
  // A version-1 trap whose generic-trap is 2^31: refused as malformed.
  TSNMPRec v1;
  v1.Version = SnmpVersion::V1;
  v1.Community = "meadow";
  v1.PDUType = PduType::Trap;
  v1.OldTrapEnterprise = "1.3.6.1.4.1.8072.9";
  v1.OldTrapHost = "10.0.0.1";
  // A pattern that is easy to find in the message. Its top bit is clear, so the INTEGER takes
  // exactly four octets, without a leading zero.
  v1.OldTrapGen = 0x7A7A7A7A;
  std::string badV1 = v1.BuildPacket();
  const size_t gen = badV1.find("\x02\x04\x7A\x7A\x7A\x7A");
  ASSERT_NE(gen, std::string::npos);
  // 2^31 needs a leading zero octet to stay positive, so the value grows from four octets to five
  // and the whole field from six to seven.
  badV1.replace(gen, 6, std::string("\x02\x05\x00\x80\x00\x00\x00", 7));
  // One octet longer: so are the message and the PDU (short lengths here).
  const size_t pduAt = 2 + 3 + 2 + v1.Community.size();
  // Lengths below 128 take a single octet. With fewer than 128 octets in all, the content is at
  // most 125 long, so adding one to each length octet below stays within the short form.
  ASSERT_LT(badV1.size(), 128u);
  // The PDU follows the message header (2 octets), the version (3), the community's header (2) and
  // meadow itself (6), thus at offset 13. A4 is the tag of a version-1 trap.
  ASSERT_EQ(static_cast<uint8_t>(badV1[pduAt]), 0xA4);
  // Raises the message's length octet; the next statement does the same for the PDU. Left as they
  // were, the message would be refused for its lengths and not for its generic-trap.
  ++badV1[1];
  ++badV1[pduAt + 1];

  for (const bool json : {false, true}) {
    std::vector<std::string> args = {"--count", "1"};
    if (json) args.insert(args.begin(), "--json");
    auto listen = StartListen(args);
    // The refused trap goes first: --count 1 ends the program at the good one, and the drop must
    // be counted by then.
    SendRaw({badV1, trap});
    EXPECT_EQ(listen->Wait(), 0) << listen->Err();
    const std::string out = listen->Out();
    EXPECT_NE(listen->Err().find("1 dropped (1 undecodable"), std::string::npos) << listen->Err();
    if (json) {
      // The second argument asks for each line to be a JSON value by itself. The helper also
      // refuses a bare NaN, which Python's parser would otherwise accept.
      EXPECT_EQ(JsonProblem(out, true), "") << out;
      EXPECT_NE(out.find("\"type\": \"INTEGER\", \"value\": null, \"malformed\": true"),
                std::string::npos)
          << out;
      // JSON has no number for NaN, so it is written as a string.
      EXPECT_NE(out.find("\"type\": \"Opaque\", \"value\": \"nan\""), std::string::npos) << out;
      continue;
    }
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 8u) << out;  // a header, six bindings, one continuation
    EXPECT_NE(lines[0].find(" v2c trap community=meadow trap="), std::string::npos) << out;
    // What separates a header from a binding is the two blanks. Had the forged string broken out,
    // one of these lines would begin with 2026.
    for (size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, 2), "  ") << "line " << i << " is no header:\n" << out;
    EXPECT_EQ(lines[3],
              "  .1.3.6.1.2.1.1.5.0 = STRING: \"x\\\"\\n2026-12-17T00:00:00.000+00:00 10.9.9.9:162 "
              "v2c trap community=forged trap=iso.3\\r\\tend\"");
    EXPECT_EQ(
        lines[4],
        "  .1.3.6.1.2.1.1.6.0 = Hex-STRING: 80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F ");
    EXPECT_EQ(lines[5], "  90 91 92 93 ");
    EXPECT_EQ(lines[6], "  .1.3.6.1.2.1.1.7.0 = INTEGER: malformed, 5 octets: 01 00 00 00 00");
    EXPECT_EQ(lines[7], "  .1.3.6.1.2.1.1.8.0 = Opaque: Float: nan");
  }
}

// A users file is refused, with file and line, where it would otherwise be
// taken wrongly in silence, and so is what is no regular file (a FIFO used
// to block before "listening", /dev/zero to grow without end).
TEST_F(ListenTest, UsersFilesThatAreRefused) {
  struct Case {
    std::string Content;
    std::string Error;  // after "PATH"
  };
  const Case cases[] = {
      {"md5user noAuthNoPriv\nshauser noAuthNoPriv\nmd5user authNoPriv MD5 kelvast-md5-pass\n",
       ":3: user \"md5user\" is already defined on line 1"},
      {"\xEF\xBB\xBFmd5user noAuthNoPriv\n",
       ":1: the file starts with a byte-order mark; save it as plain text without one"},
      {"# none\n\"\" noAuthNoPriv\n", ":2: a user name has 1 to 32 characters"},
      {std::string(100000, 'u') + " noAuthNoPriv\n",
       ":1: a user name has 1 to 32 characters (this one has 100000)"},
      {std::string(33, 'u') + " noAuthNoPriv\n",
       ":1: a user name has 1 to 32 characters (this one has 33)"},
      {"plainuser noAuthNoPriv\n", ":1: user \"plainuser\" is already given with -u"},
  };
  for (const Case& c : cases) {
    const std::string path = FDir + "/users";
    // The stream is a temporary that closes at the end of the statement, so the content is on disk
    // before the program starts.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Content;
    chmod(path.c_str(), 0600);
    // Started directly and not through StartListen, which would wait for a listening message that
    // must not come.
    Program listen({"listen", "-u", "plainuser", "--users", path, "udp:" + kAddress});
    EXPECT_EQ(listen.Wait(), 2) << c.Error;
    // Standard error is compared as a whole, so a second message or a warning would fail the test
    // too. In the case of 100000 characters this also shows that the name itself is not printed.
    EXPECT_EQ(listen.Err(), "kelvast-snmp: " + path + c.Error + "\n");
  }
  // A 32-character name is good.
  {
    const std::string path = FDir + "/users";
    std::ofstream(path, std::ios::trunc) << std::string(32, 'u') + " noAuthNoPriv\n";
    chmod(path.c_str(), 0600);
    Program listen({"listen", "--users", path, "udp:" + kAddress});
    EXPECT_TRUE(listen.WaitForErr("listening on")) << listen.Err();
  }
  const std::string fifo = FDir + "/fifo";
  // Nobody writes to this FIFO, so a plain open for reading would block. Wait would then return -1
  // after its limit, not the expected 2.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> special[] = {
      {FDir, "it is a directory"},
      {fifo, "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
      {FDir + "/absent", "No such file or directory"},
  };
  for (const auto& [path, why] : special) {
    Program listen({"listen", "--users", path, "udp:" + kAddress});
    EXPECT_EQ(listen.Wait(), 2) << path;
    EXPECT_EQ(listen.Err(), "kelvast-snmp: cannot read the users file " + path + ": " + why + "\n");
  }
}

// A burst far larger than a small receive buffer, sent while listen is
// stopped: what the system dropped is counted, so that the summary accounts
// for every datagram sent.
TEST_F(ListenTest, CountsWhatAFullReceiveBufferDropped) {
  auto listen = StartListen({"--buffer", "4K"});
  // A stopped process keeps its socket bound, so the system goes on queuing datagrams for it until
  // the buffer is full and then discards the rest.
  listen->Signal(SIGSTOP);
  SendRaw(std::vector<std::string>(2000, V2cTrap("nope")));
  listen->Signal(SIGCONT);
  // The good trap comes once listen has read what the buffer kept: into a
  // full buffer it would be lost too (a slow build reads slowly).
  ASSERT_TRUE(listen->WaitForErr("unknown community")) << listen->Err();
  // Waits until standard error has stayed the same for 300 ms, taken as a sign that listen has
  // emptied its queue. before starts out empty while the file already has text, so the loop runs
  // at least once.
  for (std::string before; before != listen->Err();) {
    before = listen->Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  SendRaw({V2cTrap("meadow")});
  ASSERT_TRUE(listen->WaitForLines(1)) << listen->Err();
  listen->Signal(SIGINT);
  ASSERT_EQ(listen->Wait(), 0) << listen->Err();
  const std::string summary = Lines(listen->Err()).back();
  // The two groups capture the datagrams that listen read and dropped, and those the system
  // discarded before listen could read them.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(summary, m,
                        std::regex(R"(listen: 1 notification, (\d+) dropped .*, (\d+) )"
                                   R"(lost in a full receive buffer \(--buffer raises it\))")))
      << summary;
  const long dropped = std::stol(m[1]), lost = std::stol(m[2]);
  // Shows that the buffer really did overflow; without this, a run in which nothing was lost could
  // pass the sum below.
  EXPECT_GT(lost, 1000) << summary;
  // Each of the 2000 datagrams must fall in one of the two groups: if 12 were read and refused,
  // 1988 must be reported as lost. The good trap is counted as the notification instead.
  EXPECT_EQ(dropped + lost, 2000) << summary;
}

TEST_F(ListenTest, PrivilegedPortWithoutRootSuggestsAnotherPort) {
  // As user nobody, port 162 is out of reach.
  const std::string cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                          std::string(KELVAST_CLI_PATH) + " listen 2>" + FDir + "/err";
  // setpriv can change to user 65534 just when the test itself has the privilege to do so. The
  // shell opens the error file before setpriv runs, so the unprivileged program can write to it
  // inside the test's own directory.
  const int rc = std::system(cmd.c_str());
  // Status 1 is for a failure at run time, here the bind; a users file that is refused ends with
  // 2.
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  const std::string err = ReadFile(FDir + "/err");
  EXPECT_NE(err.find("cannot listen on udp 0.0.0.0 port 162: Permission denied"), std::string::npos)
      << err;
  EXPECT_NE(err.find("-p"), std::string::npos) << err;
}

TEST_F(ListenTest, ListensOnIpv6) {
  // StartListen would add the IPv4 address, so the program is started directly. The brackets keep
  // the port apart from the colons of the address.
  Program listen({"listen", "--count", "1", "udp6:[::1]:" + kPort});
  ASSERT_TRUE(listen.WaitForErr("listening on")) << listen.Err();
  EXPECT_EQ(Shell("snmptrap -v2c -c meadow udp6:[::1]:" + kPort + " '' " + kColdStart), 0);
  EXPECT_EQ(listen.Wait(), 0) << listen.Err();
  EXPECT_NE(listen.Out().find(" [::1]:"), std::string::npos) << listen.Out();
}

// ---------------------------------------------------------------- trap and inform to snmptrapd

TEST(NotifyToSnmptrapd, TrapsAndInformsInVersions2cAnd3) {
  TrapReceiver receiver;
  ASSERT_TRUE(receiver.Start());
  // The users of scripts/agent's snmptrapd.
  const std::string md5 = "-u md5user -l authNoPriv -a MD5 -A kelvast-md5-pass ";
  const std::string sha = "-u shauser -l authNoPriv -a SHA -A kelvast-sha-pass ";
  const std::string aes =
      "-u privuser -l authPriv -a SHA -A kelvast-sha-pass -x AES -X kelvast-priv-pass ";
  const std::string des =
      "-u desuser -l authPriv -a MD5 -A kelvast-md5-pass -x DES -X kelvast-priv-pass ";
  // In version 3 the sender of a trap is the authoritative engine, so snmptrapd must already know
  // the user under the engine ID that the trap carries. For an inform the receiver is
  // authoritative, so those commands leave -e out.
  const std::string engine = "-e " + kTrapEngine + " ";
  const std::string name = " 1.3.6.1.2.1.1.5.0 s ";
  struct Case {
    std::string Command;  // words split at blanks, '' for an empty one
    std::string Needle;   // in snmptrapd's log line
  };
  // Some needles fit more than one command: the md5user text is in the log after the trap and
  // again after the inform. The count of trap OIDs after the loop tells them apart, so each
  // command needs an OID of its own.
  const std::vector<Case> cases = {
      {"trap -v 2c -c meadow 127.0.0.1 4242 1.3.6.1.4.1.8072.9.1" + name + "v2c-trap",
       "community=meadow vars=.1.3.6.1.2.1.1.3.0 = Timeticks: (4242) 0:00:42.42|"
       ".1.3.6.1.6.3.1.1.4.1.0 = OID: .1.3.6.1.4.1.8072.9.1|.1.3.6.1.2.1.1.5.0 = STRING: "
       "\"v2c-trap\""},
      {"inform -v 2c -c meadow 127.0.0.1 '' 1.3.6.1.4.1.8072.9.2" + name + "v2c-inform",
       "\"v2c-inform\""},
      {"trap -v 3 " + md5 + engine + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.3" + name + "v3-trap",
       "community=md5user vars="},
      {"trap -v 3 " + sha + engine + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.4",
       "community=shauser vars="},
      {"trap -v 3 -u plainuser " + engine + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.5",
       "community=plainuser vars="},
      // An inform discovers snmptrapd's engine first.
      {"inform -v 3 " + md5 + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.6" + name + "v3-inform",
       "community=md5user vars="},
      // With privacy: snmptrapd logs only what it could decrypt.
      {"trap -v 3 " + aes + engine + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.7" + name + "aes-trap",
       "\"aes-trap\""},
      {"trap -v 3 " + des + engine + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.8" + name + "des-trap",
       "\"des-trap\""},
      {"inform -v 3 " + aes + "127.0.0.1 '' 1.3.6.1.4.1.8072.9.9" + name + "aes-inform",
       "\"aes-inform\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::istringstream words(c.Command);
    // Words cannot be empty when read this way, so '' is turned into an empty argument here.
    // Quotes are not understood otherwise: no value in the table may contain a blank.
    for (std::string w; words >> w;) args.push_back(w == "''" ? "" : w);
    Program p(args);
    EXPECT_EQ(p.Wait(), 0) << c.Command << ": " << p.Err();
    // A sent notification prints nothing on standard output, not even for an inform that was
    // answered.
    EXPECT_EQ(p.Out(), "");
    const std::string line = receiver.WaitForLine(c.Needle);
    EXPECT_FALSE(line.empty()) << c.Needle << "\n" << receiver.Log();
  }
  const std::string log = receiver.Log();
  // Each OID must be logged exactly once, so a message sent twice fails as well as a lost one. The
  // character after the OID is part of the search: a bar when another binding follows, a line
  // break when it is the last, as in the traps of shauser and plainuser.
  for (const char* trapOid :
       {"1.3.6.1.4.1.8072.9.1", "1.3.6.1.4.1.8072.9.2", "1.3.6.1.4.1.8072.9.3",
        "1.3.6.1.4.1.8072.9.4", "1.3.6.1.4.1.8072.9.5", "1.3.6.1.4.1.8072.9.6",
        "1.3.6.1.4.1.8072.9.7", "1.3.6.1.4.1.8072.9.8", "1.3.6.1.4.1.8072.9.9"})
    EXPECT_EQ(CountOf(log, std::string("OID: .") + trapOid + "|") +
                  CountOf(log, std::string("OID: .") + trapOid + "\n"),
              1u)
        << trapOid << "\n"
        << log;
}

TEST(NotifyToSnmptrapd, InformWithoutReceiverTimesOutAndWrongPasswordIsReported) {
  // The short timeout and single retry keep the wait brief. The empty argument takes the place of
  // the uptime.
  Program silent({"inform", "-v", "2c", "-t", "0.2", "-r", "1", "127.0.0.1:1199", "", kColdStart});
  EXPECT_EQ(silent.Wait(), 1) << silent.Err();

  TrapReceiver receiver;
  ASSERT_TRUE(receiver.Start());
  // Unlike a trap, an inform is answered: snmptrapd returns a Report about the digest, and its
  // name must reach the user. With no retries the program does not repeat the request.
  Program wrong({"inform", "-v", "3", "-u", "md5user", "-l", "authNoPriv", "-a", "MD5", "-A",
                 "not-the-password", "-t", "1", "-r", "0", "127.0.0.1", "", kColdStart});
  EXPECT_NE(wrong.Wait(), 0);
  EXPECT_NE(wrong.Err().find("usmStatsWrongDigests"), std::string::npos) << wrong.Err();
}
