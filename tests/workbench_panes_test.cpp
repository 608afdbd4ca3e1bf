// The workbench's panes without a network: what the graph draws from the
// samples it is given (gaps, wraps, restarts), what it exports, and how an
// answer becomes a sample.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "snmp/asn1util.h"
#include "snmp/snmpasync.h"
#include "snmp/snmpsend.h"
#include "window_support.h"
#include "workbench/diagnosepane.h"
#include "workbench/graphmodel.h"
#include "workbench/graphpane.h"
#include "workbench/graphthin.h"
#include "workbench/sessionlog.h"
#include "workbench/statusline.h"

using namespace kelvast;
using namespace kelvast::workbench;

namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

tools::TAgentTarget Nowhere() {
  tools::TAgentTarget t;
  t.Host = "127.0.0.1";
  t.Port = "9";
  t.Version = SnmpVersion::V2c;
  t.Community = "public";
  return t;
}

TGraphSample Counter(int series, double time, uint64_t number, uint32_t upTime) {
  TGraphSample s;
  s.Series = series;
  s.Sample.Time = time;
  s.WallMs = 1'800'000'000'000 + static_cast<qint64>(time * 1000);
  s.Sample.State = tools::TSampleState::Value;
  s.Sample.Type = tools::TSampleType::Counter32;
  s.Sample.Number = number;
  s.Sample.UpTime = upTime;
  return s;
}

TGraphSample Failed(int series, double time, tools::TSampleState state, const char* problem) {
  TGraphSample s;
  s.Series = series;
  s.Sample.Time = time;
  s.WallMs = 1'800'000'000'000 + static_cast<qint64>(time * 1000);
  s.Sample.State = state;
  s.Problem = problem;
  return s;
}

std::vector<std::vector<double>> Drawn(const TGraphPane& pane, int id) {
  std::vector<std::vector<double>> pieces;
  for (QLineSeries* line : pane.Lines(id)) {
    pieces.emplace_back();
    for (const QPointF& p : line->points()) pieces.back().push_back(p.y());
  }
  return pieces;
}

class GraphPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pane.SetPaused(true);  // nothing is asked: the test hands the samples over
    pane.SetAgents({{"lab", Nowhere()}, {"bench, rack 2", Nowhere()}});
  }
  int OnlySeries() const {
    EXPECT_EQ(pane.Model().Series().size(), 1u);
    return pane.Model().Series().empty() ? 0 : pane.Model().Series().front().Id;
  }
  TGraphPane pane;
};

}  // namespace

TEST_F(GraphPaneTest, AddsObjectsByNameAndRefusesWhatItCannotAsk) {
  EXPECT_EQ(pane.AddSeries("lab", "IF-MIB::ifInOctets.1"), "");
  const TGraphModel::TSeries& s = pane.Model().Series().front();
  EXPECT_EQ(s.Object, "ifInOctets.1");
  EXPECT_EQ(s.Oid, "1.3.6.1.2.1.2.2.1.10.1");
  EXPECT_EQ(s.Agent, "lab");
  EXPECT_EQ(pane.AddSeries("lab", "1.3.6.1.2.1.1.3.0"), "");

  EXPECT_NE(pane.AddSeries("elsewhere", "ifInOctets.1"), "");
  EXPECT_NE(pane.AddSeries("lab", "ifNoSuchColumn.1"), "");
  EXPECT_NE(pane.AddSeries("lab", "  "), "");
  EXPECT_EQ(pane.Model().Series().size(), 2u);
  // An agent with a context is asked in it (GraphLive.AsksTheAgentsContext).
  tools::TAgentTarget context = Nowhere();
  context.Version = SnmpVersion::V3;
  context.Context = "vlan-7";
  pane.SetAgents({{"ctx", context}});
  EXPECT_EQ(pane.AddSeries("ctx", "ifInOctets.1"), "");
  EXPECT_EQ(pane.Model().Series().size(), 3u);
}

