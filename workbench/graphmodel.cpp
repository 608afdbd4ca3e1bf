#include "workbench/graphmodel.h"

#include <QDateTime>
#include <algorithm>
#include <climits>
#include <cmath>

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
  // The last place stands for every text that found none.
  constexpr uint32_t last = TSampleStore::kProblemPlaces - 1;
  if (problems.size() >= last) {
    if (problems.size() == last) problems.push_back("one of more distinct problems than are kept");
    return last;
  }
  problems.push_back(problem);
  return static_cast<uint32_t>(problems.size() - 1);
}

// A sample's time is kept as the microseconds from its block's: 40 bits,
// signed (six days either way).
constexpr double kTimeScale = 1e6;
constexpr int64_t kTimeLimit = int64_t{1} << 39;
constexpr uint64_t kTimeMask = (uint64_t{1} << 40) - 1;
constexpr unsigned kTimeHighShift = 6, kProblemShift = 14;
// Wall clocks further from 1970 than this (millions of years) start a block
// of their own: their differences need not fit.
constexpr qint64 kWallLimit = qint64{1} << 60;

}  // namespace

TSampleStore::const_iterator& TSampleStore::const_iterator::operator++() {
  ++FIndex;
  if (FBlock + 1 < FStore->FBlocks.size() && FIndex >= FStore->FBlocks[FBlock + 1].First) ++FBlock;
  return *this;
}

size_t TSampleStore::BlockOf(size_t index) const {
  const auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), index,
                                      [](size_t i, const TBlock& b) { return i < b.First; });
  return static_cast<size_t>(after - FBlocks.begin()) - 1;
}

TKeptSample TSampleStore::operator[](size_t i) const {
  return At(i, BlockOf(i));
}

TKeptSample TSampleStore::At(size_t index, size_t block) const {
  const TPacked& p = FSamples[index];
  const TBlock& b = FBlocks[block];
  TKeptSample k;
  tools::TRateSample& s = k.Sample;
  // The 40 bits of microseconds, sign extended.
  const uint64_t bits = uint64_t{p.Bits >> kTimeHighShift & 0xffu} << 32 | p.TimeLow;
  const int64_t micros = static_cast<int64_t>(bits ^ uint64_t{1} << 39) - kTimeLimit;
  s.Time = micros == 0 ? b.Time : b.Time + static_cast<double>(micros) / kTimeScale;
  s.State = static_cast<tools::TSampleState>(p.Bits & 3u);
  s.Type = static_cast<tools::TSampleType>(p.Bits >> 2 & 7u);
  s.Number = p.Number;
  if (p.Bits & 1u << 5) s.UpTime = p.UpTime;
  k.WallMs = b.WallMs + p.WallMs;
  k.Problem = p.Bits >> kProblemShift;
  return k;
}

void TSampleStore::push_back(const TKeptSample& kept) {
  const tools::TRateSample& s = kept.Sample;
  // Offsets from the block's times; a new block where they do not fit (a
  // pause of days, a clock set far back).
  double micros = 0;
  qint64 wall = 0;
  bool fits = false;
  if (!FBlocks.empty()) {
    const TBlock& b = FBlocks.back();
    micros = std::round((s.Time - b.Time) * kTimeScale);
    const bool near = kept.WallMs > -kWallLimit && kept.WallMs < kWallLimit &&
                      b.WallMs > -kWallLimit && b.WallMs < kWallLimit;
    if (near) wall = kept.WallMs - b.WallMs;
    fits = micros > -static_cast<double>(kTimeLimit) && micros < static_cast<double>(kTimeLimit) &&
           near && wall >= INT32_MIN && wall <= INT32_MAX;
  }
  if (!fits) {
    FBlocks.push_back({FSamples.size(), s.Time, kept.WallMs});
    micros = 0;
    wall = 0;
  }
  const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(micros)) & kTimeMask;
  TPacked p;
  p.Number = s.Number;
  p.UpTime = s.UpTime.value_or(0);
  p.WallMs = static_cast<int32_t>(wall);
  p.TimeLow = static_cast<uint32_t>(bits);
  p.Bits = static_cast<uint32_t>(s.State) | static_cast<uint32_t>(s.Type) << 2 |
           (s.UpTime ? 1u << 5 : 0u) | static_cast<uint32_t>(bits >> 32) << kTimeHighShift |
           std::min(kept.Problem, kProblemPlaces - 1) << kProblemShift;
  FSamples.push_back(p);
}

void TSampleStore::clear() {
  FSamples.clear();
  FSamples.shrink_to_fit();
  FBlocks.clear();
  FBlocks.shrink_to_fit();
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

tools::TRatePoint TGraphModel::Take(const TGraphSample& sample, tools::TRateSeries::Mode mode) {
  for (TSeries& s : FSeries) {
    if (s.Id != sample.Series) continue;
    s.Samples.push_back({sample.Sample, sample.WallMs, ProblemPlace(s.Problems, sample.Problem)});
    // The rate comes from the sample as kept, as when the rates are worked
    // out again.
    const TKeptSample kept = s.Samples.back();
    s.LastRate = s.Rates.Add(kept.Sample);
    if (mode == tools::TRateSeries::Mode::RatePerSecond) return s.LastRate;
    return tools::TRateSeries(mode).Add(kept.Sample);
  }
  return {};
}

void TGraphModel::ClearSamples() {
  for (TSeries& s : FSeries) {
    s.Samples.clear();
    s.Problems.resize(1);
    s.Rates.Restart();
    s.LastRate = {};
  }
}

void TGraphModel::WriteCsv(QTextStream& out) const {
  out << "time,agent,object,oid,type,value,sysUpTime,per_second,problem\n";
  for (const TSeries& s : FSeries) {
    Walk(s, tools::TRateSeries::Mode::RatePerSecond,
         [&](const TKeptSample& d, const tools::TRatePoint& rate) {
           const tools::TRateSample& v = d.Sample;
           const bool value = v.State == tools::TSampleState::Value;
           out << QDateTime::fromMSecsSinceEpoch(d.WallMs, Qt::UTC).toString(Qt::ISODateWithMs)
               << ',' << CsvField(s.Agent) << ',' << CsvField(s.Object) << ',' << s.Oid << ','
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
         });
  }
}

}  // namespace kelvast::workbench
