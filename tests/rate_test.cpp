// Values and rates of polled objects (tools/rate.h): counters that wrap, agents
// that restart, samples that give no rate, and series that break into gaps.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "snmp/asn1util.h"
#include "snmp/value.h"
#include "tools/rate.h"

using namespace kelvast;
using namespace kelvast::tools;

namespace {

// A sample that holds a value. Signed numbers are passed as their 64-bit two's complement pattern,
// and leaving out upTime stands for an answer without sysUpTime.
TRateSample Sample(double time, TSampleType type, uint64_t number,
                   std::optional<uint32_t> upTime = {}) {
  TRateSample s;
  s.Time = time;
  s.State = TSampleState::Value;
  s.Type = type;
  s.Number = number;
  s.UpTime = upTime;
  return s;
}

// A sample that holds no value: only its time and state are set.
TRateSample Without(double time, TSampleState state) {
  TRateSample s;
  s.Time = time;
  s.State = state;
  return s;
}

// The 64-bit operand matters: shifting a 32-bit int by 32 is undefined.
constexpr uint64_t k2p32 = uint64_t{1} << 32;
constexpr uint64_t kMax64 = ~uint64_t{0};

// Two samples in order of arrival and the rate per second between them; nullopt means that no rate
// may come out.
struct RateCase {
  const char* Name;
  TRateSample Before, After;
  std::optional<double> Rate;
};

}  // namespace

TEST(Rate, BetweenTwoSamples) {
  using T = TSampleType;
  // Wraps are counted modulo the counter's width: from 2^32 - 296 to 704 is 296 + 704 = 1000. The
  // difference must be taken in integers, because near 2^60 doubles are 256 apart and a rise of 7
  // would vanish. sysUpTime is in hundredths of a second: 5000 ticks are 50 s, too few for an
  // agent seen 60 s earlier, whereas an advance of 1050 ticks over 12 s is accepted. Taken for a
  // wrap, the fall from 4000000000 to 12 would give about 29.5 million per second.
  const RateCase cases[] = {
      {"counter32 rises", Sample(10, T::Counter32, 1000), Sample(12, T::Counter32, 3000), 1000},
      {"counter32 wraps at 2^32", Sample(0, T::Counter32, k2p32 - 296),
       Sample(1, T::Counter32, 704), 1000},
      {"counter32 wraps to just below where it was", Sample(0, T::Counter32, 10),
       Sample(1, T::Counter32, 9), static_cast<double>(k2p32 - 1)},
      {"counter32 stays", Sample(0, T::Counter32, 5), Sample(4, T::Counter32, 5), 0},
      {"counter64 wraps at 2^64", Sample(0, T::Counter64, kMax64 - 499),
       Sample(2, T::Counter64, 500), 500},
      {"counter64 above 2^53 rises by little", Sample(0, T::Counter64, (uint64_t{1} << 60) + 1),
       Sample(1, T::Counter64, (uint64_t{1} << 60) + 8), 7},
      {"gauge falls: a negative difference", Sample(0, T::Gauge32, 100), Sample(2, T::Gauge32, 40),
       -30},
      {"gauge from its top to 0 is no wrap", Sample(0, T::Gauge32, k2p32 - 1),
       Sample(1, T::Gauge32, 0), -static_cast<double>(k2p32 - 1)},
      {"integer across 0", Sample(0, T::Integer, static_cast<uint64_t>(int64_t{-5})),
       Sample(2, T::Integer, 5), 5},
      {"time ticks", Sample(0, T::TimeTicks, 100), Sample(1, T::TimeTicks, 200), 100},
      {"equal timestamps", Sample(5, T::Counter32, 1), Sample(5, T::Counter32, 2), std::nullopt},
      {"time went back", Sample(5, T::Counter32, 1), Sample(4, T::Counter32, 2), std::nullopt},
      {"type changed", Sample(0, T::Counter32, 1), Sample(1, T::Gauge32, 2), std::nullopt},
      {"sysUpTime went back: a restart, not a wrap", Sample(0, T::Counter32, 4000000000u, 500000),
       Sample(10, T::Counter32, 12, 300), std::nullopt},
      {"sysUpTime went back, counter rose", Sample(0, T::Counter64, 10, 500000),
       Sample(10, T::Counter64, 20, 300), std::nullopt},
      {"up for less time than passed: restarted in between", Sample(0, T::Counter32, 100, 1000),
       Sample(60, T::Counter32, 200, 5000), std::nullopt},
      {"sysUpTime within the slack", Sample(0, T::Counter32, 100, 1000),
       Sample(12, T::Counter32, 200, 1000 + 1050), 100.0 / 12},
      {"sysUpTime ran on: a wrap counts", Sample(0, T::Counter32, k2p32 - 1, 1000),
       Sample(1, T::Counter32, 1, 1100), 2},
      {"no sysUpTime in one answer", Sample(0, T::Counter32, 100, 1000),
       Sample(1, T::Counter32, 300), 200},
      {"no value before", Without(0, TSampleState::NoAnswer), Sample(1, T::Counter32, 1),
       std::nullopt},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<double> rate = RatePerSecond(c.Before, c.After);
    // Must come before the values are compared: once both agree on having a rate, c.Rate can be
    // dereferenced. A failure here ends the test, skipping the remaining cases.
    ASSERT_EQ(rate.has_value(), c.Rate.has_value());
    if (rate) {
      EXPECT_DOUBLE_EQ(*rate, *c.Rate);
    }
  }
}

