#include "workbench/graphmodel.h"

#include <QDateTime>
#include <algorithm>

#include "tools/csv.h"

namespace kelvast::workbench {

namespace {

QString CsvField(const QString& text) {
  return QString::fromStdString(tools::CsvField(text.toStdString()));
}

}  // namespace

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
  if (mode == tools::TRateSeries::Mode::RatePerSecond) return stored.Rate;
  tools::TRatePoint p;
  p.Time = stored.Sample.Time;
  p.Gap = stored.Sample.State != tools::TSampleState::Value;
  if (!p.Gap) p.Value = stored.Sample.Value();
  return p;
}

tools::TRatePoint TGraphModel::Take(const TGraphSample& sample, tools::TRateSeries::Mode mode) {
  for (TSeries& s : FSeries) {
    if (s.Id != sample.Series) continue;
    TStored stored;
    stored.Sample = sample.Sample;
    stored.WallMs = sample.WallMs;
    stored.Problem = sample.Problem;
    stored.Rate = s.Rates.Add(sample.Sample);
    s.Samples.push_back(stored);
    return PointOf(s.Samples.back(), mode);
  }
  return {};
}

void TGraphModel::ClearSamples() {
  for (TSeries& s : FSeries) {
    s.Samples.clear();
    s.Rates.Restart();
  }
}

void TGraphModel::WriteCsv(QTextStream& out) const {
  out << "time,agent,object,oid,type,value,sysUpTime,per_second,problem\n";
  for (const TSeries& s : FSeries) {
    for (const TStored& d : s.Samples) {
      const tools::TRateSample& v = d.Sample;
      const bool value = v.State == tools::TSampleState::Value;
      out << QDateTime::fromMSecsSinceEpoch(d.WallMs, Qt::UTC).toString(Qt::ISODateWithMs) << ','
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
      if (!d.Rate.Gap) out << QString::number(d.Rate.Value, 'g', 15);
      out << ',' << CsvField(d.Problem) << '\n';
    }
  }
}

}  // namespace kelvast::workbench