// A counter that wraps, an agent that restarts and a timeout, drawn as values
// and as rates: the rate line breaks where the agent restarted and where no
// answer came, and never shows a spike.
TEST_F(GraphPaneTest, RatesBreakAtRestartsAndSurviveWraps) {
  ASSERT_EQ(pane.AddSeries("lab", "ifInOctets.1"), "");
  const int id = OnlySeries();
  pane.SetMode(tools::TRateSeries::Mode::RatePerSecond);
  const std::vector<TGraphSample> samples = {
      Counter(id, 0, 4294967000u, 1000), Counter(id, 1, 704, 1100),  // wrapped: 1000 a second
      Counter(id, 2, 2704, 1200),        Counter(id, 3, 10, 50),     // restarted
      Counter(id, 4, 510, 150),          Failed(id, 5, tools::TSampleState::NoAnswer, "timeout"),
      Counter(id, 6, 1510, 350),  // 500 a second over the two seconds
  };
  for (const TGraphSample& s : samples) pane.TakeSample(s);

  using Pieces = std::vector<std::vector<double>>;
  EXPECT_EQ(Drawn(pane, id), (Pieces{{1000, 2000}, {500}, {500}}));

  // The same samples as values: a break only where no value came.
  pane.SetMode(tools::TRateSeries::Mode::Value);
  EXPECT_EQ(Drawn(pane, id), (Pieces{{4294967000.0, 704, 2704, 10, 510}, {1510}}));

  // A sample of a series that was removed meanwhile is dropped.
  pane.RemoveSeries(id);
  pane.TakeSample(Counter(id, 7, 2000, 450));
  EXPECT_TRUE(pane.Model().Series().empty());
  EXPECT_TRUE(pane.Lines(id).empty());
}

TEST_F(GraphPaneTest, ExportsEverySampleAsCsv) {
  ASSERT_EQ(pane.AddSeries("bench, rack 2", "ifInOctets.1"), "");
  const int id = OnlySeries();
  pane.TakeSample(Counter(id, 0, 4294967295u, 1000));
  pane.TakeSample(Counter(id, 2, 99, 1200));
  pane.TakeSample(Failed(id, 4, tools::TSampleState::Missing, "noSuchInstance"));

  QTemporaryDir dir;
  const QString path = dir.filePath("samples.csv");
  QString error;
  ASSERT_TRUE(pane.ExportCsv(path, error)) << error.toStdString();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string csv = file.readAll().toStdString();
  EXPECT_EQ(csv,
            "time,agent,object,oid,type,value,sysUpTime,per_second,problem\n"
            "2027-01-15T08:00:00.000Z,\"bench, rack 2\",ifInOctets.1,1.3.6.1.2.1.2.2.1.10.1,"
            "Counter32,4294967295,1000,,\n"
            "2027-01-15T08:00:02.000Z,\"bench, rack 2\",ifInOctets.1,1.3.6.1.2.1.2.2.1.10.1,"
            "Counter32,99,1200,50,\n"
            "2027-01-15T08:00:04.000Z,\"bench, rack 2\",ifInOctets.1,1.3.6.1.2.1.2.2.1.10.1,"
            ",,,,noSuchInstance\n");

  EXPECT_FALSE(pane.ExportCsv(dir.filePath("no/such/dir/samples.csv"), error));
  EXPECT_FALSE(error.isEmpty());

  // Clear forgets the samples, not the series.
  pane.ClearSamples();
  ASSERT_EQ(pane.Model().Series().size(), 1u);
  EXPECT_TRUE(pane.Model().Series().front().Samples.empty());
  EXPECT_TRUE(pane.Lines(id).empty());
}

