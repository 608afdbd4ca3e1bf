// Names on kelvast-snmp's command line, run as its users run it: the built
// program against the private snmpd, with net-snmp's tools given the same MIB
// files as the reference for what the lines look like.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "json_check.h"

extern char** environ;

// Users, a group, a view and an access entry with names that string indexes
// must quote: dots, a blank, a quote, engine IDs with octets that are not text.
static ::testing::Environment* const agentEnv =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment({}, R"(
createUser "a.b"
createUser "sp ace"
createUser "t\"q"
createUser -e 0x80004fb8057079736e6d70 "nanp"
createUser -e 0x41424344 "y"
group "odd.name" usm "a.b"
view "v.w" included .1.3.6.1.2.1.1
access "odd.name" "ctx" usm noauth prefix "v.w" none none
)"));

// The programs run here keep what MIB files gave in a private cache, never in
// the home directory's.
class PrivateCacheHome : public ::testing::Environment {
 public:
  void SetUp() override {
    FDir = TestAgent::MakeTempDir();
    ASSERT_FALSE(FDir.empty());
    setenv("XDG_CACHE_HOME", FDir.c_str(), 1);
    unsetenv("KELVAST_SNMP_NO_MIB_CACHE");
  }
  void TearDown() override { TestAgent::RemoveTree(FDir); }

 private:
  std::string FDir;
};
static ::testing::Environment* const cacheEnv =
    ::testing::AddGlobalTestEnvironment(new PrivateCacheHome);

namespace {

struct ProgramRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program with MIBS as given (unset for kUnset) and MIBDIRS unset,
// its output in files.
const char* const kUnset = nullptr;
ProgramRun RunProgram(const std::vector<std::string>& args, const char* mibs) {
  static const std::string dir = TestAgent::MakeTempDir();
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "MIBS=", 5) != 0 && std::strncmp(*e, "MIBDIRS=", 8) != 0)
      envStrings.push_back(*e);
  if (mibs != nullptr) envStrings.push_back(std::string("MIBS=") + mibs);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  ProgramRun run;
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.Exit = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadFile(outPath);
  run.Err = ReadFile(errPath);
  return run;
}

// kelvast-snmp with MIBS unset, as a user's shell has it.
ProgramRun Cli(std::vector<std::string> args, const char* mibs = kUnset) {
  args.insert(args.begin(), KELVAST_CLI_PATH);
  return RunProgram(args, mibs);
}

const std::string kErlang = KELVAST_ERLANG_MIB_DIR;
const std::string kTestMibs = KELVAST_TEST_MIB_DIR;

std::string MibDirs() {
  return kTestMibs + ":" + kErlang + ":" + kErlang + "/v1";
}

// Values that change between two reads (times, traffic counters) as "#".
std::string Masked(const std::string& text) {
  static const std::regex ticks(R"(\(\d+\) (\d+ days?, )?\d+:\d\d:\d\d\.\d\d)");
  static const std::regex quickTicks(R"(\d+:\d+:\d\d:\d\d\.\d\d)");
  static const std::regex counter(R"((Counter32: |Counter64: )\d+)");
  static const std::regex quickCounter(R"((if(In|Out)\w*\.\d+ )\d+)");
  std::string out = std::regex_replace(text, ticks, "#");
  out = std::regex_replace(out, quickTicks, "#");
  out = std::regex_replace(out, counter, "$1#");
  return std::regex_replace(out, quickCounter, "$1#");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Our walk against net-snmp's, line by line. Where net-snmp has no name for an
// identifier value that the built-in table names (IP-MIB::ip for mib-2.4,
// zeroDotZero for ccitt.0: modules erlang-snmp does not ship), the value may
// differ, but only there: the same name on the left, a number ending
// net-snmp's value, a name ending ours.
void ExpectSameWalk(const std::string& ours, const std::string& theirs) {
  const std::vector<std::string> a = Lines(ours), b = Lines(theirs);
  ASSERT_EQ(a.size(), b.size()) << ours;
  static const std::regex numberEnd(R"(\.\d+$)"), nameEnd(R"([A-Za-z][\w-]*$)");
  int named = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    const size_t cut = b[i].find(" = ") != std::string::npos ? b[i].find(" = ") : b[i].find(' ');
    const bool sameLeft = a[i].compare(0, cut, b[i], 0, cut) == 0;
    EXPECT_TRUE(sameLeft && std::regex_search(b[i], numberEnd) && std::regex_search(a[i], nameEnd))
        << "ours:   " << a[i] << "\ntheirs: " << b[i];
    ++named;
  }
  EXPECT_LE(named, 1);
}

