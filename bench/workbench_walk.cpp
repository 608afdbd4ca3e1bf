// The workbench's walk as the window runs it: the results pane (and the
// session log beside it in a tab, as the main window has them) on an agent,
// the bulkwalk operation on one subtree, timed from Run until the last row is
// in the table's model and the table has been painted with it. Meanwhile a
// timer on the window's thread fires every 2 ms and records the gaps between
// its firings: the longest time the window did not answer, and the processor
// time the window's thread spent within that gap (on a shared machine a gap
// also holds the waits for a core). Prints, per walk and over the walks, the
// time, the rows and the gaps (largest, 99th percentile), and the window's
// thread's processor time over the walk. With CLI (the path of kelvast-snmp),
// each walk follows the command line's bulkwalk of the same object to
// /dev/null, timed from the start of the process to its end, so that each pair
// shares the load of the moment; the ratio of the pair, and the processor time
// (user and system) of the command line's process and of this one over the
// walk. scripts/bench-workbench runs it against kelvast-snmp simulate.
//   workbench_walk_bench HOST PORT OBJECT [WALKS [ROWS [CLI]]]
#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/agent.h"
#include "tools/names.h"
#include "workbench/resultspane.h"
#include "workbench/sessionlog.h"

using namespace kelvast;
using namespace kelvast::workbench;

