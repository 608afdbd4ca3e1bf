// The check-up of an agent (tools/diagnose.h) against a private snmpd set up
// with the users each case needs, against scripted peers for what snmpd will
// not do (objects out of order, tooBig above a size, a Report for everything,
// a flood of datagrams), and kelvast-snmp diagnose run as a program for its
// exit status and its JSON. Runs in a network namespace of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "agent_fixture.h"
#include "diagnose_check.h"
#include "fake_responder.h"
#include "json_check.h"
#include "net/udpaddress.h"
#include "peer_fixture.h"
#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"
#include "snmp/usm.h"
#include "snmp/value.h"
#include "tools/diagnose.h"
#include "tools/diagnose_steps.h"

using namespace kelvast;
using kelvast::tools::TCheckReport;
using kelvast::tools::TCheckStep;
using kelvast::tools::TCheckVerdict;

namespace {

// A user whose view ends at the system group.
::testing::Environment* const agentEnv =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment({}, R"(
createUser sysonly SHA "kelvast-auth-pass"
rouser sysonly auth .1.3.6.1.2.1.1
)"));

using Answer = FakeResponder::Answer;
using Request = FakeResponder::Request;

tools::TAgentTarget Agent(const std::string& port = "161") {
  tools::TAgentTarget a;
  a.Host = "127.0.0.1";
  a.Port = port;
  a.Version = SnmpVersion::V2c;
  a.Community = TestAgent::Community;
  a.TimeoutMs = 500;
  a.Retries = 1;
  return a;
}

tools::TAgentTarget V3Agent(const std::string& user, TV3Auth auth, TV3Flags level,
                            TV3Priv priv = TV3Priv::PrivAES) {
  tools::TAgentTarget a = Agent();
  a.Version = SnmpVersion::V3;
  a.User.Name = user;
  a.User.Level = level;
  a.User.AuthMode = auth;
  a.User.AuthPassword = TestAgent::PairAuthPassword;
  a.User.PrivMode = priv;
  a.User.PrivPassword = level == TV3Flags::AuthPriv ? TestAgent::PairPrivPassword : "";
  return a;
}

// The version-3 credentials: what the agent refuses, and the protocols that
// would work with the passphrases given.
TEST(Diagnose, CredentialsNameWhatIsWrongAndWhatWouldWork) {
  struct Case {
    const char* Why;
    tools::TAgentTarget Agent;
    TCheckVerdict Verdict;
    const char* Says;
    bool Reads;  // the later steps read with what was found
  };
  tools::TAgentTarget wrongPass =
      V3Agent("sha256-aes", TV3Auth::AuthSHA256, TV3Flags::AuthPriv, TV3Priv::PrivAES);
  wrongPass.User.AuthPassword = "not-the-passphrase";
  const Case cases[] = {
      {"right as given", V3Agent("sha256-aes", TV3Auth::AuthSHA256, TV3Flags::AuthPriv),
       TCheckVerdict::Ok, "works at authPriv with SHA-256 and AES", true},
      {"SHA-256 user checked with SHA",
       V3Agent("sha256-aes", TV3Auth::AuthSHA1, TV3Flags::AuthPriv), TCheckVerdict::Problem,
       "This passphrase is right for SHA-256, not for SHA", true},
      {"SHA-256 user without privacy checked with SHA",
       V3Agent("sha256-none", TV3Auth::AuthSHA1, TV3Flags::AuthNoPriv), TCheckVerdict::Problem,
       "This passphrase is right for SHA-256, not for SHA", true},
      {"AES user checked with DES",
       V3Agent("sha-aes", TV3Auth::AuthSHA1, TV3Flags::AuthPriv, TV3Priv::PrivDES),
       TCheckVerdict::Problem, "works with AES, not with DES", true},
      {"AES-256 user checked with AES-128 and the wrong digest",
       V3Agent("sha512-aes256", TV3Auth::AuthMD5, TV3Flags::AuthPriv, TV3Priv::PrivAES),
       TCheckVerdict::Problem, "right for SHA-512, not for MD5", true},
      {"wrong passphrase", wrongPass, TCheckVerdict::Problem, "fits none of the six", false},
      {"unknown user", V3Agent("nobody", TV3Auth::AuthSHA1, TV3Flags::AuthNoPriv),
       TCheckVerdict::Problem, "knows no user \"nobody\" (usmStatsUnknownUserNames)", false},
      {"a level the user lacks", V3Agent("sha-none", TV3Auth::AuthSHA1, TV3Flags::AuthPriv),
       TCheckVerdict::Problem,
       "may not use the level authPriv (usmStatsUnsupportedSecLevels): it has authentication "
       "without privacy (-l authNoPriv)",
       false},
  };
  for (const Case& c : cases) {
    const TCheckReport report = tools::RunCheckup(c.Agent, {});
    const TCheckStep& s = Step(report, "credentials");
    EXPECT_EQ(s.Verdict, c.Verdict) << c.Why << "\n" << All(s);
    EXPECT_NE(s.Summary.find(c.Says), std::string::npos) << c.Why << "\n" << All(s);
    EXPECT_EQ(Step(report, "view").Verdict == TCheckVerdict::Ok, c.Reads) << c.Why;
    EXPECT_TRUE(report.AnyAnswer) << c.Why;
    // The command lines never carry a passphrase.
    for (const TCheckStep& step : report.Steps)
      for (const tools::TCommandLines& l : step.Commands) {
        EXPECT_EQ(l.Kelvast.find("kelvast-auth-pass"), std::string::npos) << l.Kelvast;
        EXPECT_EQ(l.NetSnmp.find("kelvast-priv-pass"), std::string::npos) << l.NetSnmp;
      }
  }
}

// The fix is in the command lines shown: what works, with the passphrases
// from the environment.
TEST(Diagnose, CommandLinesShowWhatWorks) {
  const TCheckReport report =
      tools::RunCheckup(V3Agent("sha256-aes", TV3Auth::AuthSHA1, TV3Flags::AuthPriv), {});
  const TCheckStep& s = Step(report, "credentials");
  ASSERT_FALSE(s.Commands.empty());
  EXPECT_NE(s.Commands[0].Kelvast.find("-a SHA-256"), std::string::npos) << s.Commands[0].Kelvast;
  EXPECT_NE(s.Commands[0].NetSnmp.find("-A \"$KELVAST_SNMP_PASSWORD\""), std::string::npos)
      << s.Commands[0].NetSnmp;
  // Both lines, run as shown with the passphrases in the environment, read
  // what the check-up read.
  for (const std::string& line : {s.Commands[0].Kelvast, s.Commands[0].NetSnmp}) {
    const std::string program = line.substr(0, line.find(' '));
    const Peers::Run run = Peers::Execute(
        {"env", "KELVAST_SNMP_PASSWORD=" + TestAgent::PairAuthPassword,
         "KELVAST_SNMP_PRIV_PASSWORD=" + TestAgent::PairPrivPassword,
         "PATH=" +
             std::string(KELVAST_CLI_PATH).substr(0, std::string(KELVAST_CLI_PATH).rfind('/')) +
             ":/usr/bin:/bin",
         "sh", "-c", line + (program == "snmpget" ? " -M /dev/null" : "")});
    EXPECT_EQ(run.Exit, 0) << line << "\n" << run.Err;
    EXPECT_NE(run.Out.find("Timeticks: ("), std::string::npos) << line << "\n" << run.Out;
  }
}

// The caches the workbench shares between its requesters serve the check-up:
// an engine another requester holds for the address (here a stale one) is
// learned afresh, and the engine found is left there for the others.
TEST(Diagnose, SharedCachesAreLearnedAfreshAndFilled) {
  tools::TCheckSettings settings;
  settings.KeyCache = std::make_shared<TV3KeyCache>();
  settings.EngineCache = std::make_shared<TV3EngineCache>();
  TUDPAddress agent;
  ASSERT_TRUE(ResolveUDPAddress("127.0.0.1", "161", false, agent));
  TV3Engine stale;
  stale.EngineID = std::string("\x80\x00\x1f\x88\x04stale", 10);
  stale.Boots = 7;
  stale.Time = 100;
  settings.EngineCache->Store(agent, stale);
  for (int run = 0; run < 2; ++run) {
    const TCheckReport report =
        tools::RunCheckup(V3Agent("sha256-aes", TV3Auth::AuthSHA256, TV3Flags::AuthPriv), settings);
    const TCheckStep& s = Step(report, "credentials");
    EXPECT_EQ(s.Verdict, TCheckVerdict::Ok) << run << "\n" << All(s);
    EXPECT_EQ(Step(report, "view").Verdict, TCheckVerdict::Ok) << run;
    TV3Engine learned;
    ASSERT_TRUE(settings.EngineCache->Find(agent, learned)) << run;
    EXPECT_NE(learned.EngineID, stale.EngineID) << run;
    EXPECT_GE(learned.EngineID.size(), 5u) << run;
  }
}

// A user whose view ends at the system group: the system objects are read,
// the rest shows nothing, and the step says so.
TEST(Diagnose, AViewThatEndsAtSystem) {
  tools::TAgentTarget a = V3Agent("sysonly", TV3Auth::AuthSHA1, TV3Flags::AuthNoPriv);
  const TCheckReport report = tools::RunCheckup(a, {});
  EXPECT_EQ(Step(report, "credentials").Verdict, TCheckVerdict::Ok);
  const TCheckStep& view = Step(report, "view");
  EXPECT_EQ(view.Verdict, TCheckVerdict::Warning) << All(view);
  EXPECT_NE(view.Summary.find("The view ends early: system answers"), std::string::npos)
      << view.Summary;
  EXPECT_NE(All(view).find("sysDescr.0: \"" + TestAgent::SysDescr + "\""), std::string::npos);
  EXPECT_NE(All(view).find("interfaces (1.3.6.1.2.1.2): nothing"), std::string::npos);
  // The whole agent, for comparison.
  const TCheckReport full = tools::RunCheckup(Agent(), {});
  EXPECT_EQ(Step(full, "view").Verdict, TCheckVerdict::Ok) << All(Step(full, "view"));
}

// Reach: nothing listening (the system says so) against a port that drops
// everything (nothing can be told), and a wrong community against an agent
// that answers version 3.
TEST(Diagnose, ReachTellsRefusalFromSilenceAndAWrongCommunity) {
  FakeResponder silent([](const Request&) { return std::vector<Answer>{}; });
  ASSERT_TRUE(silent.Ok()) << silent.Error();
  tools::TAgentTarget refused = Agent("1999");
  tools::TAgentTarget dropped = Agent(silent.Port());
  dropped.Retries = 0;
  tools::TAgentTarget wrong = Agent();
  wrong.Community = "wrong-one";
  struct Case {
    const char* Why;
    tools::TAgentTarget Agent;
    const char* Step;
    const char* Says;
    bool Answered;
  };
  const Case cases[] = {
      {"refused", refused, "reach", "Nothing listens on UDP port 1999 at 127.0.0.1", false},
      {"silence", dropped, "reach", "these cannot be told apart from here", false},
      {"wrong community", wrong, "versions",
       "Community \"wrong-one\" gets no answer in version 2c, though the agent answers "
       "version-3 discovery",
       true},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const TCheckReport report = tools::RunCheckup(c.Agent, {});
    const TCheckStep& s = Step(report, c.Step);
    EXPECT_EQ(s.Verdict, TCheckVerdict::Problem) << c.Why;
    EXPECT_NE(s.Summary.find(c.Says), std::string::npos) << c.Why << ": " << s.Summary;
    EXPECT_EQ(report.AnyAnswer, c.Answered) << c.Why;
    EXPECT_EQ(report.Steps.size(), 6u) << c.Why;
    if (!c.Answered) {
      EXPECT_EQ(Step(report, "view").Verdict, TCheckVerdict::Skipped);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.Why;
    }
  }
  // The agent over IPv6 (and with udp6: a name must give an IPv6 address).
  tools::TAgentTarget six = Agent();
  six.Host = "::1";
  const TCheckReport v6 = tools::RunCheckup(six, {});
  EXPECT_NE(Step(v6, "reach").Summary.find("The agent answers at ::1 port 161"), std::string::npos)
      << All(Step(v6, "reach"));
  EXPECT_EQ(Step(v6, "view").Verdict, TCheckVerdict::Ok);
  tools::TAgentTarget only6 = Agent();
  only6.Ipv6Only = true;
  const TCheckReport none = tools::RunCheckup(only6, {});
  EXPECT_EQ(Step(none, "reach").Summary, "The name 127.0.0.1 has no IPv6 address.");
  EXPECT_FALSE(none.AnyAnswer);
}

// A healthy agent: every step ok, the write test through the writing
// community, the engine ID decoded, the counters read before and after.
TEST(Diagnose, AHealthyAgentWithTheWriteTest) {
  tools::TAgentTarget a = Agent();
  a.Community = TestAgent::WriteCommunity;
  tools::TCheckSettings settings;
  settings.WriteTest = true;
  std::vector<std::string> seen;
  const TCheckReport report =
      tools::RunCheckup(a, settings, [&](const TCheckStep& s) { seen.push_back(s.Id); });
  EXPECT_EQ(seen, (std::vector<std::string>{"reach", "versions", "credentials", "view", "behaviour",
                                            "write"}));
  EXPECT_FALSE(report.Problems());
  for (const TCheckStep& s : report.Steps) {
    if (s.Id == "credentials") continue;
    EXPECT_EQ(s.Verdict, TCheckVerdict::Ok) << s.Id << "\n" << All(s);
  }
  EXPECT_NE(All(Step(report, "versions")).find("net-snmp (enterprise 8072), text \"kelvasttest\""),
            std::string::npos)
      << All(Step(report, "versions"));
  const std::string behaviour = All(Step(report, "behaviour"));
  EXPECT_NE(behaviour.find("GETBULK with max-repetitions 5: 5 objects (honoured)"),
            std::string::npos);
  EXPECT_NE(behaviour.find("snmpInBadCommunityNames: "), std::string::npos) << behaviour;
  EXPECT_NE(behaviour.find("response time over 10 GETs: median "), std::string::npos);
  EXPECT_LE(report.Requests, 300);
}

// The bounds: a budget of requests, a deadline, and a cancel from another
// thread each end the run with what was found, the rest skipped.
TEST(Diagnose, BudgetDeadlineAndCancelEndTheRun) {
  tools::TCheckSettings budget;
  budget.MaxRequests = 6;
  const TCheckReport few = tools::RunCheckup(Agent(), budget);
  EXPECT_TRUE(few.BudgetUsedUp);
  EXPECT_LE(few.Requests, 8);
  EXPECT_EQ(few.Steps.size(), 6u);
  EXPECT_NE(All(Step(few, "write")).find("Not asked"), std::string::npos);
  std::string all;
  for (const TCheckStep& s : few.Steps) all += All(s);
  EXPECT_NE(all.find("the step was cut short: the budget of 6 requests was used up"),
            std::string::npos)
      << all;
  EXPECT_EQ(Step(few, "behaviour").Verdict, TCheckVerdict::Skipped);

  FakeResponder silent([](const Request&) { return std::vector<Answer>{}; });
  tools::TAgentTarget slow = Agent(silent.Port());
  slow.TimeoutMs = 5000;
  tools::TCheckSettings deadline;
  deadline.DeadlineMs = 700;
  auto start = std::chrono::steady_clock::now();
  const TCheckReport late = tools::RunCheckup(slow, deadline);
  EXPECT_TRUE(late.DeadlineReached);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));

  std::atomic<bool> cancel{true};
  tools::TCheckSettings cancelled;
  cancelled.Cancel = &cancel;
  const TCheckReport none = tools::RunCheckup(Agent(), cancelled);
  EXPECT_TRUE(none.Cancelled);
  EXPECT_EQ(none.Requests, 0);
}