// A command against the test agent, version 2c: the program or command, its
// version and community, the rest of args and then tail.
std::vector<std::string> Agent(std::vector<std::string> args,
                               const std::vector<std::string>& tail = {}) {
  std::vector<std::string> out = {args.front(), "-v", "2c", "-c", "meadow"};
  out.insert(out.end(), args.begin() + 1, args.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(NamesCli, NamesInEveryInputForm) {
  const char* forms[] = {"sysDescr.0", "SNMPv2-MIB::sysDescr.0", ".1.3.6.1.2.1.1.1.0",
                         "1.3.6.1.2.1.1.1.0", ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    const ProgramRun r = Cli(Agent({"get", "127.0.0.1", form}));
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "SNMPv2-MIB::sysDescr.0 = STRING: Kelvast test agent\n");
  }
  // A name walks its subtree.
  const ProgramRun walk = Cli(Agent({"walk", "127.0.0.1", "ifDescr"}));
  EXPECT_EQ(walk.Exit, 0) << walk.Err;
  EXPECT_EQ(walk.Out, "IF-MIB::ifDescr.1 = STRING: lo\n");
  // Unknown names are usage errors that name what was wrong; nothing is sent.
  for (const char* bad : {"sysDescription.0", "NO-SUCH-MIB::sysDescr.0", "sysDescr.\"x"}) {
    SCOPED_TRACE(bad);
    const ProgramRun r = Cli(Agent({"get", "127.0.0.1", bad}));
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find("kelvast-snmp: "), std::string::npos) << r.Err;
  }
}

