// What a graph holds: its series (one object of one agent each), every sample
// they got, and the points drawn from them, the values or their rates per
// second. No widgets: the pane draws from it, and the samples are exported
// from it as CSV.
#pragma once

#include <QString>
#include <QTextStream>
#include <vector>

#include "tools/rate.h"
#include "workbench/graphpoller.h"

namespace kelvast::workbench {

class TGraphModel {
 public:
  // One sample as kept, with the rate it gave.
  struct TStored {
    tools::TRateSample Sample;
    qint64 WallMs = 0;
    tools::TRatePoint Rate;  // rate per second, or a gap
    QString Problem;
  };
  struct TSeries {
    int Id = 0;
    QString Agent;   // the agent's name
    QString Object;  // the object as named ("ifInOctets.1")
    QString Oid;     // dotted
    std::vector<TStored> Samples;
    tools::TRateSeries Rates{tools::TRateSeries::Mode::RatePerSecond};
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
