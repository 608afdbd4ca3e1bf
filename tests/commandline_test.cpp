// The command lines that repeat an operation: our own line must read back, as
// a shell would split it, into the agent and the arguments it came from, and
// no passphrase may appear in either line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/commandline.h"
#include "tools/options.h"
#include "tools/session.h"

namespace kelvast {
namespace {

// A line split as a shell splits it.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void. The
  // caller checks the word count before it indexes.
  EXPECT_TRUE(tools::ShellWords(line, words)) << line;
  return words;
}

// The name, context and IPv6 host hold a quote, spaces and colons, so each needs care when the
// line is put together.
tools::TAgentTarget V3Agent() {
  tools::TAgentTarget a;
  a.Host = "fe80::1";
  a.Port = "1161";
  a.Version = SnmpVersion::V3;
  a.User.Name = "o'brien ops";
  a.User.Level = TV3Flags::AuthPriv;
  a.User.AuthMode = TV3Auth::AuthSHA256;
  // Both passphrases contain "secret", the one word the leak check searches for. Keep it in them,
  // and out of the other fields.
  a.User.AuthPassword = "secret-auth-phrase";
  a.User.PrivMode = TV3Priv::PrivAES256Reeder;
  a.User.PrivPassword = "secret-priv-phrase";
  a.Context = "vlan 10";
  a.TimeoutMs = 2500;
  a.Retries = 1;
  return a;
}

TEST(CommandLines, OurLineReadsBackIntoTheSameAgentAndArguments) {
  struct Case {
    tools::TAgentTarget Agent;
    std::string Command;
    std::vector<std::string> Args;
    std::vector<std::string> Objects;  // the arguments that are not options
  };
  tools::TAgentTarget v2;
  v2.Host = "router.example";
  v2.Version = SnmpVersion::V2c;
  // The quote, the space and the dollar sign must all survive: a shell would expand $HOME inside
  // double quotes.
  v2.Community = "it's $HOME";
  tools::TAgentTarget v1 = v2;
  v1.Version = SnmpVersion::V1;
  v1.Host = "192.0.2.7";
  v1.Port = "16100";
  const Case cases[] = {
      {v2, "get", {"1.3.6.1.2.1.1.5.0"}, {"1.3.6.1.2.1.1.5.0"}},
      {v1, "bulkwalk", {"-Cr50", "1.3.6.1.2.1.2"}, {"1.3.6.1.2.1.2"}},
      {V3Agent(),
       "set",
       {"1.3.6.1.2.1.1.4.0", "s", "Joe's desk; *"},
       {"1.3.6.1.2.1.1.4.0", "s", "Joe's desk; *"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    const tools::TCommandLines lines = tools::RepeatCommandLines(c.Agent, c.Command, c.Args);
    std::vector<std::string> words = ShellWords(lines.Kelvast);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], "kelvast-snmp");
    words.erase(words.begin());
    // The passphrases are handed over separately since the line does not carry them.
    const tools::ParsedCommandLine parsed = tools::ParseCommandLine(
        words, c.Agent.User.AuthPassword.c_str(), c.Agent.User.PrivPassword.c_str());
    ASSERT_EQ(parsed.What, tools::ParsedCommandLine::Kind::Run) << parsed.Error;
    const tools::Options& o = parsed.Opts;
    EXPECT_EQ(o.CommandName, c.Command);
    EXPECT_EQ(o.Host, c.Agent.Host);
    // An agent without a port stands for 161, which the parser fills in.
    EXPECT_EQ(o.Port, c.Agent.Port.empty() ? "161" : c.Agent.Port);
    EXPECT_EQ(o.Version, c.Agent.Version);
    EXPECT_EQ(o.TimeoutMs, c.Agent.TimeoutMs);
    EXPECT_EQ(o.Retries, c.Agent.Retries);
    if (c.Agent.Version == SnmpVersion::V3) {
      EXPECT_EQ(o.User, c.Agent.User.Name);
      EXPECT_EQ(o.Level, c.Agent.User.Level);
      EXPECT_EQ(tools::LibraryAuth(o.Auth), c.Agent.User.AuthMode);
      EXPECT_EQ(tools::LibraryPriv(o.Priv), c.Agent.User.PrivMode);
      EXPECT_EQ(o.Context, c.Agent.Context);
    } else {
      EXPECT_EQ(o.Community, c.Agent.Community);
    }
    // Options are taken out of the arguments: -Cr50 shows up as MaxRepetitions 50 instead.
    EXPECT_EQ(o.Arguments, c.Objects);
    if (c.Command == "bulkwalk") {
      EXPECT_EQ(o.MaxRepetitions, 50);
    }
    for (const std::string& line : {lines.Kelvast, lines.NetSnmp}) {
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
  }
}

TEST(CommandLines, NetSnmpLineNamesTheirProgramAndTakesThePassphrasesFromTheEnvironment) {
  const tools::TCommandLines lines = tools::RepeatCommandLines(V3Agent(), "walk", {"system"});
  // Inside single quotes an apostrophe is written by closing the quote, adding an escaped one and
  // opening it again. The passphrase variables sit in double quotes so that the shell still
  // expands them, and 2500 ms becomes 2.5 seconds.
  EXPECT_EQ(
      lines.NetSnmp,
      "snmpwalk -v 3 -u 'o'\\''brien ops' -l authPriv -a SHA-256 -A \"$KELVAST_SNMP_PASSWORD\" "
      "-x AES-256-C -X \"$KELVAST_SNMP_PRIV_PASSWORD\" -n 'vlan 10' -t 2.5 -r 1 "
      "'udp6:[fe80::1]:1161' system");
  // A command with no Net-SNMP counterpart gives an empty line.
  EXPECT_TRUE(tools::RepeatCommandLines(V3Agent(), "diagnose", {}).NetSnmp.empty());
}

}  // namespace
}  // namespace kelvast