TEST(NamesCli, OutputLettersActOnNamesEnumerationsHintsAndUnits) {
  struct Case {
    std::vector<std::string> Args;
    const char* Out;
  };
  const std::string mibs = "-M" + MibDirs();
  const Case cases[] = {
      {{"ifAdminStatus.1"}, "IF-MIB::ifAdminStatus.1 = INTEGER: up(1)\n"},
      {{"-Oe", "ifAdminStatus.1"}, "IF-MIB::ifAdminStatus.1 = INTEGER: 1\n"},
      {{"-Os", "ifType.1"}, "ifType.1 = INTEGER: softwareLoopback(24)\n"},
      {{"-On", "ifType.1"}, ".1.3.6.1.2.1.2.2.1.3.1 = INTEGER: softwareLoopback(24)\n"},
      {{"-Of", "sysDescr.0"},
       ".iso.org.dod.internet.mgmt.mib-2.system.sysDescr.0 = STRING: Kelvast test agent\n"},
      {{"-OS", "ifDescr.1"}, "IF-MIB::ifDescr.1 = STRING: lo\n"},
      {{"-Oq", "ifOperStatus.1"}, "IF-MIB::ifOperStatus.1 up\n"},
      {{"-Ov", "ifDescr.1"}, "STRING: lo\n"},
      {{"-Ox", "sysDescr.0"},
       "SNMPv2-MIB::sysDescr.0 = Hex-STRING: 4B 65 6C 76 61 73 74 20 74 65 73 74 20 61 67 65 \n"
       "6E 74 \n"},
      // An enterprise module read with -m: hint d-2 with units, a MAC address,
      // an enumeration, a DisplayString.
      {{"-m", "KELVAST-TEST-MIB", mibs, "kelvastPortTemperature.1"},
       "KELVAST-TEST-MIB::kelvastPortTemperature.1 = INTEGER: 23.45 degrees\n"},
      {{"-m", "KELVAST-TEST-MIB", mibs, "-OU", "kelvastPortTemperature.2"},
       "KELVAST-TEST-MIB::kelvastPortTemperature.2 = INTEGER: -1.50\n"},
      {{"-m", "KELVAST-TEST-MIB", mibs, "-Os", "kelvastPortMac.1"},
       "kelvastPortMac.1 = STRING: 0:1a:2b:3c:4d:5e\n"},
      {{"-m", "+KELVAST-TEST-MIB", mibs, "KELVAST-TEST-MIB::kelvastPortState.10"},
       "KELVAST-TEST-MIB::kelvastPortState.10 = INTEGER: broken(3)\n"},
      {{"-m", "KELVAST-TEST-MIB", mibs, "-Oqv", "1.3.6.1.4.1.99999.1.1.1.2.10"}, "lab \"bench\"\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"get", "-v", "2c", "-c", "meadow", "127.0.0.1"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    SCOPED_TRACE(args.back());
    const ProgramRun r = Cli(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, c.Out);
    EXPECT_EQ(r.Err, "");
  }
  // MIBS= means no modules: numbers and no hints, as net-snmp shows them.
  const ProgramRun none = Cli(Agent({"get", "127.0.0.1", "sysDescr.0", "ifAdminStatus.1"}), "");
  EXPECT_EQ(none.Out,
            "iso.3.6.1.2.1.1.1.0 = STRING: \"Kelvast test agent\"\n"
            "iso.3.6.1.2.1.2.2.1.7.1 = INTEGER: 1\n");
  // --json carries the name beside the number.
  const ProgramRun json = Cli(Agent({"get", "--json", "127.0.0.1", "sysDescr.0"}));
  EXPECT_NE(json.Out.find("\"oid\": \"1.3.6.1.2.1.1.1.0\", \"name\": \"SNMPv2-MIB::sysDescr.0\""),
            std::string::npos)
      << json.Out;
  EXPECT_EQ(JsonProblem(json.Out), "") << json.Out;
}

#if KELVAST_HAVE_LIBSMI
class NamesAgainstNetSnmp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kErlang.empty()) GTEST_SKIP() << "erlang-snmp's MIB files are not installed";
  }
};

// A walk of the system and interfaces subtrees reads as snmpwalk's when both
// tools are given the same MIB files.
TEST_F(NamesAgainstNetSnmp, WalksMatchSnmpwalk) {
  // Where two loaded modules name the same object (SNMPv2-MIB and RFC1213-MIB
  // both have sysDescr), net-snmp takes the one it read last and we the one
  // libsmi lists last; each subtree is read with one of them.
  const std::string system =
      "SNMPv2-MIB:SNMP-FRAMEWORK-MIB:SNMP-MPD-MIB:SNMP-USER-BASED-SM-MIB:"
      "SNMP-VIEW-BASED-ACM-MIB:SNMP-NOTIFICATION-MIB";
  for (const char* root : {"system", "interfaces"}) {
    SCOPED_TRACE(root);
    const std::string modules = std::string(root) == "system" ? system : "RFC1213-MIB";
    for (const char* letters : {"", "-Of", "-Os", "-On", "-Oq", "-Oe"}) {
      SCOPED_TRACE(letters);
      std::vector<std::string> tail = {"-M", MibDirs(), "-m", modules};
      if (*letters != 0) tail.push_back(letters);
      tail.push_back("127.0.0.1");
      tail.push_back(root);
      const ProgramRun net = RunProgram(Agent({"snmpwalk"}, tail), "");
      ASSERT_EQ(net.Exit, 0) << net.Err;
      const ProgramRun r = Cli(Agent({"walk"}, tail), "");
      EXPECT_EQ(r.Exit, 0) << r.Err;
      ExpectSameWalk(Masked(r.Out), Masked(net.Out));
      EXPECT_GT(net.Out.size(), 100u);
    }
  }
}