// The model keeps a sample compactly (its times as offsets within a block of
// samples) and works the rates out again: every field comes back as it was
// taken (the poller's time to the microsecond), across blocks begun by a
// pause of days and by a wall clock set back, and the rates walked are those
// the samples give in order.
TEST(GraphModel, GivesBackEverySampleAndItsRate) {
  struct Case {
    double time;
    qint64 wallMs;
    tools::TSampleState state;
    tools::TSampleType type;
    uint64_t number;
    std::optional<uint32_t> upTime;
    const char* problem;
  };
  using S = tools::TSampleState;
  using T = tools::TSampleType;
  const qint64 wall = 1'800'000'000'000;
  const double day = 86400;
  const Case cases[] = {
      {1000.25, wall, S::Value, T::Counter32, 4294967000u, 100000, ""},
      {1000.75, wall + 500, S::Value, T::Counter32, 204, 100050, ""},  // wrapped
      {1001.000001, wall + 750, S::Value, T::Counter32, 800, std::nullopt, ""},
      {1002.1, wall + 1850, S::NoAnswer, T::Gauge32, 0, std::nullopt, "timeout"},
      {1003.1, wall + 2850, S::Value, T::Counter32, 1800, 100260, ""},
      // Ten days later: a block of its own.
      {1003.1 + 10 * day, wall + 864'002'850, S::Value, T::Counter64, ~uint64_t{0}, 2000, ""},
      {1004.1 + 10 * day, wall + 864'003'850, S::Value, T::Counter64, 99, 2100, ""},  // wrapped
      // The wall clock set back a year: a block of its own; then one that is
      // out of order on the poller's clock.
      {1005.1 + 10 * day, wall - 365 * 86'400'000LL, S::Missing, T::Gauge32, 0, 2200,
       "noSuchInstance"},
      {1006.1 + 10 * day, wall - 365 * 86'400'000LL + 1000, S::Value, T::Integer,
       static_cast<uint64_t>(int64_t{-5}), 2300, ""},
      {1005.6 + 10 * day, wall - 365 * 86'400'000LL + 1500, S::Value, T::Integer,
       static_cast<uint64_t>(int64_t{-9}), 2350, "timeout"},
      {1007.1 + 10 * day, wall - 365 * 86'400'000LL + 2000, S::Value, T::Integer, 7, 2400, ""},
  };
  TGraphModel model;
  const int id = model.Add("lab", "ifInOctets.1", "1.3.6.1.2.1.2.2.1.10.1");
  std::vector<TGraphSample> taken;
  std::vector<tools::TRatePoint> rates;
  tools::TRateSeries expected(tools::TRateSeries::Mode::RatePerSecond);
  for (const Case& c : cases) {
    TGraphSample s;
    s.Series = id;
    s.Sample.Time = c.time;
    s.WallMs = c.wallMs;
    s.Sample.State = c.state;
    s.Sample.Type = c.type;
    s.Sample.Number = c.number;
    s.Sample.UpTime = c.upTime;
    s.Problem = c.problem;
    const tools::TRatePoint point = model.Take(s, tools::TRateSeries::Mode::RatePerSecond);
    rates.push_back(expected.Add(s.Sample));
    EXPECT_EQ(point.Gap, rates.back().Gap);
    taken.push_back(s);
  }
  const TGraphModel::TSeries& series = *model.Find(id);
  ASSERT_EQ(series.Samples.size(), taken.size());
  const auto same = [&](const TKeptSample& kept, size_t i) {
    SCOPED_TRACE(i);
    const TGraphSample& s = taken[i];
    EXPECT_NEAR(kept.Sample.Time, s.Sample.Time, 1e-7);
    EXPECT_EQ(kept.WallMs, s.WallMs);
    EXPECT_EQ(kept.Sample.State, s.Sample.State);
    EXPECT_EQ(kept.Sample.Number, s.Sample.Number);
    EXPECT_EQ(kept.Sample.UpTime, s.Sample.UpTime);
    EXPECT_EQ(kept.Sample.Type, s.Sample.Type);
    EXPECT_EQ(series.ProblemOf(kept), s.Problem);
  };
  for (size_t i = 0; i < taken.size(); ++i) same(series.Samples[i], i);
  size_t i = 0;
  TGraphModel::Walk(series, tools::TRateSeries::Mode::RatePerSecond,
                    [&](const TKeptSample& kept, const tools::TRatePoint& rate) {
                      same(kept, i);
                      EXPECT_EQ(rate.Gap, rates[i].Gap) << i;
                      if (!rate.Gap) {
                        EXPECT_NEAR(rate.Value, rates[i].Value, 1e-6) << i;
                      }
                      ++i;
                    });
  EXPECT_EQ(i, taken.size());
  // The wraps are counted once: 1000 a second, and 100 a second over the
  // 64-bit wrap.
  EXPECT_NEAR(rates[1].Value, 1000, 1e-9);
  EXPECT_NEAR(rates[6].Value, 100, 1e-9);
  EXPECT_FALSE(series.LastRate.Gap);
  EXPECT_NEAR(series.LastRate.Value, rates.back().Value, 1e-6);
}

