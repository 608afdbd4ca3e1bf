// Values and rates of polled objects: what a graph draws from the samples of
// one object of one agent. A sample holds the value as it came (with its type)
// and the agent's sysUpTime.0 from the same answer; a series turns samples into
// points, each a number or a gap.
//
// Rates per second: counters (Counter32, Counter64) from their increase, a
// counter that went down having wrapped once at 2^32 or 2^64; gauges, integers
// and time ticks as the plain difference (which may be negative). No rate is
// made, and the point is a gap, where none can be trusted: the first sample,
// samples at the same time, a change of type, an agent that restarted between
// the two samples (its sysUpTime went back, or is shorter than the time since
// the previous sample), and the first value after the object was missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvast {
struct SnmpValue;
}  // namespace kelvast

namespace kelvast::tools {

// The numeric types a graph draws.
enum class TSampleType : uint8_t { Counter32, Counter64, Gauge32, TimeTicks, Integer };

// The type's name as a line shows it ("Counter32", "Gauge32", "Timeticks", "INTEGER").
const char* SampleTypeName(TSampleType type);

// What came for the object in one poll.
enum class TSampleState : uint8_t {
  Value,     // a number (Type and Number)
  Missing,   // the agent has no such object or instance (or a value that is no number)
  NoAnswer,  // nothing came (timeout, refusal, an error status)
};

struct TRateSample {
  double Time = 0;  // seconds, on the poller's steady clock
  TSampleState State = TSampleState::NoAnswer;
  TSampleType Type = TSampleType::Gauge32;
  // The number: unsigned types as they are, Integer as its two's complement
  // bits (use SignedNumber).
  uint64_t Number = 0;
  // sysUpTime.0 of the same answer, in hundredths of a second.
  std::optional<uint32_t> UpTime;

  int64_t SignedNumber() const { return static_cast<int64_t>(Number); }
  // The number as drawn.
  double Value() const;
};

// Takes a decoded value into a sample: the numeric types as Value, an
// exception or a value of another type as Missing.
void SampleFromValue(const SnmpValue& value, TRateSample& sample);

// How far sysUpTime may fall short of the time between two samples, in
// seconds, before the agent is taken to have restarted in between (the
// answers' travel and the poller's clock make up the rest).
constexpr double kUpTimeSlack = 2.0;

// True when the agent restarted between the two samples, as their sysUpTime
// tells (false when either has none).
bool AgentRestarted(const TRateSample& before, const TRateSample& after);

// The rate per second from before to after (two samples with values); none
// where the samples give no trustworthy rate (see above).
std::optional<double> RatePerSecond(const TRateSample& before, const TRateSample& after);

// One point of a series.
struct TRatePoint {
  double Time = 0;
  bool Gap = true;  // nothing to draw here: the line breaks
  double Value = 0;
};

// Turns the samples of one object, in order, into points: the values
// themselves or their rate per second.
class TRateSeries {
 public:
  enum class Mode : uint8_t { Value, RatePerSecond };
  explicit TRateSeries(Mode mode = Mode::Value) : FMode(mode) {}

  Mode GetMode() const { return FMode; }
  TRatePoint Add(const TRateSample& sample);
  // Forgets what came before: the next value starts afresh.
  void Restart() { FLast.reset(); }

 private:
  Mode FMode;
  // The last sample with a value; none at the start and after a Missing one.
  std::optional<TRateSample> FLast;
};

}  // namespace kelvast::tools