TEST_F(NamesAgainstNetSnmp, EnterpriseModuleMatchesSnmpwalk) {
  const std::vector<std::string> tail = {"-M",        MibDirs(),          "-m", "KELVAST-TEST-MIB",
                                         "127.0.0.1", "enterprises.99999"};
  const ProgramRun net = RunProgram(Agent({"snmpwalk", "-IR"}, tail), "");
  ASSERT_EQ(net.Exit, 0) << net.Err;
  std::string expected = net.Out;
  // net-snmp leaves out the zero before the point of a hinted number under one
  // ("d-2" on 7 gives ".07"); we write "0.07".
  const std::string odd = "INTEGER: .07 degrees";
  ASSERT_NE(expected.find(odd), std::string::npos) << expected;
  expected.replace(expected.find(odd), odd.size(), "INTEGER: 0.07 degrees");
  const ProgramRun r = Cli(Agent({"walk"}, tail), "");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, expected);
}

TEST_F(NamesAgainstNetSnmp, TableReadsTheAgentsTables) {
  // The interfaces table with the built-in names.
  ProgramRun r = Cli(Agent({"table", "127.0.0.1", "ifTable"}));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  std::vector<std::string> lines;
  std::istringstream in(r.Out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << r.Out;
  EXPECT_EQ(lines[0], "SNMP table: IF-MIB::ifTable");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].rfind(" ifIndex ifDescr           ifType ifMtu", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("       1      lo softwareLoopback 65536", 0), 0u) << lines[3];
  // With -Ci and -Cf: the index first, fields separated, no padding; the
  // enterprise table against snmptable's.
  const std::vector<std::string> tail = {"-M",  MibDirs(), "-m",        "KELVAST-TEST-MIB", "-Ci",
                                         "-Cf", "|",       "127.0.0.1", "kelvastPortTable"};
  const ProgramRun net = RunProgram(Agent({"snmptable", "-IR"}, tail), "");
  ASSERT_EQ(net.Exit, 0) << net.Err;
  std::string expected = net.Out;
  expected.replace(expected.find("|.07 degrees"), 12, "|0.07 degrees");
  r = Cli(Agent({"table"}, tail), "");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, expected);
  // Version 1 reads it with GetNext; --json gives one object per row.
  r = Cli({"table", "-v", "1", "-c", "meadow", "-M", MibDirs(), "-m", "KELVAST-TEST-MIB", "--json",
           "127.0.0.1", "kelvastPortTable"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(
      r.Out,
      "[\n"
      "  {\"index\": \"1\", \"kelvastPortName\": \"uplink\", \"kelvastPortState\": \"busy\", "
      "\"kelvastPortMac\": \"0:1a:2b:3c:4d:5e\", \"kelvastPortTemperature\": \"23.45 degrees\"},\n"
      "  {\"index\": \"2\", \"kelvastPortName\": \"spare port\", \"kelvastPortState\": \"idle\", "
      "\"kelvastPortMac\": \"2:0:0:0:0:1\", \"kelvastPortTemperature\": \"-1.50 degrees\"},\n"
      "  {\"index\": \"10\", \"kelvastPortName\": \"lab \\\"bench\\\"\", \"kelvastPortState\": "
      "\"broken\", \"kelvastPortMac\": \"ff:ff:ff:ff:ff:ff\", \"kelvastPortTemperature\": \"0.07 "
      "degrees\"}\n"
      "]\n");
  EXPECT_EQ(JsonProblem(r.Out), "") << r.Out;
  // Something that is no table.
  r = Cli(Agent({"table", "127.0.0.1", "sysDescr"}));
  EXPECT_EQ(r.Exit, 2);
  EXPECT_NE(r.Err.find("is not a table"), std::string::npos) << r.Err;
}

// String indexes of the agent's USM and VACM tables, read with the built-in
// names and with the modules' files, as snmpwalk writes them; identifiers of
// an enterprise module as snmptranslate writes them; and typed the other way.
TEST_F(NamesAgainstNetSnmp, StringIndexesMatchNetSnmp) {
  const std::string modules = "SNMPv2-MIB:SNMP-USER-BASED-SM-MIB:SNMP-VIEW-BASED-ACM-MIB";
  // The odd names in the agent, and how snmpwalk writes them.
  const std::pair<const char*, std::vector<std::string>> roots[] = {
      {"usmUserStatus",
       {"usmUserStatus.\"..O..pysnmp\".\"nanp\"", "usmUserStatus.\".....kelvasttest\".\"t\"q\"",
        "usmUserStatus.\"ABCD\".\"y\""}},
      {"vacmMIBObjects",
       {"vacmContextName.\"\"", "vacmGroupName.3.\"a.b\"",
        "vacmAccessStatus.\"\"odd.name\"\".\"\"ctx\"\".3.noAuthNoPriv"}}};
  for (const auto& [root, needles] : roots) {
    SCOPED_TRACE(root);
    const ProgramRun net =
        RunProgram(Agent({"snmpwalk"}, {"-M", MibDirs(), "-m", modules, "127.0.0.1", root}), "");
    ASSERT_EQ(net.Exit, 0) << net.Err;
    for (const std::string& needle : needles)
      EXPECT_NE(net.Out.find(needle), std::string::npos) << needle << "\n" << net.Out;
    const ProgramRun files =
        Cli(Agent({"walk"}, {"-M", MibDirs(), "-m", modules, "127.0.0.1", root}), "");
    EXPECT_EQ(files.Exit, 0) << files.Err;
    EXPECT_EQ(files.Out, net.Out);
    const ProgramRun builtIn = Cli(Agent({"walk", "127.0.0.1", root}));
    EXPECT_EQ(builtIn.Exit, 0) << builtIn.Err;
    EXPECT_EQ(builtIn.Out, net.Out);
  }
  // The same instances, got by the names snmpwalk wrote.
  for (const char* name :
       {"vacmContextName.\"\"", "vacmGroupName.3.\"a.b\"",
        "vacmViewTreeFamilyStatus.\"\\\"v.w\\\"\".7.1.3.6.1.2.1.1", "usmUserStatus.\"ABCD\".\"y\"",
        "vacmAccessContextMatch.\"\\\"odd.name\\\"\".\"\\\"ctx\\\"\".3.noAuthNoPriv"}) {
    SCOPED_TRACE(name);
    const ProgramRun net =
        RunProgram(Agent({"snmpget"}, {"-M", MibDirs(), "-m", modules, "127.0.0.1", name}), "");
    const ProgramRun r = Cli(Agent({"get", "127.0.0.1", name}));
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find(" = "), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("No Such"), std::string::npos) << r.Out;
    if (net.Exit == 0) {
      EXPECT_EQ(r.Out, net.Out);
    }
  }
  // Addresses after their type, MAC addresses and strings of a module read
  // from a file, against snmptranslate.
  const std::string base = ".1.3.6.1.4.1.99998.";
  const std::vector<std::string> numeric = {
      base + "1.1.3.1.4.127.0.0.1",
      base + "1.1.3.2.16.254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1",
      base + "1.1.3.3.8.10.0.0.1.0.0.0.5",
      base + "1.1.3.4.20.254.128.0.0.0.0.0.0.0.0.0.0.0.0.0.1.0.0.0.3",
      base + "1.1.3.16.3.97.98.99",
      base + "1.1.3.0.0",
      base + "1.1.3.1.3.1.2.3",
      base + "1.1.3.1.4.127.0.0.1.9",
      base + "1.1.3.7.2.65.66",
      base + "2.1.3.6.0.26.43.60.77.94.2.104.105",
      base + "2.1.3.2.65.66.2.104.105",
  };
  std::vector<std::string> theirs = {"snmptranslate", "-M", MibDirs(), "-m",
                                     "KELVAST-INDEX-TEST-MIB"};
  std::vector<std::string> ours = {"translate", "-M", MibDirs(), "-m", "KELVAST-INDEX-TEST-MIB"};
  theirs.insert(theirs.end(), numeric.begin(), numeric.end());
  ours.insert(ours.end(), numeric.begin(), numeric.end());
  const ProgramRun net = RunProgram(theirs, "");
  ASSERT_EQ(net.Exit, 0) << net.Err;
  EXPECT_NE(net.Out.find("kitAddrValue.ipv4.\"127.0.0.1\"\n"), std::string::npos) << net.Out;
  std::string expected;  // snmptranslate leaves a blank line after each
  for (const std::string& line : Lines(net.Out))
    if (!line.empty()) expected += line + "\n";
  const ProgramRun r = Cli(ours, "");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, expected);
}

