// The results of operations: one row per binding (name, OID, type, value, hex),
// a sortable, filterable view of them (identifiers in arc order), and the
// exports of what the view shows (CSV, JSON). A row keeps the binding as it
// came and is put into words the first time something asks for its text: a
// walk of many thousand objects formats the few rows on the screen, not all.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QSortFilterProxyModel>
#include <QString>
#include <memory>
#include <vector>

#include "snmp/value.h"

namespace kelvast::workbench {

// A result as it came.
struct TResultRow {
  SnmpBinding Binding;
};

// A result in words, by the command line's formatter and names.
struct TResultText {
  QString Name;   // the identifier by name (the OID when names are off)
  QString Oid;    // dotted decimal
  QString Type;   // STRING, Counter32, ...
  QString Value;  // as the MIB's hints and enumerations show it
  QString Hex;    // the value's octets
};

// The row of a binding, and its words (names, display hints and enumerations
// as the names are when it is asked).
TResultRow ResultRowOf(const SnmpBinding& binding);
TResultText ResultTextOf(const SnmpBinding& binding);

class TResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { NameColumn, OidColumn, TypeColumn, ValueColumn, HexColumn, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  void Append(const QList<TResultRow>& rows);
  void Clear();
  const TResultRow& Row(int row) const;
  // The row in words (made when first asked for).
  const TResultText& Text(int row) const;

 private:
  // The rows in the batches they came in, shared with their sender rather
  // than copied, and the number of the first row of each batch.
  std::vector<QList<TResultRow>> FBatches;
  std::vector<int> FFirst;
  int FCount = 0;
  mutable std::vector<std::unique_ptr<const TResultText>> FText;  // one a row
};

// Sorting by identifier compares arcs as numbers (…2.10 after …2.9); the
// filter matches any column, ignoring case.
class TResultProxy : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TResultProxy(QObject* parent = nullptr);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// What a view of results shows, in its order: CSV (RFC 4180: a header line,
// fields quoted where they need it, CRLF line ends) and a JSON array of
// objects keyed by the headers in lower case.
QString ResultsCsv(const QAbstractItemModel& model);
QString ResultsJson(const QAbstractItemModel& model);

// Numeric comparison of two dotted identifiers.
bool OidTextLess(const QString& a, const QString& b);

}  // namespace kelvast::workbench
