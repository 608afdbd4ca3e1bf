// The agents list and the form of the chosen agent: new, save, delete, and a
// pasted command line that fills the form. The keyring's state is shown here.
#pragma once

#include <QWidget>
#include <optional>

#include "workbench/agentstore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

namespace kelvast::workbench {

struct TImportedLine;

class TAgentsPane : public QWidget {
  Q_OBJECT

 public:
  explicit TAgentsPane(TAgentStore& store, QWidget* parent = nullptr);

  // The agent as the form describes it now (saved or not); none without a host.
  std::optional<tools::TAgentTarget> CurrentAgent() const;
  QString CurrentName() const;
  // Selects the saved agent of that name; false when there is none.
  bool SelectAgent(const QString& name);
  // Fills the form with an agent (not saved).
  void Fill(const QString& name, const tools::TAgentTarget& agent);
  // Reads a pasted command line into the form; false with the reason shown.
  bool Import(const QString& line);

 signals:
  // A pasted line named an operation and its objects.
  void Imported(const kelvast::workbench::TImportedLine& line);
  // The saved agents changed (one was saved or deleted).
  void AgentsChanged();

 private:
  void Reload(const QString& select);
  void SaveForm();
  void DeleteCurrent();
  void UpdateEnabled();
  void Say(const QString& text, bool problem);

  TAgentStore& FStore;
  QListWidget* FList = nullptr;
  QLineEdit* FName = nullptr;
  QLineEdit* FHost = nullptr;
  QLineEdit* FPort = nullptr;
  QComboBox* FVersion = nullptr;
  QLineEdit* FCommunity = nullptr;
  QLineEdit* FUser = nullptr;
  QComboBox* FLevel = nullptr;
  QComboBox* FAuth = nullptr;
  QLineEdit* FAuthPassword = nullptr;
  QComboBox* FPriv = nullptr;
  QLineEdit* FPrivPassword = nullptr;
  QLineEdit* FContext = nullptr;
  QSpinBox* FTimeout = nullptr;
  QSpinBox* FRetries = nullptr;
  QLineEdit* FImport = nullptr;
  QLabel* FMessage = nullptr;
  QLabel* FKeyring = nullptr;
};

}  // namespace kelvast::workbench