// Every readable column of the definition, with "?" where a row has no value:
// the Counter64 column that a version-1 agent cannot send, and the column no
// row fills. With -Ci the index column is as wide as its longest index, six
// places at least, as snmptable lays it out.
TEST_F(NamesAgainstNetSnmp, TableColumnsAndIndexWidthMatchSnmptable) {
  const std::string modules = "SNMPv2-MIB:SNMP-VIEW-BASED-ACM-MIB:KELVAST-TEST-MIB";
  struct Case {
    const char* Version;
    const char* Index;
    const char* Table;
  };
  const Case cases[] = {
      {"1", "", "kelvastPortTable"},    {"1", "-Ci", "kelvastPortTable"},
      {"2c", "", "kelvastPortTable"},   {"2c", "-Ci", "kelvastPortTable"},
      {"2c", "-Ci", "vacmAccessTable"}, {"2c", "-Ci", "vacmSecurityToGroupTable"},
      {"1", "-Ci", "vacmContextTable"}, {"2c", "-Ci", "vacmViewTreeFamilyTable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Version) + " " + c.Index + " " + c.Table);
    const std::vector<std::string> args = {"-v",      c.Version, "-c",    "meadow",    "-M",
                                           MibDirs(), "-m",      modules, "127.0.0.1", c.Table};
    std::vector<std::string> theirs = {"snmptable"}, ours = {"table"};
    if (*c.Index != 0) {
      theirs.push_back(c.Index);
      ours.push_back(c.Index);
    }
    theirs.insert(theirs.end(), args.begin(), args.end());
    ours.insert(ours.end(), args.begin(), args.end());
    const ProgramRun net = RunProgram(theirs, "");
    ASSERT_EQ(net.Exit, 0) << net.Err;
    std::string expected = net.Out;
    // net-snmp leaves out the zero before the point of a hinted number (".07").
    const size_t odd = expected.find(" .07 degrees");
    if (odd != std::string::npos) expected.replace(odd, 12, "0.07 degrees");
    const ProgramRun r = Cli(ours, "");
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, expected);
  }
}

