// The read of a conceptual table that the table command and the workbench's
// table view share: GetBulk (or GetNext in version 1) from the entry until the
// agent leaves it, each cell handed over with its index and column.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "snmp/value.h"
#include "tools/session.h"
#include "tools/walker.h"

namespace kelvast::tools {

// The row definition (entry) of a table named by its table or its entry; an
// unknown identifier is taken for a table. False when it names another kind of
// object.
bool TableEntry(const OidArcs& given, OidArcs& entry);

// index: the arcs after the column; column: the column's arc under the entry.
using TableCellSink =
    std::function<void(const OidArcs& index, uint32_t column, const SnmpBinding& binding)>;

// How a table is walked: GetBulk when bulk (maxRepetitions a request, at
// least 1), else GetNext, stopping after maxObjects cells (0: no limit).
WalkSettings TableWalkSettings(bool bulk, int32_t maxRepetitions, uint64_t maxObjects);
// What the walk of entry hands to take: its objects as cells.
WalkStep::Take TableCells(const OidArcs& entry, const TableCellSink& take);

// Reads every cell under entry (the table's row definition) with the session,
// maxRepetitions a GetBulk (at least 1), stopping after maxObjects cells (0:
// no limit). Objects counts what it read.
WalkEnd ReadTable(Session& session, const OidArcs& entry, bool bulk, int32_t maxRepetitions,
                  uint64_t maxObjects, const TableCellSink& take);

}  // namespace kelvast::tools
