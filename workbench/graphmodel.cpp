#include "workbench/graphmodel.h"

#include <QDateTime>
#include <algorithm>

#include "workbench/graphsupport.h"

namespace kelvast::workbench {

namespace {

// The place of a problem text among a series' problems, added when new.
uint32_t ProblemPlace(std::vector<QString>& problems, const QString& problem) {
  if (problem.isEmpty()) return 0;
  // Few distinct texts come (timeouts, refusals, missing objects); the most
  // recent one is the likeliest.
  for (size_t i = problems.size(); i-- > 1;)
    if (problems[i] == problem) return static_cast<uint32_t>(i);
  problems.push_back(problem);
  return static_cast<uint32_t>(problems.size() - 1);
}

}  // namespace

TGraphModel::TStored::TStored(const tools::TRateSample& sample, qint64 wallMs,
                              const tools::TRatePoint& rate, uint32_t problem)
    : FTime(sample.Time),
      FWallMs(wallMs),
      FNumber(sample.Number),
      FRate(rate.Gap ? 0 : rate.Value),
      FUpTime(sample.UpTime.value_or(0)),
      FBits(static_cast<uint32_t>(sample.State) | static_cast<uint32_t>(sample.Type) << 2 |
            (sample.UpTime ? 1u << 5 : 0u) | (rate.Gap ? 1u << 6 : 0u) | problem << kProblemShift) {
}

tools::TRateSample TGraphModel::TStored::Sample() const {
  tools::TRateSample s;
  s.Time = FTime;
  s.State = static_cast<tools::TSampleState>(FBits & 3u);
  s.Type = static_cast<tools::TSampleType>(FBits >> 2 & 7u);
  s.Number = FNumber;
  if (FBits & 1u << 5) s.UpTime = FUpTime;
  return s;
}

tools::TRatePoint TGraphModel::TStored::Rate() const {
  tools::TRatePoint p;
  p.Time = FTime;
  p.Gap = (FBits & 1u << 6) != 0;
  if (!p.Gap) p.Value = FRate;
  return p;
}

int TGraphModel::Add(const QString& agent, const QString& object, const QString& oid) {
  TSeries s;
  s.Id = FNextId++;
  s.Agent = agent;
  s.Object = object;
  s.Oid = oid;
  FSeries.push_back(std::move(s));
  return FSeries.back().Id;
}

void TGraphModel::Remove(int id) {
  std::erase_if(FSeries, [id](const TSeries& s) { return s.Id == id; });
}

const TGraphModel::TSeries* TGraphModel::Find(int id) const {
  for (const TSeries& s : FSeries)
    if (s.Id == id) return &s;
  return nullptr;
}

tools::TRatePoint TGraphModel::PointOf(const TStored& stored, tools::TRateSeries::Mode mode) {
  if (mode == tools::TRateSeries::Mode::RatePerSecond) return stored.Rate();
  const tools::TRateSample sample = stored.Sample();
  tools::TRatePoint p;
  p.Time = sample.Time;
  p.Gap = sample.State != tools::TSampleState::Value;
  if (!p.Gap) p.Value = sample.Value();
  return p;
}

tools::TRatePoint TGraphModel::Take(const TGraphSample& sample, tools::TRateSeries::Mode mode) {
  for (TSeries& s : FSeries) {
    if (s.Id != sample.Series) continue;
    const tools::TRatePoint rate = s.Rates.Add(sample.Sample);
    s.Samples.emplace_back(sample.Sample, sample.WallMs, rate,
                           ProblemPlace(s.Problems, sample.Problem));
    return PointOf(s.Samples.back(), mode);
  }
  return {};
}

void TGraphModel::ClearSamples() {
  for (TSeries& s : FSeries) {
    s.Samples.clear();
    s.Samples.shrink_to_fit();
    s.Problems.resize(1);
    s.Rates.Restart();
  }
}

void TGraphModel::WriteCsv(QTextStream& out) const {
  out << "time,agent,object,oid,type,value,sysUpTime,per_second,problem\n";
  for (const TSeries& s : FSeries) {
    for (const TStored& d : s.Samples) {
      const tools::TRateSample v = d.Sample();
      const tools::TRatePoint rate = d.Rate();
      const bool value = v.State == tools::TSampleState::Value;
      out << QDateTime::fromMSecsSinceEpoch(d.WallMs(), Qt::UTC).toString(Qt::ISODateWithMs) << ','
          << CsvField(s.Agent) << ',' << CsvField(s.Object) << ',' << s.Oid << ','
          << (value ? tools::SampleTypeName(v.Type) : "") << ',';
      if (value) {
        if (v.Type == tools::TSampleType::Integer)
          out << static_cast<qint64>(v.SignedNumber());
        else
          out << static_cast<quint64>(v.Number);
      }
      out << ',';
      if (v.UpTime) out << *v.UpTime;
      out << ',';
      if (!rate.Gap) out << QString::number(rate.Value, 'g', 15);
      out << ',' << CsvField(s.ProblemOf(d)) << '\n';
    }
  }
}

}  // namespace kelvast::workbench
