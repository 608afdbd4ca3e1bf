/*
 * Answers decoded SNMP requests from a recording so that it looks like a live device. Answer is
 * the way in: it reads the asked identifiers, applies the forced errors, then serves the request
 * by its PDU type through Get and Next. Next only finds a position in the recording and leaves the
 * value to Get, which prefers what a SET stored and passes recorded values through Vary. Answer
 * alone changes the set values and the counts, and an error met halfway discards the bindings
 * built so far.
 */
#include "tools/simulator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "snmp/asn1util.h"
#include "snmp/snmpsend.h"

namespace kelvast {

namespace {

namespace Status {
constexpr int32_t TooBig = 1;
constexpr int32_t NoSuchName = 2;
constexpr int32_t BadValue = 3;
constexpr int32_t WrongType = 7;
constexpr int32_t NoCreation = 11;
constexpr int32_t NotWritable = 17;
}  // namespace Status

const OidArcs kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};

// Reads the content octets as a big-endian number: the octets 01 00 give 256. A ninth, leading
// zero octet is shifted out harmlessly, and empty content gives 0.
uint64_t Counter64Value(const std::string& content) {
  uint64_t v = 0;
  for (unsigned char c : content) v = v << 8 | c;
  return v;
}

// Whether a missing identifier looks like another instance of an object the
// recording has: a recorded identifier of the same length that differs only
// in the last arc (sysName.1 beside sysName.0, ifDescr.9 beside ifDescr.1).
// The recording knows no definitions, so longer indexes count as objects.
bool SiblingInstance(const std::vector<RecordedObject>& objects, const OidArcs& oid) {
  if (oid.empty()) return false;
  const OidArcs parent(oid.begin(), oid.end() - 1);
  // The early break relies on the recording being sorted: once an identifier lies outside the
  // parent, no later one can lie inside it.
  for (size_t n = NextRecorded(objects, parent); n < objects.size(); ++n) {
    const OidArcs& o = objects[n].Oid;
    if (o.size() < parent.size() || !std::equal(parent.begin(), parent.end(), o.begin())) break;
    if (o.size() == oid.size()) return true;
  }
  return false;
}

// The encoded size of a response, without moving its request-id on.
size_t EncodedSize(TSNMPRec& response) {
  const int32_t id = response.ID;
  const size_t size = response.BuildPacket().size();
  // BuildPacket changes the ID, and a response must carry the request's own or the requester
  // cannot match it.
  response.ID = id;
  return size;
}

}  // namespace

SimulatedDevice::SimulatedDevice(std::shared_ptr<const std::vector<RecordedObject>> recording,
                                 SimVariations variations, uint64_t startMs)
    : FRecording(std::move(recording)), FVariations(std::move(variations)), FStartMs(startMs) {}

// Devices that share the old recording keep it. The start time stays, so uptime and counters run
// on. A set value whose object the new recording lacks still answers GET, but Next walks the
// recording alone.
void SimulatedDevice::Reload(std::shared_ptr<const std::vector<RecordedObject>> recording) {
  FRecording = std::move(recording);
}

void SimulatedDevice::Vary(Found& f, uint64_t nowMs) const {
  // A time before the start counts as zero seconds; the plain unsigned subtraction would wrap to a
  // huge number.
  const double seconds = static_cast<double>(nowMs - std::min(nowMs, FStartMs)) / 1000.0;
  if (f.Tag == BerTag::TimeTicks && f.Oid == kSysUpTime && FVariations.RunningUptime) {
    // TimeTicks are hundredths of a second: a recorded 5000 reads 5250 after 2.5 s. The cast below
    // wraps the sum at 32 bits.
    const uint64_t ticks = ReadUnsigned(f.Text) + static_cast<uint64_t>(seconds * 100);
    f.Text = std::to_string(static_cast<uint32_t>(ticks));
    return;
  }
  if (FVariations.CounterRate <= 0) return;
  // fmod keeps the product below 2^64, because converting a larger double to uint64_t is
  // undefined. The additions below then wrap by type: a Counter32 at 4294967290 that grows by 10
  // reads 4.
  const uint64_t growth =
      static_cast<uint64_t>(std::fmod(FVariations.CounterRate * seconds, 18446744073709551616.0));
  if (f.Tag == BerTag::Counter32)
    f.Text = std::to_string(static_cast<uint32_t>(ReadUnsigned(f.Text) + growth));
  else if (f.Tag == BerTag::Counter64)
    f.Text = Counter64Text(Counter64Value(f.Text) + growth);
}