// The scripted peer: answers versions 1 and 2c as told.
struct Script {
  bool OutOfOrder = false;
  int TooBigAbove = 0;  // 0: never
  int Flood = 0;        // datagrams that are not the answer, before it
};

std::vector<Answer> Respond(const Request& request, const Script& script) {
  TSNMPRec q;
  if (!q.ParsePacket(request.Data) || q.Version == SnmpVersion::V3) return {};
  TSNMPRec r;
  r.Version = q.Version;
  r.Community = q.Community;
  r.PDUType = PduType::GetResponse;
  r.ID = q.ID;
  if (script.TooBigAbove > 0 && q.VariableCount() > script.TooBigAbove) {
    r.ErrorStatus = 1;
  } else if (q.PDUType == PduType::GetRequest || q.PDUType == PduType::SetRequest) {
    for (int32_t i = 0; i < q.VariableCount(); ++i) {
      const std::string oid = q.Variable(i).OidText;
      if (oid == "1.3.6.1.2.1.1.3.0")
        r.AddVariable(oid, "4200", BerTag::TimeTicks);
      else
        r.AddVariable(oid, "scripted", BerTag::OctetString);
    }
  } else {
    const int32_t n = q.PDUType == PduType::GetBulkRequest ? std::max(q.MaxRepetitions, 1) : 1;
    std::string oid = q.Variable(0).OidText;
    for (int32_t k = 0; k < n; ++k) {
      // Out of order: every GETNEXT lands on sysDescr.0 again.
      oid = script.OutOfOrder ? "1.3.6.1.2.1.1.1.0" : oid + ".1";
      r.AddVariable(oid, "scripted", BerTag::OctetString);
    }
  }
  std::vector<Answer> answers;
  for (int k = 0; k < script.Flood; ++k) {
    TSNMPRec other;
    other.Version = q.Version;
    other.Community = q.Community;
    other.PDUType = PduType::GetResponse;
    other.ID = q.ID + 1 + k;
    other.AddVariable("1.3.6.1.2.1.1.1.0", "not the answer", BerTag::OctetString);
    answers.push_back({k % 2 == 0 ? other.BuildPacket() : std::string(k % 50 + 1, '\x30')});
  }
  answers.push_back({r.BuildPacket()});
  return answers;
}

