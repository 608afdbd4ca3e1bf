// The workbench's main window: the agents and the MIB tree docked on the left,
// the panes as tabs in the middle (results, table, log, and the panes added
// with AddPane).
#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>

#include "tools/agent.h"

class QTabWidget;

namespace kelvast::workbench {

class TAgentStore;
class TAgentsPane;
class TDiagnosePane;
class TGraphPane;
class TTrapPane;
class TMibBrowser;
class TResultsPane;
class TSessionLog;
class TTableView;

class TMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // store: the saved agents; nullptr for the user's own.
  explicit TMainWindow(QWidget* parent = nullptr, TAgentStore* store = nullptr);
  ~TMainWindow() override;

  // Adds a pane as a tab with this title.
  void AddPane(QWidget* pane, const QString& title);

  // Opens with an agent: a saved agent's name, else a host to speak to.
  void OpenAgent(const QString& agent);
  // The agent the form shows (saved or not).
  std::optional<tools::TAgentTarget> CurrentAgent() const;

 private:
  void ShowPane(QWidget* pane);
  // The saved agents to the panes that offer them.
  void SpreadAgents();
  std::unique_ptr<TAgentStore> FOwnStore;
  TAgentStore* FStore = nullptr;
  QTabWidget* FPanes = nullptr;
  TAgentsPane* FAgents = nullptr;
  TMibBrowser* FMib = nullptr;
  TResultsPane* FResults = nullptr;
  TTableView* FTable = nullptr;
  TSessionLog* FLog = nullptr;
  TGraphPane* FGraph = nullptr;
  TTrapPane* FTraps = nullptr;
  TDiagnosePane* FDiagnose = nullptr;
};

}  // namespace kelvast::workbench