TEST_F(NamesAgainstNetSnmp, TranslateBothWays) {
  // The same answers as snmptranslate for names of a loaded module.
  const std::vector<std::string> names = {"sysDescr.0", "snmpEngineBoots.0", "usmUserStatus",
                                          "vacmGroupName", "ifDescr.7"};
  const std::string modules =
      "SNMPv2-MIB:SNMP-USER-BASED-SM-MIB:SNMP-VIEW-BASED-ACM-MIB:RFC1213-MIB";
  std::vector<std::string> ours = {"translate", "-M", MibDirs(), "-m", modules, "-On"};
  ours.insert(ours.end(), names.begin(), names.end());
  std::vector<std::string> theirs = {"snmptranslate", "-M", MibDirs(), "-m", modules, "-IR", "-On"};
  theirs.insert(theirs.end(), names.begin(), names.end());
  const ProgramRun net = RunProgram(theirs, "");
  ASSERT_EQ(net.Exit, 0) << net.Err;
  std::string expected;
  for (char c : net.Out)
    if (!(c == '\n' && (expected.empty() || expected.back() == '\n'))) expected += c;
  ProgramRun r = Cli(ours, "");
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, expected);
  // Numbers to names, with the built-in table only.
  r = Cli({"translate", ".1.3.6.1.2.1.2.2.1.8.4",
           "1.3.6.1.6.3.15.1.2.2.1.3.5.104.101.108.108.111.2.109.101"});
  EXPECT_EQ(r.Out,
            "IF-MIB::ifOperStatus.4\n"
            "SNMP-USER-BASED-SM-MIB::usmUserSecurityName.\"hello\".\"me\"\n");
  // The definition of an object that a loaded file describes.
  r = Cli({"translate", "-M", MibDirs(), "-m", "KELVAST-TEST-MIB", "-Td", "kelvastPortState"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(
      r.Out,
      ".1.3.6.1.4.1.99999.1.1.1.3\n"
      "kelvastPortState OBJECT-TYPE\n"
      "  -- FROM\tKELVAST-TEST-MIB\n"
      "  SYNTAX\tINTEGER {idle(1), busy(2), broken(3)}\n"
      "  MAX-ACCESS\tread-only\n"
      "  STATUS\tcurrent\n"
      "  DESCRIPTION\t\"What the port does.\"\n"
      "::= { iso(1) org(3) dod(6) internet(1) private(4) enterprises(1) kelvastTestMIB(99999) "
      "kelvastTestObjects(1) kelvastPortTable(1) kelvastPortEntry(1) 3 }\n");
  // An unknown name: a message, the others still translated, exit status 2.
  r = Cli({"translate", "sysName.0", "noSuchName.0", "-On"});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Out, ".1.3.6.1.2.1.1.5.0\n");
  EXPECT_NE(r.Err.find("noSuchName"), std::string::npos);
}

