// The table view: a conceptual table read whole, one row per index with the
// INDEX split into columns, every column of the definition, "?" where a row
// has no value; read on demand or every N seconds, off the window's thread.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "mib/mib.h"
#include "snmp/value.h"
#include "tools/agent.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStandardItemModel;
class QTableView;
class QThread;
class QTimer;

namespace kelvast::workbench {

// The value of each index object in an instance suffix, in INDEX order:
// numbers (enumerations by label), addresses, strings as text (in hex when
// they are not printable), identifiers dotted. Arcs the index does not
// account for (or all of them without an index) come last, dotted.
QStringList IndexTexts(const std::vector<mib::IndexSlot>& indexSlots, const OidArcs& suffix);

struct TTableGrid {
  QStringList Headers;  // the index objects, then the columns
  int IndexColumns = 0;
  QList<QStringList> Rows;
};

// Cells by index and column arc, as read under the table's entry.
using TTableCells = std::map<OidArcs, std::map<uint32_t, QString>>;

// The grid of the cells: index columns from the row's INDEX (one "index"
// column when it is unknown), then every readable column of the definition and
// any other column the agent sent, "?" for a missing cell. Call with the names
// locked.
TTableGrid BuildTableGrid(const OidArcs& entry, const TTableCells& cells);

class TTableView : public QWidget {
  Q_OBJECT

 public:
  // agent: the agent to read from (none: nothing selected).
  explicit TTableView(std::function<std::optional<tools::TAgentTarget>()> agent,
                      QWidget* parent = nullptr);
  ~TTableView() override;

  // Shows the table (by name or OID) and reads it.
  void Open(const QString& table);
  void Refresh();

 signals:
  void Loaded(const kelvast::workbench::TTableGrid& grid, const QString& error);

 private:
  void Show(const TTableGrid& grid, const QString& error);
  std::function<std::optional<tools::TAgentTarget>()> FAgent;
  QLineEdit* FTable = nullptr;
  QPushButton* FRead = nullptr;
  QSpinBox* FInterval = nullptr;
  QLabel* FStatus = nullptr;
  QTableView* FGrid = nullptr;
  QStandardItemModel* FModel = nullptr;
  QTimer* FTimer = nullptr;
  QThread* FThread = nullptr;
  std::atomic<bool> FBusy = false;
};

}  // namespace kelvast::workbench

Q_DECLARE_METATYPE(kelvast::workbench::TTableGrid)