TEST(Diagnose, ScriptedAgentsThatMisbehave) {
  struct Case {
    const char* Why;
    Script How;
    TCheckVerdict Verdict;
    const char* Says;
  };
  const Case cases[] = {
      {"out of order",
       {true, 0, 0},
       TCheckVerdict::Problem,
       "after 1.3.6.1.2.1.1.1.0 the agent gave 1.3.6.1.2.1.1.1.0; a walk would go round"},
      {"tooBig above 40", {false, 40, 0}, TCheckVerdict::Ok, "(40 objects); 41 objects get tooBig"},
      {"a flood of datagrams", {false, 0, 30}, TCheckVerdict::Ok, "a sample walk of"},
  };
  for (const Case& c : cases) {
    const Script script = c.How;
    FakeResponder peer([script](const Request& r) { return Respond(r, script); });
    ASSERT_TRUE(peer.Ok()) << peer.Error();
    const TCheckReport report = tools::RunCheckup(Agent(peer.Port()), {});
    const TCheckStep& s = Step(report, "behaviour");
    EXPECT_EQ(Step(report, "versions").Verdict, TCheckVerdict::Ok) << c.Why;
    EXPECT_EQ(s.Verdict, c.Verdict) << c.Why << "\n" << All(s);
    EXPECT_NE(All(s).find(c.Says), std::string::npos) << c.Why << "\n" << All(s);
  }
}

