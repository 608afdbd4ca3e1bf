// What a simulated device answers: GET, GETNEXT, GETBULK and SET from a
// recording, with the variations that make it behave like a live device or
// like a faulty one. No sockets here: a request record in, a response record
// out (or nothing, for a request the device drops), so that one process can
// serve many devices and the answers can be checked without a network.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/recording.h"

namespace kelvast {

class TSNMPRec;

// How a device departs from its recording.
struct SimVariations {
  // Counter32 and Counter64 objects grow by this many per second (wrapping as
  // the type does); 0 keeps them as recorded.
  double CounterRate = 0;
  // sysUpTime.0 runs from its recorded value.
  bool RunningUptime = true;
  // Objects (exact identifiers) answered with this error status (tooBig is
  // 1, genErr 5 ...), at the binding's index.
  std::map<OidArcs, int32_t> ErrorStatus = {};
  // Objects whose GETNEXT answer goes back to the first object of the
  // recording, so that a manager's walk meets an identifier that does not
  // increase.
  std::set<OidArcs> OutOfOrder = {};
  // SET: false refuses every SET (notWritable, or noSuchName in version 1);
  // true keeps the new value in memory when the type matches the recorded one.
  bool Writable = true;
  // Objects that refuse a SET even when the device is writable.
  std::set<OidArcs> ReadOnly = {};
};

// One device: a recording (shared by the devices made from it) and its own
// changes and clock.
class SimulatedDevice {
 public:
  SimulatedDevice(std::shared_ptr<const std::vector<RecordedObject>> recording,
                  SimVariations variations, uint64_t startMs);

  // Answers a decoded request (version 1 or 2c; the caller has checked the
  // community or the security) at the time nowMs (milliseconds of any clock
  // that the start used too). maxSize is the largest response the requester
  // takes (its msgMaxSize, or 65507 for a datagram). False when nothing is
  // answered: the PDU is not a request.
  bool Answer(const TSNMPRec& request, TSNMPRec& response, uint64_t nowMs, size_t maxSize = 65507);

  // Replaces the recording (after a reload); values set so far are kept.
  void Reload(std::shared_ptr<const std::vector<RecordedObject>> recording);

  // Counts, for the summary on exit.
  uint64_t Requests() const { return FRequests; }
  uint64_t Sets() const { return FSets; }

 private:
  struct Found {
    OidArcs Oid;
    int32_t Tag = 0;
    std::string Text;
  };
  // The object at exactly oid (with values set and variations), or false.
  bool Get(const OidArcs& oid, uint64_t nowMs, Found& out) const;
  // The first object after oid, or false at the end.
  bool Next(const OidArcs& oid, uint64_t nowMs, Found& out) const;
  void Vary(Found& f, uint64_t nowMs) const;

  std::shared_ptr<const std::vector<RecordedObject>> FRecording;
  SimVariations FVariations;
  uint64_t FStartMs;
  // Values SET since the start: identifier -> tag and text.
  std::map<OidArcs, RecordedObject> FSetValues;
  uint64_t FRequests = 0;
  uint64_t FSets = 0;
};

}  // namespace kelvast
