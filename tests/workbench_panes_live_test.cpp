// The workbench's panes against real peers in a network namespace of their
// own: the graph polling the private snmpd, the notifications pane receiving
// from net-snmp's snmptrap and snmpinform.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <string>

#include "agent_fixture.h"
#include "net/udpreceiver.h"
#include "tools/names.h"
#include "window_support.h"
#include "workbench/graphpane.h"
#include "workbench/trappane.h"

using namespace kelvast;
using namespace kelvast::workbench;

namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
// The agent also has a context, and a user limited to it.
const ::testing::Environment* const agentEnvironment = ::testing::AddGlobalTestEnvironment(
    new AgentEnvironment({}, TestAgent::ContextConfig("127.0.0.1")));

tools::TAgentTarget Agent(int32_t version) {
  tools::TAgentTarget t;
  t.Host = "127.0.0.1";
  t.Port = "161";
  t.Version = version;
  t.Community = TestAgent::Community;
  t.TimeoutMs = 500;
  t.Retries = 1;
  if (version == SnmpVersion::V3) {
    t.User.Name = "sha256-aes256";
    t.User.Level = TV3Flags::AuthPriv;
    t.User.AuthMode = TV3Auth::AuthSHA256;
    t.User.AuthPassword = TestAgent::PairAuthPassword;
    t.User.PrivMode = TV3Priv::PrivAES256;
    t.User.PrivPassword = TestAgent::PairPrivPassword;
  }
  return t;
}

}  // namespace

// ifInOctets.1 (the loopback interface, which the polling itself keeps busy)
// from two agents, in version 2c and in version 3 with privacy: every sample
// a Counter32 with the agent's sysUpTime, the rates drawn as one unbroken
// line from the second sample on, and the values never going down.
TEST(GraphLive, GraphsIfInOctetsFromTwoAgents) {
  TGraphPane pane;
  pane.SetAgents({{"v2c", Agent(SnmpVersion::V2c)}, {"v3", Agent(SnmpVersion::V3)}});
  pane.SetInterval(0.5);
  pane.SetMode(tools::TRateSeries::Mode::RatePerSecond);
  ASSERT_EQ(pane.AddSeries("v2c", "ifInOctets.1"), "");
  ASSERT_EQ(pane.AddSeries("v3", "ifInOctets.1"), "");
  const auto enough = [&] {
    for (const TGraphModel::TSeries& s : pane.Model().Series())
      if (s.Samples.size() < 4) return false;
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor(enough, 20000));
  pane.SetPaused(true);

  for (const TGraphModel::TSeries& s : pane.Model().Series()) {
    SCOPED_TRACE(s.Agent.toStdString());
    uint64_t last = 0;
    size_t i = 0;
    TGraphModel::Walk(s, tools::TRateSeries::Mode::RatePerSecond,
                      [&](const TKeptSample& d, const tools::TRatePoint& rate) {
                        EXPECT_EQ(s.ProblemOf(d), "");
                        const tools::TRateSample& sample = d.Sample;
                        EXPECT_EQ(sample.State, tools::TSampleState::Value);
                        EXPECT_EQ(sample.Type, tools::TSampleType::Counter32);
                        EXPECT_TRUE(sample.UpTime.has_value());
                        EXPECT_GE(sample.Number, last);
                        last = sample.Number;
                        EXPECT_EQ(rate.Gap, i == 0);
                        if (i > 0) {
                          EXPECT_GE(rate.Value, 0);
                        }
                        ++i;
                      });
    // What the chart shows: one piece, a point for every sample but the first.
    const std::vector<QLineSeries*> lines = pane.Lines(s.Id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(static_cast<size_t>(lines[0]->count()), s.Samples.size() - 1);
    EXPECT_EQ(lines[0]->name(), s.Agent + ": ifInOctets.1");
  }
}

// A graph of an agent's context: sysUpTime.0 read in the context by the user
// limited to it comes as TimeTicks; the same user in the default
// context is refused, a sample with the agent's error.
TEST(GraphLive, AsksTheAgentsContext) {
  tools::TAgentTarget ops = Agent(SnmpVersion::V3);
  ops.User.Name = TestAgent::ContextUser;
  ops.User.AuthMode = TV3Auth::AuthSHA1;
  ops.User.PrivMode = TV3Priv::PrivAES;
  ops.Context = TestAgent::ContextName;
  tools::TAgentTarget byDefault = ops;
  byDefault.Context.clear();
  TGraphPane pane;
  pane.SetAgents({{"ops", ops}, {"default", byDefault}});
  pane.SetInterval(0.5);
  ASSERT_EQ(pane.AddSeries("ops", "sysUpTime.0"), "");
  ASSERT_EQ(pane.AddSeries("default", "sysUpTime.0"), "");
  const auto enough = [&] {
    for (const TGraphModel::TSeries& s : pane.Model().Series())
      if (s.Samples.size() < 2) return false;
    return true;
  };
  ASSERT_TRUE(QTest::qWaitFor(enough, 20000));
  pane.SetPaused(true);

  for (const TGraphModel::TSeries& s : pane.Model().Series()) {
    SCOPED_TRACE(s.Agent.toStdString());
    for (const TKeptSample& kept : s.Samples) {
      if (s.Agent == "ops") {
        EXPECT_EQ(s.ProblemOf(kept), "");
        EXPECT_EQ(kept.Sample.State, tools::TSampleState::Value);
        EXPECT_EQ(kept.Sample.Type, tools::TSampleType::TimeTicks);
        EXPECT_GT(kept.Sample.Number, 0u);
      } else {
        EXPECT_EQ(s.ProblemOf(kept), "authorizationError");
        EXPECT_EQ(kept.Sample.State, tools::TSampleState::NoAnswer);
      }
    }
  }
}

namespace {

// Runs a command line of net-snmp's tools (numeric identifiers, no MIB files).
int Shell(const std::string& command) {
  return std::system(("MIBS= " + command + " >/dev/null 2>&1").c_str());
}

const std::string kTo = " 127.0.0.1:1162 ";
const std::string kLinkDown = "1.3.6.1.6.3.1.1.5.3";
const std::string kColdStart = "1.3.6.1.6.3.1.1.5.1";

class TrapLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The built-in names, as the workbench shows them by default.
    unsetenv("MIBS");
    tools::ConfigureNames(tools::MibOptions{});
  }
  void TearDown() override {
    setenv("MIBS", "", 1);
    tools::ConfigureNames(tools::MibOptions{});
  }
  // Sends with a tool and waits for the pane to show one more row.
  void SendAndWait(TTrapPane& pane, const std::string& command) {
    const int before = pane.RowCount();
    ASSERT_EQ(Shell(command), 0) << command;
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.RowCount() > before; }, 10000)) << command;
  }
};

}  // namespace

