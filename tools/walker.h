// The walk of one subtree that walk, bulkwalk, record, table and the
// workbench share: GetNext or GetBulk from the root until the agent leaves the
// subtree or reports the end of its view, with the checks that keep a faulty
// agent from walking us for ever.
#pragma once

#include <cstdint>
#include <functional>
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

// Walks the subtree under root with the session. Each object under the root
// goes to take (typed, and as the record holds it), and so does an exception
// that ends the view (noSuchObject, endOfMibView); answered runs after each
// answer's objects.
WalkEnd WalkSubtree(Session& session, const WalkSettings& settings, const OidArcs& root,
                    const std::function<void(const SnmpBinding&, const TSNMPMib&)>& take,
                    const std::function<void()>& answered = {});

}  // namespace kelvast::tools