// A peer that answers every version-3 request with a Report (the engine ID it
// gave in discovery, then never taken): the check-up names it and stays
// within a few requests.
TEST(Diagnose, AReportForEveryRequest) {
  const std::string engine = std::string("\x80\x00\x1f\x88\x04", 5) + "scripted";
  FakeResponder peer([&engine](const Request& request) {
    TSNMPRec q;
    if (!q.ParsePacket(request.Data) || q.Version != SnmpVersion::V3) return std::vector<Answer>{};
    TSNMPRec r;
    r.Version = SnmpVersion::V3;
    r.PDUType = PduType::Report;
    r.ID = q.ID;
    r.SetNextMsgID(q.MsgID());
    r.MaxSize = 65507;
    r.AuthEngineID = engine;
    r.AuthEngineBoots = 3;
    r.AuthEngineTime = 1000;
    r.AddVariable(UsmStats::UnknownEngineIDs, "7", BerTag::Counter32);
    return std::vector<Answer>{{r.BuildPacket()}};
  });
  ASSERT_TRUE(peer.Ok()) << peer.Error();
  tools::TAgentTarget a = V3Agent("someone", TV3Auth::AuthSHA1, TV3Flags::AuthNoPriv);
  a.Port = peer.Port();
  const TCheckReport report = tools::RunCheckup(a, {});
  const TCheckStep& s = Step(report, "credentials");
  EXPECT_EQ(s.Verdict, TCheckVerdict::Problem) << All(s);
  EXPECT_NE(s.Summary.find("usmStatsUnknownEngineIDs"), std::string::npos) << All(s);
  EXPECT_LT(report.Requests, 30);
  EXPECT_NE(All(Step(report, "versions")).find("boots 3"), std::string::npos);
}

