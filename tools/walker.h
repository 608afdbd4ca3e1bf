// The walk of one subtree that walk, bulkwalk, record, table and the
// workbench share: GetNext or GetBulk from the root until the agent leaves the
// subtree or reports the end of its view, with the checks that keep a faulty
// agent from walking us for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "snmp/value.h"
#include "tools/session.h"

namespace kelvast::tools {

struct WalkEnd {
  std::optional<Failure> Failed;  // a request failed, or the agent went wrong
  bool EndOfMib = false;          // version 1: noSuchName after the last object
  bool Limited = false;           // --max-objects stopped it
  uint64_t Objects = 0;           // objects found under the root
};

// How a walk asks and when it stops.
struct WalkSettings {
  bool Bulk = false;                // GetBulk, else GetNext
  int32_t MaxRepetitions = 25;      // a GetBulk's (at least 1 is asked for)
  bool AllowNonIncreasing = false;  // -Cc: an agent may go back, never to the same object
  bool Version1 = false;            // noSuchName after the last object is the end of the view
  uint64_t MaxObjects = 0;          // stop after this many objects (0: no limit)
  const char* What = "walk";        // in messages: "...; walk stopped"
};

// The walk the options ask for: GetBulk when bulk is true (-Cr, else 25 a
// request), -Cc, --max-objects, the version.
WalkSettings WalkSettingsOf(const Options& o, bool bulk);

// The rules of one walk, apart from how its requests travel: what to ask
// next, and what each answer brings (objects, the end, or a failure). The
// blocking WalkSubtree and the asynchronous walks drive it alike.
class WalkStep {
 public:
  using Take = std::function<void(const SnmpBinding&, const TSNMPMib&)>;

  WalkStep(const WalkSettings& settings, const OidArcs& root);
  ~WalkStep();
  WalkStep(const WalkStep&) = delete;
  WalkStep& operator=(const WalkStep&) = delete;

  // The next request: its type, its one binding and a GetBulk's max-repetitions.
  int32_t Pdu() const { return FSettings.Bulk ? PduType::GetBulkRequest : PduType::GetNextRequest; }
  const std::vector<SendBinding>& Request() const { return FRequest; }
  int32_t MaxRepetitions() const { return FRepetitions; }

  // Takes the answer to the request (a response): its objects under the root
  // go to take, in order. True when the walk asks again; false when it is over
  // (End() says how). True as well, with no object taken, when a GetBulk was
  // too big and the walk asks for fewer.
  bool Answer(const TSNMPRec& reply, const Take& take);
  // The request brought no usable answer: the walk is over with that failure.
  void Fail(Failure failure) { FEnd.Failed = std::move(failure); }
  // Whether the last answer's objects were taken (not refused as too big).
  bool Took() const { return FTook; }
  const WalkEnd& End() const { return FEnd; }

 private:
  void Ask();
  WalkSettings FSettings;
  OidArcs FRoot;
  OidArcs FLast;
  int32_t FRepetitions;
  std::vector<SendBinding> FRequest;
  SnmpBinding FBinding;
  WalkEnd FEnd;
  bool FTook = false;
  class RecentOids;
  std::unique_ptr<RecentOids> FRecent;
};

// Walks the subtree under root with the session. Each object under the root
// goes to take (typed, and as the record holds it), and so does an exception
// that ends the view (noSuchObject, endOfMibView); answered runs after each
// answer's objects.
WalkEnd WalkSubtree(Session& session, const WalkSettings& settings, const OidArcs& root,
                    const std::function<void(const SnmpBinding&, const TSNMPMib&)>& take,
                    const std::function<void()>& answered = {});

}  // namespace kelvast::tools