bool SimulatedDevice::Get(const OidArcs& oid, uint64_t nowMs, Found& out) const {
  const auto set = FSetValues.find(oid);
  if (set != FSetValues.end()) {
    // A set value is returned without Vary, so a counter or uptime once written stands still.
    out = Found{oid, set->second.Tag, set->second.Text};
    return true;
  }
  const RecordedObject* o = FindRecorded(*FRecording, oid);
  if (o == nullptr) return false;
  out = Found{o->Oid, o->Tag, o->Text};
  Vary(out, nowMs);
  return true;
}

bool SimulatedDevice::Next(const OidArcs& oid, uint64_t nowMs, Found& out) const {
  const std::vector<RecordedObject>& objects = *FRecording;
  if (objects.empty()) return false;
  const size_t i = FVariations.OutOfOrder.count(oid) ? 0 : NextRecorded(objects, oid);
  if (i >= objects.size()) return false;
  // Going through Get makes a walk show set values and variations just as a GET does.
  return Get(objects[i].Oid, nowMs, out);
}

bool SimulatedDevice::Answer(const TSNMPRec& request, TSNMPRec& response, uint64_t nowMs,
                             size_t maxSize) {
  const int32_t type = request.PDUType;
  const bool v1 = request.Version == SnmpVersion::V1;
  if (type != PduType::GetRequest && type != PduType::GetNextRequest &&
      type != PduType::SetRequest && (type != PduType::GetBulkRequest || v1))
    return false;
  // Counts requests that get an answer, error responses included; dropped PDUs have already
  // returned.
  ++FRequests;
  response.Reset();
  response.Version = request.Version;
  response.Community = request.Community;
  response.PDUType = PduType::GetResponse;
  response.ID = request.ID;
  response.ErrorStatus = 0;
  response.ErrorIndex = 0;

  const int32_t count = request.VariableCount();
  std::vector<OidArcs> asked(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    asked[static_cast<size_t>(i)] = OidArcsFromText(request.Variable(i).OidText);

  // An error for the whole request: the request's bindings come back.
  auto fail = [&](int32_t status, int32_t index) {
    // Bindings may already have been added when a later one fails, so the response is built
    // afresh.
    response.Reset();
    response.Version = request.Version;
    response.Community = request.Community;
    response.PDUType = PduType::GetResponse;
    response.ID = request.ID;
    response.ErrorStatus = status;
    response.ErrorIndex = index;
    // Version 1 sends the request's bindings back with every error; a
    // version-2c tooBig has none (RFC 3416 4.2.1).
    if (v1 || status != Status::TooBig) CopyBindings(request, response);
    return true;
  };
  // Forced errors come before any other work, for every request type, and the first matching
  // binding decides. The identifier compared is the one asked for, so for GETNEXT it is not the
  // one that would be found. Indexes count from 1: a match on the second binding reports 2.
  for (int32_t i = 0; i < count; ++i) {
    const auto e = FVariations.ErrorStatus.find(asked[static_cast<size_t>(i)]);
    if (e != FVariations.ErrorStatus.end())
      return fail(e->second, e->second == Status::TooBig ? 0 : i + 1);
  }

  Found f;
  auto add = [&](const Found& found) {
    response.AddVariable(OidRecordText(found.Oid), found.Text, found.Tag);
  };
  auto exception = [&](const OidArcs& oid, int tag) {
    response.AddVariable(OidRecordText(oid), "", tag);
  };

  if (type == PduType::SetRequest) {
    // The first pass only checks and the second only stores, so a SET that fails on any binding
    // changes nothing. Since Get must find each object, a SET cannot create one.
    for (int32_t i = 0; i < count; ++i) {
      const OidArcs& oid = asked[static_cast<size_t>(i)];
      const TSNMPMib& b = request.Variable(i);
      if (!Get(oid, nowMs, f)) return fail(v1 ? Status::NoSuchName : Status::NoCreation, i + 1);
      if (!FVariations.Writable || FVariations.ReadOnly.count(oid))
        return fail(v1 ? Status::NoSuchName : Status::NotWritable, i + 1);
      if (b.ValueTag != f.Tag) return fail(v1 ? Status::BadValue : Status::WrongType, i + 1);
    }
    for (int32_t i = 0; i < count; ++i) {
      const TSNMPMib& b = request.Variable(i);
      // When a request names one object twice, the later binding wins.
      FSetValues[asked[static_cast<size_t>(i)]] =
          RecordedObject{asked[static_cast<size_t>(i)], b.ValueTag, b.ValueText};
    }
    ++FSets;
    CopyBindings(request, response);
    return true;
  }

  if (type == PduType::GetRequest || type == PduType::GetNextRequest) {
    for (int32_t i = 0; i < count; ++i) {
      const OidArcs& oid = asked[static_cast<size_t>(i)];
      bool found = type == PduType::GetRequest ? Get(oid, nowMs, f) : Next(oid, nowMs, f);
      // Version 1 has no Counter64 (RFC 3584 4.2.2.1): a GETNEXT passes over
      // such objects, a GET finds none.
      // (At most once per object: out-of-order objects may lead back.)
      for (size_t passed = 0; v1 && found && f.Tag == BerTag::Counter64; ++passed)
        found = type == PduType::GetNextRequest && passed < FRecording->size() &&
                Next(OidArcs(f.Oid), nowMs, f);
      if (found) {
        add(f);
      } else if (v1) {
        // Version 1 has no exception values, so one missing object fails the whole request.
        return fail(Status::NoSuchName, i + 1);
      } else if (type == PduType::GetNextRequest) {
        exception(oid, ExceptionTag::EndOfMibView);
      } else {
        exception(oid, SiblingInstance(*FRecording, oid) ? ExceptionTag::NoSuchInstance
                                                         : ExceptionTag::NoSuchObject);
      }
    }
    // GET and GETNEXT are answered whole or not at all; only GETBULK may be shortened.
    if (EncodedSize(response) > maxSize) return fail(Status::TooBig, 0);
    return true;
  }

  // GETBULK (RFC 3416 4.2.3): the non-repeaters once, then the repeaters
  // until max-repetitions or the end of every one; cut to what fits.
  const int32_t nonRepeaters = std::clamp(request.NonRepeaters, 0, count);
  const int32_t repetitions = std::max(request.MaxRepetitions, 0);
  for (int32_t i = 0; i < nonRepeaters; ++i) {
    if (Next(asked[static_cast<size_t>(i)], nowMs, f))
      add(f);
    else
      exception(asked[static_cast<size_t>(i)], ExceptionTag::EndOfMibView);
  }
  // Holds for each repeater the identifier its next repetition continues from.
  std::vector<OidArcs> last(asked.begin() + nonRepeaters, asked.end());
  // At most as many bindings as the largest datagram could hold.
  const size_t cap = maxSize / 4;
  for (int32_t r = 0; r < repetitions && !last.empty(); ++r) {
    bool any = false;
    for (OidArcs& oid : last) {
      // Also checked within a round, since one round has as many bindings as there are repeaters.
      if (static_cast<size_t>(response.VariableCount()) >= cap) break;
      if (Next(oid, nowMs, f)) {
        add(f);
        oid = f.Oid;
        any = true;
      } else {
        // The identifier stays as it is, so a finished repeater yields endOfMibView again in each
        // round while another still finds objects. A round in which none does is the last.
        exception(oid, ExceptionTag::EndOfMibView);
      }
    }
    if (!any || static_cast<size_t>(response.VariableCount()) >= cap) break;
  }
  size_t size = EncodedSize(response);
  if (size <= maxSize) return true;
  // Too large: keep the first bindings that fit (at least the non-repeaters).
  std::vector<std::pair<std::string, std::pair<std::string, int32_t>>> all;
  // The bindings are copied out because each attempt below resets the response.
  for (int32_t i = 0; i < response.VariableCount(); ++i) {
    const TSNMPMib& b = response.Variable(i);
    all.push_back({b.OidText, {b.ValueText, b.ValueTag}});
  }
  size_t keep = all.size();
  while (size > maxSize && keep > 0) {
    // Drop in proportion to the excess, one at the least.
    const size_t per = std::max<size_t>(1, size / std::max<size_t>(1, keep));
    // With 100 bindings in 3000 bytes and room for 1500, per is 30 and 50 bindings go. Binding
    // sizes differ, so the result is measured again; at least one goes each time, which ends the
    // loop. The cut is made at the tail, so the latest repetitions are lost first.
    keep -= std::min(keep, std::max<size_t>(1, (size - maxSize + per - 1) / per));
    response.Reset();
    response.Version = request.Version;
    response.Community = request.Community;
    response.PDUType = PduType::GetResponse;
    response.ID = request.ID;
    for (size_t i = 0; i < keep; ++i)
      response.AddVariable(all[i].first, all[i].second.first, all[i].second.second);
    size = EncodedSize(response);
  }
  if (keep == 0 && size > maxSize) return fail(Status::TooBig, 0);
  return true;
}

}  // namespace kelvast
