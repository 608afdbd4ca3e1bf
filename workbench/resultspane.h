// The operations and their results: the operation, the object (the MIB tree's
// node or a typed OID), a set's type and value, run and cancel; the rows in a
// sortable, filterable table with copy and export; progress and elapsed time;
// the two command lines that repeat the operation.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "tools/agent.h"
#include "workbench/operations.h"
#include "workbench/statusline.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kelvast::workbench {

class TResultsPane : public QWidget {
  Q_OBJECT

 public:
  TResultsPane(std::function<std::optional<tools::TAgentTarget>()> agent,
               QWidget* parent = nullptr);

  // Puts an object into the OID field (from the MIB tree or a pasted line).
  void SetObject(const QString& object);
  // Chooses the operation by its command name ("walk"); false when unknown.
  bool SetOperation(const QString& name);
  // Runs the chosen operation on the object.
  void Run();
  TResultModel& Model() { return *FModel; }
  TOperationRunner& Runner() { return FRunner; }

 signals:
  // The table operation: open the table view on the object.
  void TableWanted(const QString& table);
  void Logged(const kelvast::workbench::TLogEntry& entry);

 private:
  void UpdateSetChoices();
  void ShowCommandLines(const tools::TAgentTarget& agent, const QString& command,
                        const QStringList& args);
  void Export(bool json);
  void CopySelection();

  std::function<std::optional<tools::TAgentTarget>()> FAgent;
  TOperationRunner FRunner;
  TResultModel* FModel = nullptr;
  TResultProxy* FProxy = nullptr;
  QComboBox* FOperation = nullptr;
  QLineEdit* FOid = nullptr;
  QComboBox* FSetType = nullptr;
  QComboBox* FSetValue = nullptr;
  QPushButton* FRun = nullptr;
  QPushButton* FCancel = nullptr;
  TStatusLine* FProgress = nullptr;
  QLineEdit* FFilter = nullptr;
  QTableView* FTable = nullptr;
  QLineEdit* FKelvastLine = nullptr;
  QLineEdit* FNetSnmpLine = nullptr;
  std::string FEnums;  // the set object's enumeration
};

}  // namespace kelvast::workbench