// A series of samples, in order, and the points they make in each mode.
TEST(Rate, SeriesBreaksWhereNoRateCanBeTrusted) {
  using T = TSampleType;
  // The two states without a value act differently on the rate that follows. After NoAnswer the
  // earlier sample still serves: (700 - 300) / 2 s = 200. After Missing it is dropped: 105 to 1000
  // over 2 s would give 447.5, but a gap is expected. A restart gives a gap as well, yet its
  // sample becomes the new base, hence (105 - 5) / 1 s = 100.
  const std::vector<TRateSample> samples = {
      Sample(0, T::Counter32, 100, 100),   // first: no rate yet
      Sample(1, T::Counter32, 300, 200),   // 200/s
      Without(2, TSampleState::NoAnswer),  // a timeout: a gap
      Sample(3, T::Counter32, 700, 400),   // 400 over 2 s, back to the last value
      Sample(4, T::Counter32, 5, 50),      // the agent restarted: a gap
      Sample(5, T::Counter32, 105, 150),   // 100/s from the restart on
      Without(6, TSampleState::Missing),   // the object went away
      Sample(7, T::Counter32, 1000, 350),  // back: starts afresh
      Sample(8, T::Counter32, 1010, 450),  // 10/s
      Sample(8, T::Counter32, 1020, 450),  // the same time again: a gap
      Sample(9, T::Counter32, 1030, 550),  // from the sample at 8 that was kept
  };
  // Value is compared only where Gap is false; the 0 beside a gap is a filler.
  struct Expected {
    bool Gap;
    double Value;
  };
  // The last rate shows which of the two samples at time 8 is kept: 1030 - 1010 = 20, while the
  // second one would give 10.
  const std::vector<Expected> rates = {{true, 0},   {false, 200}, {true, 0},  {false, 200},
                                       {true, 0},   {false, 100}, {true, 0},  {true, 0},
                                       {false, 10}, {true, 0},    {false, 20}};
  // In this mode a gap appears only where the sample has no value. Restarts and repeated times do
  // not matter, since nothing is subtracted.
  const std::vector<Expected> values = {{false, 100},  {false, 300},  {true, 0},    {false, 700},
                                        {false, 5},    {false, 105},  {true, 0},    {false, 1000},
                                        {false, 1010}, {false, 1020}, {false, 1030}};
  // Each series remembers earlier samples by itself, so both can be fed from the same list without
  // affecting each other.
  TRateSeries rate(TRateSeries::Mode::RatePerSecond), value(TRateSeries::Mode::Value);
  // Order matters, as the point Add returns depends on the samples added before it.
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const TRatePoint r = rate.Add(samples[i]);
    const TRatePoint v = value.Add(samples[i]);
    // A gap carries its sample's time too, so this is checked for every point.
    EXPECT_EQ(r.Time, samples[i].Time);
    EXPECT_EQ(r.Gap, rates[i].Gap);
    if (!r.Gap) {
      EXPECT_DOUBLE_EQ(r.Value, rates[i].Value);
    }
    EXPECT_EQ(v.Gap, values[i].Gap);
    if (!v.Gap) {
      EXPECT_DOUBLE_EQ(v.Value, values[i].Value);
    }
  }
}