namespace {

// This thread's processor time in milliseconds.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The processor time, user and system, of this process or of its children that ended.
double UsageMs(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct TWalkFigures {
  double Ms = 0;
  qsizetype Rows = 0;
  double MaxGapMs = 0;
  double P99GapMs = 0;
  double MaxGapCpuMs = 0;   // the most processor time spent within one gap
  double CpuMs = 0;         // the window's thread over the walk
  double ProcessCpuMs = 0;  // the whole process (every thread) over the walk
  double CliMs = 0;         // the command line's walk just before
  double CliCpuMs = 0;
  size_t Turns = 0;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s HOST PORT OBJECT [WALKS [ROWS]]\n", argv[0]);
    return 2;
  }
  const int walks = argc > 4 ? std::atoi(argv[4]) : 5;
  const qsizetype expected = argc > 5 ? std::atoll(argv[5]) : 0;
  const QString cliPath = argc > 6 ? QString::fromUtf8(argv[6]) : QString();
  // The names the program uses (the built-in ones unless MIBS says otherwise).
  tools::ConfigureNames({});

  tools::TAgentTarget agent;
  agent.Host = argv[1];
  agent.Port = argv[2];
  agent.Version = SnmpVersion::V2c;
  agent.Community = "public";
  QTabWidget window;
  auto* pane = new TResultsPane([agent] { return agent; });
  auto* log = new TSessionLog;
  window.addTab(pane, "Results");
  window.addTab(log, "Log");
  QObject::connect(pane, &TResultsPane::Logged, log, &TSessionLog::Add);
  window.resize(1400, 900);
  window.show();
  QApplication::processEvents();
  auto* table = pane->findChild<QTableView*>("results");
  pane->SetOperation("bulkwalk");
  pane->SetObject(QString::fromUtf8(argv[3]));

  std::vector<TWalkFigures> results;
  std::vector<double> allGaps, allGapsCpu;  // every walk's, for the percentile
  for (int w = 0; w < walks; ++w) {
    TWalkFigures f;
    if (!cliPath.isEmpty()) {
      QProcess cli;
      cli.setStandardInputFile(QProcess::nullDevice());
      cli.setStandardOutputFile(QProcess::nullDevice());
      cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      const double before = UsageMs(RUSAGE_CHILDREN);
      QElapsedTimer cliClock;
      cliClock.start();
      cli.start(cliPath, {"bulkwalk", "-v", "2c", "-c", "public",
                          QString::fromUtf8(argv[1]) + ':' + QString::fromUtf8(argv[2]),
                          QString::fromUtf8(argv[3])});
      if (!cli.waitForFinished(60000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "the command line's walk failed\n");
        return 1;
      }
      f.CliMs = static_cast<double>(cliClock.nsecsElapsed()) / 1e6;
      f.CliCpuMs = UsageMs(RUSAGE_CHILDREN) - before;
    }
    std::vector<double> gaps, gapsCpu;
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    double lastCpu = 0;
    const auto turn = [&] {
      const qint64 now = clock.nsecsElapsed();
      const double cpu = CpuMs();
      gaps.push_back(static_cast<double>(now - lastTurn) / 1e6);
      gapsCpu.push_back(cpu - lastCpu);
      lastTurn = now;
      lastCpu = cpu;
    };
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, turn);
    bool done = false;
    // Connected after the pane's own handler: the rows are in, the columns fitted.
    const QMetaObject::Connection finished =
        QObject::connect(&pane->Runner(), &TOperationRunner::Finished, pane,
                         [&](const QString& error, bool, quint64, qint64) {
                           if (!error.isEmpty())
                             std::fprintf(stderr, "walk failed: %s\n", qPrintable(error));
                           done = true;
                         });
    log->Clear();
    clock.start();
    const double cpuStart = lastCpu = CpuMs();
    const double processStart = UsageMs(RUSAGE_SELF);
    tick.start();
    pane->Run();
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    table->viewport()->repaint();  // the last rows on the screen
    f.Ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    f.Rows = table->model()->rowCount();
    f.CpuMs = CpuMs() - cpuStart;
    f.ProcessCpuMs = UsageMs(RUSAGE_SELF) - processStart;
    tick.stop();
    QObject::disconnect(finished);
    turn();  // the gap from the last firing to the end counts too
    f.MaxGapMs = *std::max_element(gaps.begin(), gaps.end());
    f.MaxGapCpuMs = *std::max_element(gapsCpu.begin(), gapsCpu.end());
    f.P99GapMs = Percentile(gaps, 0.99);
    allGaps.insert(allGaps.end(), gaps.begin(), gaps.end());
    allGapsCpu.insert(allGapsCpu.end(), gapsCpu.begin(), gapsCpu.end());
    f.Turns = gaps.size();
    std::printf(
        "walk %d: %lld rows in %6.1f ms; window's thread: %5.1f ms processor, largest "
        "gap %5.1f ms (%4.1f ms processor), 99th percentile %5.1f ms (%zu turns)\n",
        w + 1, static_cast<long long>(f.Rows), f.Ms, f.CpuMs, f.MaxGapMs, f.MaxGapCpuMs, f.P99GapMs,
        f.Turns);
    if (!cliPath.isEmpty())
      std::printf(
          "        command line just before: %6.1f ms (%5.1f ms processor); ratio %.2f; "
          "processor: workbench %5.1f ms, ratio %.2f\n",
          f.CliMs, f.CliCpuMs, f.Ms / f.CliMs, f.ProcessCpuMs, f.ProcessCpuMs / f.CliCpuMs);
    if (expected > 0 && f.Rows != expected) {
      std::fprintf(stderr, "expected %lld rows\n", static_cast<long long>(expected));
      return 1;
    }
    results.push_back(f);
    QApplication::processEvents();
  }
  std::vector<double> ms, maxGap, maxGapCpu, cli, ratio, cpuRatio;
  for (const TWalkFigures& f : results) {
    if (!cliPath.isEmpty()) {
      cli.push_back(f.CliMs);
      ratio.push_back(f.Ms / f.CliMs);
      cpuRatio.push_back(f.ProcessCpuMs / f.CliCpuMs);
    }
    ms.push_back(f.Ms);
    maxGap.push_back(f.MaxGapMs);
    maxGapCpu.push_back(f.MaxGapCpuMs);
  }
  const auto worst = [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
  };
  std::printf(
      "median of %d walks: %.1f ms; largest gap: median %.1f ms, worst %.1f ms (processor "
      "within a gap at most %.1f ms); the %zu gaps of all walks: 99th percentile %.1f ms "
      "(processor %.1f ms)\n",
      walks, Percentile(ms, 0.5), Percentile(maxGap, 0.5), worst(maxGap), worst(maxGapCpu),
      allGaps.size(), Percentile(allGaps, 0.99), Percentile(allGapsCpu, 0.99));
  if (!cliPath.isEmpty())
    std::printf(
        "command line: median %.1f ms; ratio of the pairs: median %.2f (%.2f to %.2f); "
        "processor time ratio: median %.2f\n",
        Percentile(cli, 0.5), Percentile(ratio, 0.5), Percentile(ratio, 0), Percentile(ratio, 1),
        Percentile(cpuRatio, 0.5));
  // For the script: the median time, the worst gap, the 99th percentile of
  // all gaps, the most processor time within a gap, the command line's median
  // time, the median ratio of the pairs and of their processor times.
  std::printf("RESULT %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", Percentile(ms, 0.5), worst(maxGap),
              Percentile(allGaps, 0.99), worst(maxGapCpu), Percentile(cli, 0.5),
              Percentile(ratio, 0.5), Percentile(cpuRatio, 0.5));
  return 0;
}
