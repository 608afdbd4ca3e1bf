// table: a conceptual table read whole (GetBulk, or GetNext in version 1) and
// shown as one row per index with the column names as headers, like
// net-snmp's snmptable.
// GCC 12 at -O3 takes some string concatenations for overlapping copies
// (-Wrestrict, GCC bug 105329); the texts built here are plain.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <algorithm>
#include <cstddef>
#include <map>

#include "cli/commands.h"
#include "snmp/value.h"
#include "tools/format.h"
#include "tools/names.h"
#include "tools/oid.h"
#include "tools/session.h"
#include "tools/tableread.h"

namespace kelvast::cli {

namespace {

struct TableColumn {
  uint32_t Arc = 0;
  std::string Name;
};

// The index part of an instance as the names show it: "1", "\"public\"".
std::string IndexText(const OidArcs& column, const OidArcs& index, const OutputStyle& style) {
  if (!NamesShown() || style.OidForm == 'n') return OidDotted(index);
  OidArcs full = column;
  full.insert(full.end(), index.begin(), index.end());
  const std::string named = NamedOid(full, 's', style.NumericIndex);
  const std::string plain = NamedOid(column, 's', false);
  if (named.size() > plain.size() + 1 && named.compare(0, plain.size(), plain) == 0)
    return named.substr(plain.size() + 1);
  return OidDotted(index);
}

std::string PaddedLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

int RunTable(const Options& o, const RunContext& ctx) {
  const OidArcs given = OidArcsFromText(o.Oids.front());
  const mib::MibTree& names = Names();
  OidArcs entry;
  if (!TableEntry(given, entry)) {
    ctx.Err << kMessagePrefix << ShowOid(given, o.Style) << " is not a table\n";
    return ExitCode::Usage;
  }
  OutputStyle cellStyle = o.Style;
  cellStyle.Quick = true;
  cellStyle.QuickEquals = false;
  cellStyle.ValueOnly = true;

  // Every cell, by index (in identifier order) and column.
  std::map<OidArcs, std::map<uint32_t, std::string>> rows;
  std::map<uint32_t, bool> seen;
  Session session(o);
  const WalkEnd end = ReadTable(
      session, entry, o.Version != SnmpVersion::V1, o.MaxRepetitions, o.MaxObjects,
      [&](const OidArcs& index, uint32_t column, const SnmpBinding& binding) {
        rows[index][column] = ValueText(binding.Value, cellStyle, ValueDefinition(binding.Oid));
        seen[column] = true;
      });
  if (end.Failed) return Report(ctx.Err, *end.Failed);
  const bool limited = end.Limited;
  const uint64_t objects = end.Objects;

  // What was read is shown; a table cut short by --max-objects is also said to be.
  const auto finished = [&]() {
    if (!limited) return ExitCode::Ok;
    return Report(
        ctx.Err, {ExitCode::NoAnswer,
                  "stopped after " + std::to_string(objects) + " objects (--max-objects, default " +
                      std::to_string(kTableMaxObjects) + "); the table is not complete"});
  };
  if (rows.empty()) {
    ctx.Err << kMessagePrefix << "no rows in " << ShowOid(given, o.Style) << '\n';
    return ExitCode::Ok;
  }
  // Every column the table's definition lets a read return, whether or not a
  // row had a value for it (a version-1 agent leaves Counter64 columns out),
  // and whatever else the agent sent.
  if (NamesShown())
    for (const mib::MibObject* c : names.ReadableColumns(entry)) seen[c->Oid.back()];
  std::vector<TableColumn> columns;
  for (const auto& column : seen) {
    OidArcs oid = entry;
    oid.push_back(column.first);
    const mib::MibObject* c = names.Exact(oid);
    columns.push_back({column.first, c != nullptr && NamesShown() ? std::string(c->Name)
                                                                  : std::to_string(column.first)});
  }
  OidArcs firstColumn = entry;
  firstColumn.push_back(columns.front().Arc);

  std::string text;
  if (o.Style.Json) {
    text = "[";
    bool firstRow = true;
    for (const auto& [index, cells] : rows) {
      text += firstRow ? "\n  {" : ",\n  {";
      firstRow = false;
      text += "\"index\": " + JsonString(IndexText(firstColumn, index, o.Style));
      for (const TableColumn& c : columns) {
        auto cell = cells.find(c.Arc);
        if (cell == cells.end()) continue;
        text += ", " + JsonString(c.Name) + ": " + JsonString(cell->second);
      }
      text += "}";
    }
    text += firstRow ? "]\n" : "\n]\n";
    ctx.Out << text;
    ctx.Out.flush();
    return finished();
  }

  // The grid: an index column first with -Ci; "?" where a row lacks a column.
  std::vector<std::vector<std::string>> grid;
  std::vector<std::string> header;
  if (o.TableIndex) header.push_back("index");
  for (const TableColumn& c : columns) header.push_back(c.Name);
  grid.push_back(header);
  for (const auto& [index, cells] : rows) {
    std::vector<std::string> line;
    if (o.TableIndex) line.push_back(IndexText(firstColumn, index, o.Style));
    for (const TableColumn& c : columns) {
      auto cell = cells.find(c.Arc);
      line.push_back(cell == cells.end() ? "?" : cell->second);
    }
    grid.push_back(line);
  }
  text = "SNMP table: " + ShowOid(given, o.Style) + "\n\n";
  if (!o.TableSeparator.empty()) {
    for (const auto& line : grid) {
      for (size_t k = 0; k < line.size(); ++k) text += (k > 0 ? o.TableSeparator : "") + line[k];
      text += '\n';
    }
  } else {
    std::vector<size_t> widths(header.size(), 0);
    for (const auto& line : grid)
      for (size_t k = 0; k < line.size(); ++k) widths[k] = std::max(widths[k], line[k].size());
    // Each field right-aligned after a blank, as snmptable lays them out; the
    // index column has no blank before it and at least six places.
    if (o.TableIndex) widths[0] = std::max<size_t>(widths[0], 6);
    for (const auto& line : grid) {
      for (size_t k = 0; k < line.size(); ++k) {
        if (k > 0 || !o.TableIndex) text += ' ';
        text += PaddedLeft(line[k], widths[k]);
      }
      text += '\n';
    }
  }
  ctx.Out << text;
  ctx.Out.flush();
  return finished();
}

bool TakeTableArgs(std::vector<std::string>& args, Options& o, std::string& error) {
  if (args.size() != 1) {
    error = "table takes one object identifier, the table or its entry";
    return false;
  }
  return TakeOids(args, o, error);
}

}  // namespace

CommandInfo TableCommandInfo() {
  return {Command::Table, TakeTableArgs, RunTable};
}

}  // namespace kelvast::cli