// Thinning keeps, of each column, the lowest and the highest point in the
// order they came, and the line's two ends.
TEST(GraphThin, KeepsTheLowestAndHighestOfEachColumn) {
  using Points = QList<QPointF>;
  const Points flat = {{0, 1}, {1, 1}, {2, 1},  {3, 100}, {4, 1},
                       {5, 1}, {6, 1}, {7, -5}, {8, 1},   {9, 2}};
  const struct {
    const char* what;
    Points in;
    double width;
    Points out;
  } cases[] = {
      {"no width: every point", flat, 0, flat},
      {"a spike up and a dip down stay", flat, 5, {{0, 1}, {3, 100}, {7, -5}, {9, 2}}},
      {"the highest before the lowest stays before it",
       {{0, 0}, {1, 9}, {2, -9}, {3, 0}},
       10,
       {{0, 0}, {1, 9}, {2, -9}, {3, 0}}},
      {"one column per point: every point", flat, 1, flat},
      {"one point", {{4, 4}}, 5, {{4, 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ThinLine(c.in, 0, c.width), c.out) << c.what;
}

// A long series is drawn thinned to the chart's width: far fewer points than
// samples, with every extreme and the gap where no answer came still drawn.
TEST_F(GraphPaneTest, ThinsLongSeriesKeepingExtremesAndGaps) {
  ASSERT_EQ(pane.AddSeries("lab", "ifInOctets.1"), "");
  const int id = OnlySeries();
  pane.resize(800, 600);
  pane.show();
  QApplication::processEvents();
  std::vector<TGraphSample> samples;
  for (int t = 0; t < 20000; ++t) {
    if (t >= 9000 && t < 9010) {
      samples.push_back(Failed(id, t, tools::TSampleState::NoAnswer, "timeout"));
      continue;
    }
    // A slow saw with one spike up and one dip down.
    uint64_t value = 1000 + static_cast<uint64_t>(t % 500);
    if (t == 4321) value = 90000;
    if (t == 15555) value = 3;
    samples.push_back(Counter(id, t, value, static_cast<uint32_t>(t * 100 + 100)));
  }
  pane.TakeSamples(samples);

  const std::vector<QLineSeries*> lines = pane.Lines(id);
  ASSERT_EQ(lines.size(), 2u);
  const struct {
    double first, last, low, high;
  } expected[] = {{0, 8999, 1000, 90000}, {9010, 19999, 3, 1499}};
  qsizetype drawn = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const QList<QPointF> points = lines[i]->points();
    ASSERT_FALSE(points.isEmpty());
    drawn += points.size();
    const qint64 base = 1'800'000'000'000;
    EXPECT_EQ(points.front().x(), static_cast<double>(base + expected[i].first * 1000));
    EXPECT_EQ(points.back().x(), static_cast<double>(base + expected[i].last * 1000));
    double low = points.front().y(), high = low;
    for (const QPointF& p : points) {
      low = std::min(low, p.y());
      high = std::max(high, p.y());
    }
    EXPECT_EQ(low, expected[i].low);
    EXPECT_EQ(high, expected[i].high);
  }
  EXPECT_LT(drawn, 2000);
  // The model keeps every sample.
  EXPECT_EQ(pane.Model().Series().front().Samples.size(), samples.size());

  // Zoomed in, the range shown has every sample again.
  QChart* chart = pane.Chart();
  const QRectF area = chart->plotArea();
  chart->zoomIn(
      QRectF(area.left() + area.width() * 0.5, area.top(), area.width() / 40, area.height()));
  QApplication::processEvents();
  auto* axis = qobject_cast<QDateTimeAxis*>(chart->axes(Qt::Horizontal).front());
  ASSERT_NE(axis, nullptr);
  const double from = static_cast<double>(axis->min().toMSecsSinceEpoch());
  const double to = static_cast<double>(axis->max().toMSecsSinceEpoch());
  qsizetype shown = 0, inRange = 0;
  for (QLineSeries* line : pane.Lines(id))
    for (const QPointF& p : line->points()) shown += p.x() >= from && p.x() <= to;
  for (const TGraphSample& sample : samples)
    inRange += sample.Sample.State == tools::TSampleState::Value &&
               static_cast<double>(sample.WallMs) >= from &&
               static_cast<double>(sample.WallMs) <= to;
  EXPECT_GT(inRange, 100);
  EXPECT_EQ(shown, inRange);
  chart->zoomReset();
  QApplication::processEvents();

  // One more sample after the gap goes on the last piece.
  pane.TakeSample(Counter(id, 20000, 1000, 2000100));
  EXPECT_EQ(pane.Lines(id).size(), 2u);
  EXPECT_EQ(pane.Lines(id).back()->points().back(), QPointF(1'800'020'000'000.0, 1000));
}

// How answers become samples: the object's value with the agent's sysUpTime,
// whichever order the bindings come in, and the reasons when no value came.
TEST(GraphAnswer, ReadsTheObjectAndSysUpTime) {
  const OidArcs object = {1, 3, 6, 1, 2, 1, 2, 2, 1, 10, 1};
  const std::string objectText = "1.3.6.1.2.1.2.2.1.10.1";
  const std::string upTime = "1.3.6.1.2.1.1.3.0";
  struct Case {
    const char* Name;
    TAsyncStatus Status;
    int32_t ErrorStatus;
    std::vector<std::tuple<std::string, std::string, int32_t>> Bindings;
    tools::TSampleState State;
    uint64_t Number;
    std::optional<uint32_t> UpTime;
    QString Problem;
  };
  const Case cases[] = {
      {"value then sysUpTime",
       TAsyncStatus::Answered,
       0,
       {{objectText, "4000000000", BerTag::Counter32}, {upTime, "12345", BerTag::TimeTicks}},
       tools::TSampleState::Value,
       4000000000u,
       12345u,
       ""},
      {"sysUpTime first",
       TAsyncStatus::Answered,
       0,
       {{upTime, "7", BerTag::TimeTicks}, {objectText, "5", BerTag::Counter32}},
       tools::TSampleState::Value,
       5,
       7u,
       ""},
      {"no such instance",
       TAsyncStatus::Answered,
       0,
       {{objectText, "", ExceptionTag::NoSuchInstance}, {upTime, "7", BerTag::TimeTicks}},
       tools::TSampleState::Missing,
       0,
       7u,
       "noSuchInstance"},
      {"a string",
       TAsyncStatus::Answered,
       0,
       {{objectText, "eth0", BerTag::OctetString}, {upTime, "7", BerTag::TimeTicks}},
       tools::TSampleState::Missing,
       0,
       7u,
       "STRING is no number"},
      {"version 1: noSuchName",
       TAsyncStatus::Answered,
       2,
       {{objectText, "", BerTag::Null}, {upTime, "", BerTag::Null}},
       tools::TSampleState::Missing,
       0,
       std::nullopt,
       "noSuchName"},
      {"genErr",
       TAsyncStatus::Answered,
       5,
       {},
       tools::TSampleState::NoAnswer,
       0,
       std::nullopt,
       "genErr"},
      {"another object",
       TAsyncStatus::Answered,
       0,
       {{"1.3.6.1.2.1.2.2.1.10.2", "5", BerTag::Counter32}},
       tools::TSampleState::NoAnswer,
       0,
       std::nullopt,
       "the answer does not hold the object"},
      {"timeout",
       TAsyncStatus::TimedOut,
       0,
       {},
       tools::TSampleState::NoAnswer,
       0,
       std::nullopt,
       "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSNMPRec reply;
    reply.PDUType = PduType::GetResponse;
    reply.ErrorStatus = c.ErrorStatus;
    for (const auto& [oid, value, tag] : c.Bindings) reply.AddVariable(oid, value, tag);
    TAsyncResult result;
    result.Status = c.Status;
    result.Reply = c.Status == TAsyncStatus::Answered ? &reply : nullptr;
    TGraphSample s;
    s.Sample.UpTime = 99;  // from an earlier answer: must not stay
    ReadGraphAnswer(result, object, s);
    EXPECT_EQ(s.Sample.State, c.State);
    if (c.State == tools::TSampleState::Value) {
      EXPECT_EQ(s.Sample.Number, c.Number);
    }
    EXPECT_EQ(s.Sample.UpTime, c.UpTime);
    EXPECT_EQ(s.Problem, c.Problem);
  }
}

namespace {

tools::TCheckStep Step(const char* id, tools::TCheckVerdict verdict, const char* summary,
                       std::vector<std::string> evidence, bool commands) {
  tools::TCheckStep s;
  s.Id = id;
  s.Title = std::string(1, static_cast<char>(id[0] - 'a' + 'A')) + (id + 1);
  s.Verdict = verdict;
  s.Summary = summary;
  s.Evidence = std::move(evidence);
  if (commands)
    s.Commands.push_back({std::string("kelvast-snmp get -v 2c -c meadow 127.0.0.1 ") + id,
                          std::string("snmpget -v 2c -c meadow 127.0.0.1 ") + id});
  return s;
}

}  // namespace

// The steps of a run as they come, on the run's own thread: each shown with
// its verdict, evidence and command lines, which copy to the clipboard.
TEST(DiagnosePane, ShowsStepsAsTheyFinish) {
  std::atomic<bool> offTheUiThread{false};
  const auto ui = std::this_thread::get_id();
  tools::TAgentTarget seen;
  bool writeAsked = false;
  TDiagnosePane pane([&](const tools::TAgentTarget& agent, const tools::TCheckSettings& settings,
                         const std::function<void(const tools::TCheckStep&)>& onStep) {
    offTheUiThread = std::this_thread::get_id() != ui;
    seen = agent;
    writeAsked = settings.WriteTest;
    tools::TCheckReport report;
    report.AnyAnswer = true;
    report.Requests = 12;
    report.Steps = {
        Step("reach", tools::TCheckVerdict::Ok, "answers on 127.0.0.1:161", {"sysUpTime.0 in 2 ms"},
             true),
        Step("credentials", tools::TCheckVerdict::Problem, "the privacy passphrase is wrong",
             {"decryption error with AES", "authNoPriv works"}, true),
        Step("write", tools::TCheckVerdict::Skipped, "not asked for", {}, false)};
    for (const tools::TCheckStep& s : report.Steps) {
      onStep(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return report;
  });
  pane.SetAgents({{"lab", Nowhere()}});
  pane.SetWriteTest(true);
  EXPECT_FALSE(pane.Run("elsewhere"));
  ASSERT_TRUE(pane.Run("lab"));
  EXPECT_FALSE(pane.Run("lab"));  // one run at a time
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.Running(); }, 5000));
  QCoreApplication::processEvents();

  EXPECT_TRUE(offTheUiThread);
  EXPECT_EQ(seen.Host, "127.0.0.1");
  EXPECT_TRUE(writeAsked);
  ASSERT_EQ(pane.Steps().size(), 3u);
  EXPECT_EQ(pane.Status().toStdString(), "Done: 1 problem(s), 0 warning(s), 12 request(s) sent");
  EXPECT_EQ(pane.StepText(1).toStdString(),
            "Credentials: problem\nthe privacy passphrase is wrong\n"
            "  decryption error with AES\n  authNoPriv works\n\n"
            "kelvast-snmp get -v 2c -c meadow 127.0.0.1 credentials\n"
            "snmpget -v 2c -c meadow 127.0.0.1 credentials\n");

  auto* tree = pane.findChild<QTreeWidget*>("diagnoseSteps");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  const QTreeWidgetItem* problem = tree->topLevelItem(1);
  EXPECT_EQ(problem->text(1), "problem");
  EXPECT_FALSE(problem->icon(0).isNull());
  EXPECT_TRUE(problem->isExpanded());
  EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());
  EXPECT_EQ(problem->childCount(), 3);  // two lines of evidence, the commands

  pane.CopyCommands(0);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "kelvast-snmp get -v 2c -c meadow 127.0.0.1 reach\n"
            "snmpget -v 2c -c meadow 127.0.0.1 reach");
}

