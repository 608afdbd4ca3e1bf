// What a graph holds: its series (one object of one agent each), every sample
// they got, and the points drawn from them, the values or their rates per
// second. No widgets: the pane draws from it, and the samples are exported
// from it as CSV.
//
// A day of samples every second for many series is millions of samples, so a
// sample is kept in 24 bytes: the number, sysUpTime, and its two times as
// offsets from the first sample of its block (a block runs until an offset no
// longer fits: days of samples). The rates are not kept: they are worked out
// again from the samples, in order, whenever drawn or exported. The problem
// texts (a handful of distinct ones per series) are kept once per series and
// named by their place, and the samples in a deque, which grows without
// copying or spare room.
#pragma once

#include <QString>
#include <QTextStream>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <vector>

#include "tools/rate.h"
#include "workbench/graphpoller.h"

namespace kelvast::workbench {

// One sample as a series gives it back. Its time on the poller's clock is
// kept to the microsecond.
struct TKeptSample {
  tools::TRateSample Sample;
  qint64 WallMs = 0;     // milliseconds since 1970 (UTC)
  uint32_t Problem = 0;  // the place of its problem text in the series' Problems (0: none)
};

// The samples of one series, in the order they came.
class TSampleStore {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TKeptSample;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TKeptSample;

    const_iterator() = default;
    TKeptSample operator*() const { return FStore->At(FIndex, FBlock); }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return FIndex == other.FIndex; }

   private:
    friend class TSampleStore;
    const_iterator(const TSampleStore* store, size_t index) : FStore(store), FIndex(index) {}
    const TSampleStore* FStore = nullptr;
    size_t FIndex = 0;
    size_t FBlock = 0;  // the block FIndex is in
  };

  size_t size() const { return FSamples.size(); }
  bool empty() const { return FSamples.empty(); }
  TKeptSample operator[](size_t i) const;
  TKeptSample front() const { return At(0, 0); }
  TKeptSample back() const { return At(FSamples.size() - 1, FBlocks.size() - 1); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, FSamples.size()); }

  void push_back(const TKeptSample& kept);
  void clear();

  // Place for this many problem texts (the last one stands for every text
  // that came after the others were taken).
  static constexpr uint32_t kProblemPlaces = 1u << 18;

 private:
  // A sample as kept: 24 bytes.
  struct TPacked {
    uint64_t Number = 0;
    uint32_t UpTime = 0;
    int32_t WallMs = 0;    // from the block's
    uint32_t TimeLow = 0;  // the low 32 bits of the microseconds from the block's time
    // State (2 bits), type (3), has sysUpTime (1), the high 8 bits of the
    // microseconds (two's complement), and from bit 14 on the problem's place.
    uint32_t Bits = 0;
  };
  static_assert(sizeof(TPacked) == 24);
  // The times the offsets of a run of samples count from: those of its first.
  struct TBlock {
    size_t First = 0;
    double Time = 0;
    qint64 WallMs = 0;
  };

  TKeptSample At(size_t index, size_t block) const;
  // The block a sample is in.
  size_t BlockOf(size_t index) const;

  std::deque<TPacked> FSamples;
  std::vector<TBlock> FBlocks;
};

class TGraphModel {
 public:
  struct TSeries {
    int Id = 0;
    QString Agent;   // the agent's name
    QString Object;  // the object as named ("ifInOctets.1")
    QString Oid;     // dotted
    TSampleStore Samples;
    // The distinct problem texts of the samples; the first is the empty one.
    std::vector<QString> Problems{QString()};
    // The rates as the samples come, and the last one's.
    tools::TRateSeries Rates{tools::TRateSeries::Mode::RatePerSecond};
    tools::TRatePoint LastRate;

    const QString& ProblemOf(const TKeptSample& kept) const { return Problems[kept.Problem]; }
  };

  // A new series; its id.
  int Add(const QString& agent, const QString& object, const QString& oid);
  void Remove(int id);
  const std::vector<TSeries>& Series() const { return FSeries; }
  const TSeries* Find(int id) const;

  // Takes a sample of a series (ignored when the series is gone); the point
  // drawn in the given mode.
  tools::TRatePoint Take(const TGraphSample& sample, tools::TRateSeries::Mode mode);

  // Calls visit(const TKeptSample&, const tools::TRatePoint&) for every
  // sample of a series in order, with the point it draws in a mode.
  template <class Visit>
  static void Walk(const TSeries& series, tools::TRateSeries::Mode mode, Visit&& visit) {
    tools::TRateSeries points(mode);
    for (const TKeptSample& kept : series.Samples) visit(kept, points.Add(kept.Sample));
  }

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
