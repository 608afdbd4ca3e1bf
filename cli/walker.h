// The walk of one subtree that walk, bulkwalk and record share: GetNext or
// GetBulk from the root until the agent leaves the subtree or reports the end
// of its view, with the checks that keep a faulty agent from walking us for
// ever.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cli/session.h"
#include "snmp/value.h"

namespace kelvast::cli {

struct WalkEnd {
  std::optional<Failure> Failed;  // a request failed, or the agent went wrong
  bool EndOfMib = false;          // version 1: noSuchName after the last object
  bool Limited = false;           // --max-objects stopped it
  uint64_t Objects = 0;           // objects found under the root
};

// Walks the subtree under root with the session, GetBulk when bulk is true
// (-Cr, else 25 a request) and GetNext otherwise. Each object under the root
// goes to take (typed, and as the record holds it), and so does an exception
// that ends the view (noSuchObject, endOfMibView); answered runs after each
// answer's objects.
WalkEnd WalkSubtree(Session& session, const Options& o, const OidArcs& root, bool bulk,
                    const std::function<void(const SnmpBinding&, const TSNMPMib&)>& take,
                    const std::function<void()>& answered = {});

}  // namespace kelvast::cli