// Turning a decoded value into a sample: numeric types give a number, while anything that is not a
// usable number gives Missing and not a wrong 0.
TEST(Rate, SampleFromDecodedValue) {
  struct Case {
    const char* Name;
    SnmpValue Value;
    TSampleState State;
    TSampleType Type;
    double Number;
  };
  // Sets both number fields, so a case can show which one is read: the INTEGER of -42 has 0 in
  // Unsigned. Counter32, Gauge32 and TimeTicks share the kind Unsigned32, so only the tag tells
  // their sample types apart.
  auto value = [](int32_t tag, ValueKind kind, uint64_t u, int64_t s = 0) {
    SnmpValue v;
    v.Tag = tag;
    v.Kind = kind;
    v.Unsigned = u;
    v.Signed = s;
    return v;
  };
  SnmpValue huge = value(BerTag::Counter64, ValueKind::Counter64, 0);
  // The tag and kind are those of a good Counter64; this flag alone has to make the sample
  // Missing.
  huge.Fits64 = false;
  // Signed holds a plausible 3, so the case fails if the number is taken without looking at
  // Malformed.
  SnmpValue malformed = value(BerTag::Integer, ValueKind::Integer, 0, 3);
  malformed.Malformed = true;
  const Case cases[] = {
      {"Counter32", value(BerTag::Counter32, ValueKind::Unsigned32, 4294967295u),
       TSampleState::Value, TSampleType::Counter32, 4294967295.0},
      {"Counter64", value(BerTag::Counter64, ValueKind::Counter64, kMax64), TSampleState::Value,
       TSampleType::Counter64, static_cast<double>(kMax64)},
      {"Gauge32", value(BerTag::Gauge32, ValueKind::Unsigned32, 7), TSampleState::Value,
       TSampleType::Gauge32, 7},
      {"TimeTicks", value(BerTag::TimeTicks, ValueKind::Unsigned32, 9), TSampleState::Value,
       TSampleType::TimeTicks, 9},
      {"negative INTEGER", value(BerTag::Integer, ValueKind::Integer, 0, -42), TSampleState::Value,
       TSampleType::Integer, -42},
      {"Counter64 beyond 64 bits", huge, TSampleState::Missing, TSampleType::Gauge32, 0},
      {"malformed INTEGER", malformed, TSampleState::Missing, TSampleType::Gauge32, 0},
      {"noSuchInstance", value(ExceptionTag::NoSuchInstance, ValueKind::Exception, 0),
       TSampleState::Missing, TSampleType::Gauge32, 0},
      {"OCTET STRING", value(BerTag::OctetString, ValueKind::OctetString, 0), TSampleState::Missing,
       TSampleType::Gauge32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRateSample s;
    SampleFromValue(c.Value, s);
    EXPECT_EQ(s.State, c.State);
    // For a Missing sample the type and number in the table are fillers and are not compared.
    if (s.State != TSampleState::Value) continue;
    EXPECT_EQ(s.Type, c.Type);
    // The comparison is in doubles, so the largest Counter64, 2^64 - 1, is checked only as its
    // rounded value 2^64.
    EXPECT_DOUBLE_EQ(s.Value(), c.Number);
  }
}