// Cancel reaches the run through its flag; the steps done so far stay.
TEST(DiagnosePane, CancelEndsTheRun) {
  TDiagnosePane pane([](const tools::TAgentTarget&, const tools::TCheckSettings& settings,
                        const std::function<void(const tools::TCheckStep&)>& onStep) {
    tools::TCheckReport report;
    report.Steps.push_back(Step("reach", tools::TCheckVerdict::Ok, "answers", {}, false));
    onStep(report.Steps.back());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!settings.Cancel->load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    report.Cancelled = settings.Cancel->load();
    return report;
  });
  pane.SetAgents({{"lab", Nowhere()}});
  ASSERT_TRUE(pane.Run("lab"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.Steps().size() == 1; }, 5000));
  pane.Cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.Running(); }, 5000));
  EXPECT_TRUE(pane.Status().startsWith("Cancelled")) << pane.Status().toStdString();
  EXPECT_EQ(pane.Steps().size(), 1u);
}

// A pane closed during a run stops it and waits for it.
TEST(DiagnosePane, ClosingDuringARunEndsIt) {
  std::atomic<bool> ended{false};
  {
    TDiagnosePane pane([&](const tools::TAgentTarget&, const tools::TCheckSettings& settings,
                           const std::function<void(const tools::TCheckStep&)>& onStep) {
      tools::TCheckReport report;
      while (!settings.Cancel->load()) {
        onStep(Step("reach", tools::TCheckVerdict::Ok, "answers", {}, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ended = true;
      return report;
    });
    pane.SetAgents({{"lab", Nowhere()}});
    ASSERT_TRUE(pane.Run("lab"));
    QTest::qWait(50);
  }
  EXPECT_TRUE(ended);
  QCoreApplication::processEvents();  // what the run posted went with the pane
}

// The log keeps what comes while it is hidden and lays it out when shown, in
// order, each entry once; what comes while it is shown follows.
TEST(SessionLog, HiddenEntriesAppearWhenShownOnce) {
  TSessionLog log;
  auto* text = log.findChild<QPlainTextEdit*>("log");
  ASSERT_NE(text, nullptr);
  const auto reply = [](int32_t id, const char* value) {
    TSNMPRec r;
    r.Version = SnmpVersion::V2c;
    r.PDUType = PduType::GetResponse;
    r.ID = id;
    r.AddVariable("1.3.6.1.2.1.1.5.0", value, BerTag::OctetString);
    return LogEntryOf(false, "127.0.0.1:161", r, std::string("\x30\x00", 2), id);
  };
  log.Add(reply(1, "first"));
  log.Add(LogFailure("127.0.0.1:161", "no answer"));
  QTest::qWait(250);
  EXPECT_TRUE(text->toPlainText().isEmpty()) << "laid out while hidden";
  log.show();
  QString shown = text->toPlainText();
  EXPECT_TRUE(shown.contains("Response id 1\n") && shown.contains("STRING: \"first\"") &&
              shown.indexOf("Response id 1") < shown.indexOf("no answer"))
      << shown.toStdString();
  log.Add(reply(2, "second"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return text->toPlainText().contains("STRING: \"second\""); }));
  shown = text->toPlainText();
  EXPECT_EQ(shown.count("Response id 1\n"), 1) << shown.toStdString();
  EXPECT_EQ(shown.count("no answer"), 1) << shown.toStdString();
  EXPECT_EQ(log.Entries().size(), 3);
}

// A status line that changes many times a second (a walk's progress) repaints
// itself alone: nothing around it is laid out again, so the tabs it sits in
// are not painted whole for every new count. A text wider than the line is
// shown whole in its tool tip.
TEST(StatusLine, NewTextsLeaveTheLayoutAroundAlone) {
  QTabWidget tabs;
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  auto* line = new TStatusLine("progress");
  layout->addWidget(line, 1);
  layout->addWidget(new QPushButton("Copy"));
  tabs.addTab(page, "Results");
  tabs.resize(400, 100);
  tabs.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
  QTest::qWait(50);  // settled after showing
  struct Count : QObject {
    int Layouts = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++Layouts;
      return false;
    }
  } count;
  tabs.installEventFilter(&count);
  page->installEventFilter(&count);
  for (int i = 0; i < 50; ++i) {
    line->setText(QString("%1 objects, %2 s…").arg(i * 1000).arg(i / 10.0));
    QApplication::processEvents();
  }
  EXPECT_EQ(count.Layouts, 0);
  EXPECT_EQ(line->Label()->text(), "49000 objects, 4.9 s…");
  EXPECT_TRUE(line->toolTip().isEmpty());
  const QString wide = QString("no answer from ") + QString(200, QLatin1Char('x'));
  line->setText(wide);
  EXPECT_EQ(line->toolTip(), wide);
  EXPECT_EQ(tabs.findChild<QLabel*>("progress"), line->Label());
}
