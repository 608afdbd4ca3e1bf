// What a graph holds: its series (one object of one agent each), every sample
// they got, and the points drawn from them, the values or their rates per
// second. No widgets: the pane draws from it, and the samples are exported
// from it as CSV.
//
// A day of samples every second for many series is millions of samples, so a
// sample is kept in 40 bytes: the problem texts (a handful of distinct ones
// per series) are kept once per series and named by their place, and the
// samples in a deque, which grows without copying or spare room.
#pragma once

#include <QString>
#include <QTextStream>
#include <cstdint>
#include <deque>
#include <vector>

#include "tools/rate.h"
#include "workbench/graphpoller.h"

namespace kelvast::workbench {

class TGraphModel {
 public:
  // One sample as kept, with the rate it gave.
  class TStored {
   public:
    TStored() = default;
    TStored(const tools::TRateSample& sample, qint64 wallMs, const tools::TRatePoint& rate,
            uint32_t problem);

    tools::TRateSample Sample() const;
    tools::TRatePoint Rate() const;  // rate per second, or a gap
    qint64 WallMs() const { return FWallMs; }
    // The place of the problem text in the series' Problems (0: none).
    uint32_t Problem() const { return FBits >> kProblemShift; }

   private:
    static constexpr unsigned kProblemShift = 8;
    double FTime = 0;
    qint64 FWallMs = 0;
    uint64_t FNumber = 0;
    double FRate = 0;
    uint32_t FUpTime = 0;
    // State (2 bits), type (3), has sysUpTime (1), rate is a gap (1), and
    // from bit 8 on the problem's place.
    uint32_t FBits = 0;
  };
  struct TSeries {
    int Id = 0;
    QString Agent;   // the agent's name
    QString Object;  // the object as named ("ifInOctets.1")
    QString Oid;     // dotted
    std::deque<TStored> Samples;
    // The distinct problem texts of the samples; the first is the empty one.
    std::vector<QString> Problems{QString()};
    tools::TRateSeries Rates{tools::TRateSeries::Mode::RatePerSecond};

    const QString& ProblemOf(const TStored& stored) const { return Problems[stored.Problem()]; }
  };

  // A new series; its id.
  int Add(const QString& agent, const QString& object, const QString& oid);
  void Remove(int id);
  const std::vector<TSeries>& Series() const { return FSeries; }
  const TSeries* Find(int id) const;

  // Takes a sample of a series (ignored when the series is gone); the point
  // drawn in the given mode.
  tools::TRatePoint Take(const TGraphSample& sample, tools::TRateSeries::Mode mode);
  // The point a kept sample draws in a mode.
  static tools::TRatePoint PointOf(const TStored& stored, tools::TRateSeries::Mode mode);

  // Forgets every sample (the series stay).
  void ClearSamples();

  // Every sample of every series, series after series: time (UTC, ISO 8601
  // with milliseconds), agent, object, OID, type, value, sysUpTime (ticks),
  // the rate per second (empty where there is none) and the problem.
  void WriteCsv(QTextStream& out) const;

 private:
  std::vector<TSeries> FSeries;
  int FNextId = 1;
};

}  // namespace kelvast::workbench