// The program: exit status 0, 3, 1 and 2, steps printed as text, and --json
// read by Python's json module.
TEST(Diagnose, TheCommandsExitStatusAndJson) {
  struct Case {
    std::vector<std::string> Args;
    int Exit;
    const char* Says;
  };
  const Case cases[] = {
      {{"-v2c", "-c", "meadow", "127.0.0.1"}, 0, "No problem found"},
      {{"-v2c", "-c", "wrong", "-t", "0.3", "127.0.0.1"}, 3, "Versions: problem"},
      {{"-v2c", "-t", "0.3", "-r", "0", "127.0.0.1:1999"}, 1, "Reach: problem"},
      {{"-v2c", "127.0.0.1", "sysDescr.0"}, 2, "diagnose takes no arguments"},
      {{"-v2c", "--deadline", "soon", "127.0.0.1"}, 2, "--deadline needs seconds"},
      {{"--write-test", "-c", "pasture", "127.0.0.1"}, 0, "Write access: ok"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KELVAST_CLI_PATH, "diagnose"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const Peers::Run run = Peers::Execute(argv);
    EXPECT_EQ(run.Exit, c.Exit) << c.Args.back() << "\n" << run.Out << run.Err;
    EXPECT_NE((run.Out + run.Err).find(c.Says), std::string::npos) << run.Out << run.Err;
    if (c.Exit == 2) continue;
    argv.push_back("--json");
    const Peers::Run json = Peers::Execute(argv);
    EXPECT_EQ(json.Exit, c.Exit);
    EXPECT_EQ(JsonProblem(json.Out), "") << json.Out;
    EXPECT_NE(json.Out.find("\"id\": \"reach\""), std::string::npos) << json.Out;
  }
}

}  // namespace

// What the check-up shows of a value comes from the one formatter: an agent's
// text cannot start a line of its own, a long one is cut, an exception is
// named, and an object under enterprises names its enterprise.
TEST(DiagnoseEvidence, ValuesThroughTheOneFormatter) {
  struct Case {
    std::string Value;
    int32_t Tag;
    std::string Shown;
  };
  const Case cases[] = {
      {"up\nnow", BerTag::OctetString, "\"up\\nnow\""},
      {std::string(100, 'a'), BerTag::OctetString, "\"" + std::string(80, 'a') + "\" ..."},
      {"", ExceptionTag::NoSuchObject, "noSuchObject"},
      {"1.3.6.1.4.1.99999.1", BerTag::ObjectId,
       ".1.3.6.1.4.1.99999.1 (an object of enterprise 99999)"},
  };
  for (const Case& c : cases) {
    TSNMPRec rec;
    rec.AddVariable("1.3.6.1.2.1.1.1.0", c.Value, c.Tag);
    EXPECT_EQ(tools::checkup::EvidenceText(rec.Variable(0)), c.Shown) << c.Value;
  }
}
