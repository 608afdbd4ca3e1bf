/*
 * Keeps the results of operations for the window and turns them into texts, CSV and JSON. Append
 * stores rows in whole batches as raw bindings; the texts of a row are made by ResultTextOf when a
 * view, the sorting or an export first asks for them, and are kept until Clear. TResultProxy sorts
 * and filters over these texts. The exports read an item model cell by cell, so given the proxy
 * they write the rows it shows, in its order.
 */
#include "workbench/resultmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

#include "tools/format.h"
#include "tools/names.h"
#include "workbench/graphsupport.h"
#include "workbench/names.h"

namespace kelvast::workbench {

TResultRow ResultRowOf(const SnmpBinding& binding) {
  return TResultRow{binding};
}

TResultText ResultTextOf(const SnmpBinding& binding) {
  const tools::OutputStyle style;
  tools::OutputStyle valueOnly;
  valueOnly.ValueOnly = true;
  valueOnly.Quick = true;
  TResultText row;
  std::string name, value;
  {
    // Only the name look-ups need the lock, so the remaining texts are made after it is released.
    // When names are not shown, the name column holds the dotted OID as well.
    const auto lock = LockNames();
    name = tools::NamesShown() ? tools::NamedOid(binding.Oid, 's', false) : OidDotted(binding.Oid);
    value = tools::ValueText(binding.Value, valueOnly, tools::ValueDefinition(binding.Oid));
  }
  row.Name = QString::fromStdString(name);
  row.Oid = QString::fromStdString(OidDotted(binding.Oid));
  row.Type = QString::fromStdString(tools::TypeLabel(binding.Value, style));
  row.Value = QString::fromStdString(value);
  row.Hex = QString::fromStdString(HexRow(binding.Value.Content())).trimmed();
  return row;
}

int TResultModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and rows of a flat table have no children.
  return parent.isValid() ? 0 : FCount;
}

int TResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant TResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FCount) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const TResultText& r = Text(index.row());
  switch (index.column()) {
    case NameColumn:
      return r.Name;
    case OidColumn:
      return r.Oid;
    case TypeColumn:
      return r.Type;
    case ValueColumn:
      return r.Value;
    case HexColumn:
      return r.Hex;
    default:
      return {};
  }
}

QVariant TResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeaders[] = {"Name", "OID", "Type", "Value", "Hex"};
  return section >= 0 && section < ColumnCount ? tr(kHeaders[section]) : QVariant();
}

// row must be from 0 to FCount - 1. The batch is the last one that starts at or before it: with
// batches of 3 and 2 rows FFirst is 0, 3, so row 4 gives batch 1 and item 4 - 3 = 1.
const TResultRow& TResultModel::Row(int row) const {
  const size_t batch =
      static_cast<size_t>(std::upper_bound(FFirst.begin(), FFirst.end(), row) - FFirst.begin()) - 1;
  return FBatches[batch][row - FFirst[batch]];
}

// Formats on first use. The text lives behind a pointer, so the reference stays good when Append
// grows FText, and ends with Clear.
const TResultText& TResultModel::Text(int row) const {
  std::unique_ptr<const TResultText>& text = FText[static_cast<size_t>(row)];
  if (!text) text = std::make_unique<const TResultText>(ResultTextOf(Row(row).Binding));
  return *text;
}

void TResultModel::Append(const QList<TResultRow>& rows) {
  // An empty batch would give beginInsertRows a last row before its first, and put the same start
  // into FFirst twice.
  if (rows.isEmpty()) return;
  beginInsertRows({}, FCount, FCount + static_cast<int>(rows.size()) - 1);
  FBatches.push_back(rows);
  FFirst.push_back(FCount);
  FCount += static_cast<int>(rows.size());
  // The new slots start out null, which Text takes as not yet formatted.
  FText.resize(static_cast<size_t>(FCount));
  endInsertRows();
}

void TResultModel::Clear() {
  beginResetModel();
  FBatches.clear();
  FFirst.clear();
  FCount = 0;
  FText.clear();
  endResetModel();
}

// Compares arc by arc as numbers: 1.3.9 comes before 1.3.10, which plain text would put the other
// way round. A leading dot is ignored, and a prefix comes before what is longer.
bool OidTextLess(const QString& a, const QString& b) {
  const QStringList x = a.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  const QStringList y = b.split(QLatin1Char('.'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < x.size() && i < y.size(); ++i) {
    const qulonglong p = x[i].toULongLong(), q = y[i].toULongLong();
    if (p != q) return p < q;
  }
  return x.size() < y.size();
}

TResultProxy::TResultProxy(QObject* parent) : QSortFilterProxyModel(parent) {
  // Key column -1 makes the filter look at all columns.
  setFilterKeyColumn(-1);
  setFilterCaseSensitivity(Qt::CaseInsensitive);
  setSortCaseSensitivity(Qt::CaseInsensitive);
}

bool TResultProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (left.column() == TResultModel::OidColumn || left.column() == TResultModel::NameColumn) {
    // Names sort by their identifiers: ifDescr.10 after ifDescr.9.
    const QModelIndex l = left.siblingAtColumn(TResultModel::OidColumn);
    const QModelIndex r = right.siblingAtColumn(TResultModel::OidColumn);
    return OidTextLess(l.data().toString(), r.data().toString());
  }
  return QSortFilterProxyModel::lessThan(left, right);
}

// The header line is written even when there are no rows. Lines end in CR LF, as is usual for CSV.
QString ResultsCsv(const QAbstractItemModel& model) {
  QString text;
  const int columns = model.columnCount();
  const auto line = [&](const auto& field) {
    QStringList fields;
    for (int c = 0; c < columns; ++c) fields.push_back(CsvField(field(c)));
    text += fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
  };
  line([&](int c) { return model.headerData(c, Qt::Horizontal).toString(); });
  for (int r = 0; r < model.rowCount(); ++r)
    line([&](int c) { return model.index(r, c).data().toString(); });
  return text;
}

// Keys are the headers in lower case, and each value is a string, numbers included. QJsonObject
// sorts its keys, so the order of the columns is not kept; no rows give an empty array.
QString ResultsJson(const QAbstractItemModel& model) {
  QJsonArray rows;
  for (int r = 0; r < model.rowCount(); ++r) {
    QJsonObject row;
    for (int c = 0; c < model.columnCount(); ++c)
      row.insert(model.headerData(c, Qt::Horizontal).toString().toLower(),
                 model.index(r, c).data().toString());
    rows.append(row);
  }
  return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
}

}  // namespace kelvast::workbench
