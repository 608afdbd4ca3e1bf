// The workbench's graph with a day of samples: 20 series sampled every second
// for 24 simulated hours (no network: the samples are made here and handed to
// the pane as the poller would), then the memory the process holds and the
// time of a full redraw of the chart, offscreen, at the whole day and zoomed
// into one hour. Prints the figures; scripts/bench-workbench runs it.
//   workbench_graph_bench [SERIES [SECONDS [ROUNDS_PER_BATCH]]]
#include <time.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/agent.h"
#include "workbench/graphpane.h"

using namespace kelvast;
using namespace kelvast::workbench;

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 where there is none.
long StatusKb(const char* field) {
  QFile file("/proc/self/status");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return -1;
  const QByteArray prefix = QByteArray(field) + ':';
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith(prefix))
      return line.mid(prefix.size()).trimmed().split(' ').front().toLong();
  return -1;
}

void Memory(const char* when) {
  std::printf("%-34s VmRSS %7.1f MB   VmHWM %7.1f MB\n", when, StatusKb("VmRSS") / 1024.0,
              StatusKb("VmHWM") / 1024.0);
}

// This thread's processor time in milliseconds: on a shared, loaded machine
// the wall-clock figures include the waits for a core.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Renders the chart view offscreen, as a paint event would, n times; the
// median and the slowest in milliseconds.
void TimeRedraw(const char* what, QChartView* view, int n) {
  QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms, cpu;
  for (int i = 0; i < n; ++i) {
    QApplication::processEvents();
    image.fill(Qt::white);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuMs();
    QPainter painter(&image);
    view->render(&painter);
    painter.end();
    cpu.push_back(CpuMs() - cpuStart);
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::printf("%-34s median %7.2f ms (cpu %7.2f ms)   max %7.2f ms   (%d renders of %dx%d)\n", what,
              Median(ms), Median(cpu), *std::max_element(ms.begin(), ms.end()), n, view->width(),
              view->height());
}

qsizetype PointsDrawn(const TGraphPane& pane) {
  qsizetype n = 0;
  for (const TGraphModel::TSeries& s : pane.Model().Series())
    for (QLineSeries* line : pane.Lines(s.Id)) n += line->count();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int seriesCount = argc > 1 ? std::atoi(argv[1]) : 20;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 86400;
  // Rounds handed over at once.
  const int batchRounds = argc > 3 ? std::atoi(argv[3]) : 3600;
  Memory("start");

  TGraphPane pane;
  pane.SetPaused(true);  // nothing is asked: the samples come from here
  tools::TAgentTarget agent;
  agent.Host = "127.0.0.1";
  agent.Port = "9";
  agent.Version = SnmpVersion::V2c;
  agent.Community = "public";
  pane.SetAgents({{"lab", agent}});
  pane.SetMode(tools::TRateSeries::Mode::RatePerSecond);
  std::vector<int> ids;
  for (int i = 1; i <= seriesCount; ++i) {
    if (!pane.AddSeries("lab", QString("ifInOctets.%1").arg(i)).isEmpty()) return 1;
    ids.push_back(pane.Model().Series().back().Id);
  }
  pane.resize(1600, 1000);
  pane.show();
  QApplication::processEvents();
  auto* view = pane.findChild<QChartView*>("graphView");
  Memory("empty pane shown");

  // Counters that grow by a traffic that rises and falls over the day, with
  // a burst now and then, and wrap at 2^32; an hour with no answers in the
  // middle of one series.
  const qint64 start = 1'800'000'000'000;
  std::vector<uint64_t> counter(ids.size());
  std::vector<TGraphSample> batch;
  QElapsedTimer feed;
  feed.start();
  for (int t = 0; t < seconds; ++t) {
    for (size_t i = 0; i < ids.size(); ++i) {
      TGraphSample s;
      s.Series = ids[i];
      s.Sample.Time = t;
      s.WallMs = start + static_cast<qint64>(t) * 1000;
      if (i == 0 && t >= 40000 && t < 43600) {
        s.Sample.State = tools::TSampleState::NoAnswer;
        s.Problem = "timeout";
      } else {
        const double rate = 1e6 * (1.5 + std::sin(t / 8000.0 + static_cast<double>(i))) +
                            ((t * 7919 + static_cast<int>(i) * 104729) % 997) * 1000.0 +
                            (t % 3600 == static_cast<int>(i) ? 5e7 : 0);
        counter[i] = (counter[i] + static_cast<uint64_t>(rate)) & 0xffffffffu;
        s.Sample.State = tools::TSampleState::Value;
        s.Sample.Type = tools::TSampleType::Counter32;
        s.Sample.Number = counter[i];
        s.Sample.UpTime = static_cast<uint32_t>(t) * 100u + 1000u;
      }
      batch.push_back(s);
    }
    if (batch.size() >= static_cast<size_t>(batchRounds) * ids.size() || t + 1 == seconds) {
      pane.TakeSamples(batch);
      batch.clear();
      // What the event loop does between two turns.
      QApplication::sendPostedEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // The benchmark's own buffer is not the graph's memory.
  std::vector<TGraphSample>().swap(batch);
  QApplication::processEvents();
  std::printf("fed %d series x %d samples in %.2f s; %lld points drawn\n", seriesCount, seconds,
              static_cast<double>(feed.nsecsElapsed()) / 1e9,
              static_cast<long long>(PointsDrawn(pane)));
  Memory("after the day");

  TimeRedraw("redraw, whole day", view, 21);

  // One more round, as the poller delivers it: every series one sample.
  {
    std::vector<double> ms, cpu;
    for (int round = 0; round < 21; ++round) {
      QElapsedTimer timer;
      timer.start();
      const double cpuStart = CpuMs();
      for (size_t i = 0; i < ids.size(); ++i) {
        TGraphSample s;
        s.Series = ids[i];
        s.Sample.Time = seconds + round;
        s.WallMs = start + static_cast<qint64>(seconds + round) * 1000;
        s.Sample.State = tools::TSampleState::Value;
        s.Sample.Type = tools::TSampleType::Counter32;
        counter[i] = (counter[i] + 1'000'000) & 0xffffffffu;
        s.Sample.Number = counter[i];
        s.Sample.UpTime = static_cast<uint32_t>(seconds + round) * 100u + 1000u;
        pane.TakeSample(s);
      }
      QApplication::sendPostedEvents();
      cpu.push_back(CpuMs() - cpuStart);
      ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-34s median %7.2f ms (cpu %7.2f ms)   max %7.2f ms\n",
                "one round of 20 samples taken", Median(ms), Median(cpu),
                *std::max_element(ms.begin(), ms.end()));
  }

  // Zoomed into the hour in the middle of the day, as a rubber band does.
  QChart* chart = pane.Chart();
  const QRectF area = chart->plotArea();
  chart->zoomIn(
      QRectF(area.left() + area.width() * 0.5, area.top(), area.width() / 24, area.height()));
  QApplication::sendPostedEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::printf("zoomed: %lld points drawn\n", static_cast<long long>(PointsDrawn(pane)));
  TimeRedraw("redraw, one hour", view, 21);
  Memory("at the end");
  return 0;
}