TEST_F(NamesAgainstNetSnmp, BrokenModulesWarnAndTheRestWorks) {
  const ProgramRun r =
      Cli({"get", "-v", "2c", "-c", "meadow", "-M", MibDirs(), "-m",
           "BROKEN-TEST-MIB:KELVAST-TEST-MIB:NO-SUCH-MIB", "127.0.0.1", "kelvastPortState.2"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "KELVAST-TEST-MIB::kelvastPortState.2 = INTEGER: idle(1)\n");
  EXPECT_NE(r.Err.find("kelvast-snmp: warning: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("BROKEN-TEST-MIB.txt:14: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("NO-SUCH-MIB"), std::string::npos) << r.Err;
}
// The same output and warnings whether the MIB files are read (cold cache,
// cache off) or their cached definitions (warm cache).
TEST_F(NamesAgainstNetSnmp, CachedModulesGiveTheSameOutput) {
  const std::string home = TestAgent::MakeTempDir();
  ASSERT_FALSE(home.empty());
  const std::string saved = std::getenv("XDG_CACHE_HOME");
  setenv("XDG_CACHE_HOME", home.c_str(), 1);
  const std::vector<std::string> args = {"translate",
                                         "-M",
                                         MibDirs(),
                                         "-m",
                                         "BROKEN-TEST-MIB:KELVAST-TEST-MIB:NO-SUCH-MIB:SNMPv2-MIB",
                                         "kelvastPortState.7",
                                         "1.3.6.1.4.1.99999.1.1.1.4.2",
                                         "SNMPv2-MIB::snmpTrapOID.0",
                                         "-Td",
                                         "kelvastPortTemperature"};
  const ProgramRun cold = Cli(args);
  const bool written = std::filesystem::exists(home + "/kelvast-snmp");
  const ProgramRun warm = Cli(args);
  setenv("KELVAST_SNMP_NO_MIB_CACHE", "1", 1);
  setenv("XDG_CACHE_HOME", (home + "/off").c_str(), 1);
  const ProgramRun off = Cli(args);
  const bool writtenOff = std::filesystem::exists(home + "/off");
  unsetenv("KELVAST_SNMP_NO_MIB_CACHE");
  setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  TestAgent::RemoveTree(home);

  EXPECT_EQ(cold.Exit, 0) << cold.Err;
  EXPECT_NE(cold.Out.find("DISPLAY-HINT\t\"d-2\""), std::string::npos) << cold.Out;
  EXPECT_NE(cold.Err.find("BROKEN-TEST-MIB.txt:14: "), std::string::npos) << cold.Err;
  EXPECT_NE(cold.Err.find("NO-SUCH-MIB"), std::string::npos) << cold.Err;
  EXPECT_TRUE(written);
  EXPECT_FALSE(writtenOff);
  for (const ProgramRun* r : {&warm, &off}) {
    EXPECT_EQ(r->Exit, cold.Exit);
    EXPECT_EQ(r->Out, cold.Out);
    EXPECT_EQ(r->Err, cold.Err);
  }
}
#endif

}  // namespace
