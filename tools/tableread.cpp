/*
 * Finds a table's row entry and reads what lies beneath it as cells: ReadTable gives WalkSubtree
 * the settings and a function that splits each identifier into column and index.
 */
#include "tools/tableread.h"

#include <cstddef>

#include "tools/names.h"

namespace kelvast::tools {

bool TableEntry(const OidArcs& given, OidArcs& entry) {
  const mib::MibObject* object = Names().Exact(given);
  entry = given;
  // For a table ending in 2.2 the entry ends in 2.2.1. An entry is passed on unchanged.
  if (object == nullptr || object->Kind == mib::NodeKind::Table) {
    entry.push_back(1);
    return true;
  }
  return object->Kind == mib::NodeKind::Row;
}

WalkSettings TableWalkSettings(bool bulk, int32_t maxRepetitions, uint64_t maxObjects) {
  WalkSettings settings;
  settings.Bulk = bulk;
  settings.MaxRepetitions = maxRepetitions;
  settings.Version1 = !bulk;
  settings.MaxObjects = maxObjects;
  settings.What = "table";
  return settings;
}

WalkStep::Take TableCells(const OidArcs& entry, const TableCellSink& take) {
  // Captures copies, so the returned function stays valid after the arguments are gone.
  return [entry, take](const SnmpBinding& binding, const TSNMPMib&) {
    // The exception that ends the view is no cell, and neither is an
    // object without an index (entry.column).
    if (binding.Value.Kind == ValueKind::Exception || binding.Oid.size() < entry.size() + 2) return;
    // Under an entry of 9 arcs, an identifier ending in 2.7 has column 2 at position 9 and index 7
    // from position 10.
    const OidArcs index(binding.Oid.begin() + static_cast<std::ptrdiff_t>(entry.size() + 1),
                        binding.Oid.end());
    take(index, binding.Oid[entry.size()], binding);
  };
}

WalkEnd ReadTable(Session& session, const OidArcs& entry, bool bulk, int32_t maxRepetitions,
                  uint64_t maxObjects, const TableCellSink& take) {
  return WalkSubtree(session, TableWalkSettings(bulk, maxRepetitions, maxObjects), entry,
                     TableCells(entry, take));
}

}  // namespace kelvast::tools
