// The workbench's panes against real peers in a network namespace of their
// own: the graph polling the private snmpd.
#include <gtest/gtest.h>

#include <QLineSeries>
#include <QTest>
#include <string>

#include "agent_fixture.h"
#include "window_support.h"
#include "workbench/graphpane.h"

using namespace kelvast;
using namespace kelvast::workbench;

namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
const ::testing::Environment* const agentEnvironment =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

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
    for (size_t i = 0; i < s.Samples.size(); ++i) {
      const TGraphModel::TStored& d = s.Samples[i];
      EXPECT_EQ(d.Problem, "");
      ASSERT_EQ(d.Sample.State, tools::TSampleState::Value);
      EXPECT_EQ(d.Sample.Type, tools::TSampleType::Counter32);
      EXPECT_TRUE(d.Sample.UpTime.has_value());
      EXPECT_GE(d.Sample.Number, last);
      last = d.Sample.Number;
      EXPECT_EQ(d.Rate.Gap, i == 0);
      if (i > 0) {
        EXPECT_GE(d.Rate.Value, 0);
      }
    }
    // What the chart shows: one piece, a point for every sample but the first.
    const std::vector<QLineSeries*> lines = pane.Lines(s.Id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(static_cast<size_t>(lines[0]->count()), s.Samples.size() - 1);
    EXPECT_EQ(lines[0]->name(), s.Agent + ": ifInOctets.1");
  }
}
