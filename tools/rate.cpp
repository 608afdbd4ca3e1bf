#include "tools/rate.h"

#include "snmp/asn1util.h"
#include "snmp/value.h"

namespace kelvast::tools {

const char* SampleTypeName(TSampleType type) {
  switch (type) {
    case TSampleType::Counter32:
      return "Counter32";
    case TSampleType::Counter64:
      return "Counter64";
    case TSampleType::Gauge32:
      return "Gauge32";
    case TSampleType::TimeTicks:
      return "Timeticks";
    case TSampleType::Integer:
      return "INTEGER";
  }
  return "";
}

double TRateSample::Value() const {
  return Type == TSampleType::Integer ? static_cast<double>(SignedNumber())
                                      : static_cast<double>(Number);
}

void SampleFromValue(const SnmpValue& value, TRateSample& sample) {
  sample.State = TSampleState::Missing;
  sample.Number = 0;
  if (value.Malformed) return;
  switch (value.Tag) {
    case BerTag::Integer:
      if (value.Kind != ValueKind::Integer) return;
      sample.Type = TSampleType::Integer;
      sample.Number = static_cast<uint64_t>(value.Signed);
      break;
    case BerTag::Counter32:
      sample.Type = TSampleType::Counter32;
      sample.Number = value.Unsigned;
      break;
    case BerTag::Gauge32:
      sample.Type = TSampleType::Gauge32;
      sample.Number = value.Unsigned;
      break;
    case BerTag::TimeTicks:
      sample.Type = TSampleType::TimeTicks;
      sample.Number = value.Unsigned;
      break;
    case BerTag::Counter64:
      if (!value.Fits64) return;
      sample.Type = TSampleType::Counter64;
      sample.Number = value.Unsigned;
      break;
    default:
      return;
  }
  sample.State = TSampleState::Value;
}

bool AgentRestarted(const TRateSample& before, const TRateSample& after) {
  if (!before.UpTime || !after.UpTime) return false;
  if (*after.UpTime < *before.UpTime) return true;
  // Up for less time than has passed since the previous sample: started in
  // between.
  return *after.UpTime / 100.0 + kUpTimeSlack < after.Time - before.Time;
}

std::optional<double> RatePerSecond(const TRateSample& before, const TRateSample& after) {
  if (before.State != TSampleState::Value || after.State != TSampleState::Value) return {};
  if (before.Type != after.Type) return {};
  const double seconds = after.Time - before.Time;
  if (!(seconds > 0)) return {};
  if (AgentRestarted(before, after)) return {};
  double change = 0;
  switch (after.Type) {
    case TSampleType::Counter32:
      // Modulo 2^32: a counter that went down wrapped once.
      change = static_cast<uint32_t>(after.Number - before.Number);
      break;
    case TSampleType::Counter64:
      change = static_cast<double>(after.Number - before.Number);  // modulo 2^64
      break;
    case TSampleType::Gauge32:
    case TSampleType::TimeTicks:
    case TSampleType::Integer:
      change = after.Value() - before.Value();
      break;
  }
  return change / seconds;
}

TRatePoint TRateSeries::Add(const TRateSample& sample) {
  TRatePoint point;
  point.Time = sample.Time;
  switch (sample.State) {
    case TSampleState::NoAnswer:
      // The object may well be there still: the next value's rate reaches
      // back to the last one.
      return point;
    case TSampleState::Missing:
      // Gone from the agent: whatever comes back later starts afresh.
      FLast.reset();
      return point;
    case TSampleState::Value:
      break;
  }
  if (FMode == Mode::Value) {
    point.Gap = false;
    point.Value = sample.Value();
  } else if (FLast) {
    if (const std::optional<double> rate = RatePerSecond(*FLast, sample)) {
      point.Gap = false;
      point.Value = *rate;
    }
  }
  // Samples out of order (not later than the last) leave the reference as it was.
  if (!FLast || sample.Time > FLast->Time) FLast = sample;
  return point;
}

}  // namespace kelvast::tools