// Traps and an inform in versions 2c and 3 (authPriv, SHA-256 and AES-256)
// from net-snmp's tools, accepted by the communities and users of the saved
// agents, shown with names; a trap with another community is dropped and
// counted. Then filtered, exported and cleared.
TEST_F(TrapLiveTest, ShowsTrapsAndInformsOfVersions2cAnd3) {
  TTrapPane pane;
  pane.SetAgents({{"v2c", Agent(SnmpVersion::V2c)}, {"v3", Agent(SnmpVersion::V3)}});
  pane.SetCommunities("");
  pane.SetAddress("127.0.0.1");
  pane.SetPort("1162");
  pane.StartListening();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.ListeningPort() == 1162; }, 5000))
      << pane.Problem().toStdString();

  SendAndWait(pane,
              "snmptrap -v2c -c meadow" + kTo + "'' " + kLinkDown + " 1.3.6.1.2.1.2.2.1.1.1 i 1");
  SendAndWait(pane,
              "snmptrap -v3 -e 0x8000000001020304 -u sha256-aes256 -l authPriv -a SHA-256 "
              "-A " +
                  TestAgent::PairAuthPassword + " -x AES-256 -X " + TestAgent::PairPrivPassword +
                  kTo + "'' " + kColdStart + " 1.3.6.1.2.1.1.5.0 s v3-host");
  // snmpinform succeeds only when the pane's receiver answered.
  SendAndWait(pane, "snmpinform -v2c -c meadow -t 2 -r 1" + kTo + "'' " + kColdStart);
  ASSERT_EQ(Shell("snmptrap -v2c -c public" + kTo + "'' " + kColdStart), 0);
  auto* counts = pane.findChild<QLabel*>("trapCounts");
  ASSERT_NE(counts, nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return counts->text() == "3 received, 1 dropped (1 unknown community)"; }, 5000))
      << counts->text().toStdString();
  ASSERT_EQ(pane.RowCount(), 3);

  const QStringList v2c = pane.Row(0);
  EXPECT_EQ(v2c[1].section(':', 0, 0), "127.0.0.1");
  EXPECT_EQ(v2c.mid(2, 4), (QStringList{"2c", "trap", "community=meadow", "IF-MIB::linkDown"}));
  EXPECT_TRUE(v2c[6].startsWith("SNMPv2-MIB::sysUpTime.0 = Timeticks: (")) << v2c[6].toStdString();
  EXPECT_TRUE(
      v2c[6].endsWith("; SNMPv2-MIB::snmpTrapOID.0 = OID: IF-MIB::linkDown; "
                      "IF-MIB::ifIndex.1 = INTEGER: 1"))
      << v2c[6].toStdString();

  const QStringList v3 = pane.Row(1);
  EXPECT_EQ(v3.mid(2, 4),
            (QStringList{"3", "trap", "user=sha256-aes256 level=authPriv engine=8000000001020304",
                         "SNMPv2-MIB::coldStart"}));
  EXPECT_TRUE(v3[6].endsWith("SNMPv2-MIB::sysName.0 = STRING: \"v3-host\"")) << v3[6].toStdString();
  const QString details = pane.Details(1);
  EXPECT_TRUE(
      details.contains(" v3 trap user=sha256-aes256 level=authPriv engine=8000000001020304 "
                       "trap=SNMPv2-MIB::coldStart\n  SNMPv2-MIB::sysUpTime.0 = "))
      << details.toStdString();

  EXPECT_EQ(pane.Row(2).mid(2, 4),
            (QStringList{"2c", "inform", "community=meadow", "SNMPv2-MIB::coldStart"}));

  pane.SetFilter("V3-HOST");
  ASSERT_EQ(pane.RowCount(), 1);
  EXPECT_EQ(pane.Row(0)[2], "3");
  QTemporaryDir dir;
  QString error;
  ASSERT_TRUE(pane.ExportCsv(dir.filePath("traps.csv"), error)) << error.toStdString();
  QFile file(dir.filePath("traps.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString csv = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(csv.startsWith("time,from,version,type,sender,notification,bindings\n"));
  EXPECT_TRUE(
      csv.contains(",3,trap,user=sha256-aes256 level=authPriv engine=8000000001020304,"
                   "SNMPv2-MIB::coldStart,\"SNMPv2-MIB::sysUpTime.0 = "))
      << csv.toStdString();
  EXPECT_TRUE(csv.endsWith("\nSNMPv2-MIB::sysName.0 = STRING: \"\"v3-host\"\"\"\n"))
      << csv.toStdString();

  pane.SetFilter("");
  EXPECT_EQ(pane.RowCount(), 3);
  pane.Clear();
  EXPECT_EQ(pane.RowCount(), 0);
  pane.StopListening();
  EXPECT_EQ(pane.ListeningPort(), 0);
  // Stopped: nothing more arrives.
  EXPECT_EQ(Shell("snmptrap -v2c -c meadow" + kTo + "'' " + kColdStart), 0);
  QTest::qWait(300);
  EXPECT_EQ(pane.RowCount(), 0);
}

// A port that another receiver holds: the pane says so and is not listening.
TEST_F(TrapLiveTest, PortInUseIsTold) {
  TUDPReceiver other;
  ASSERT_TRUE(other.Bind("127.0.0.1", "1163"));
  TTrapPane pane;
  pane.SetAddress("127.0.0.1");
  pane.SetPort("1163");
  bool stopped = false;
  QObject::connect(&pane, &TTrapPane::ListeningChanged, [&](bool on) { stopped = !on; });
  pane.StartListening();
  ASSERT_TRUE(QTest::qWaitFor([&] { return stopped; }, 5000));
  EXPECT_TRUE(pane.Problem().startsWith("cannot listen on 127.0.0.1 port 1163: "))
      << pane.Problem().toStdString();
  EXPECT_TRUE(pane.Problem().contains("another trap receiver")) << pane.Problem().toStdString();
  EXPECT_EQ(pane.ListeningPort(), 0);
}
