// The check-up pane: runs the check-up of a saved agent on a thread of its own
// and shows each step as it finishes (its verdict as an icon and colour, the
// title, the summary, the evidence and the command lines that show it again,
// to copy), with cancel.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "tools/agent.h"
#include "tools/diagnose.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QThread;
class QTreeWidget;

namespace kelvast::workbench {

// What runs the check-up: tools::RunCheckup, or a stand-in in tests.
using TCheckRunner =
    std::function<tools::TCheckReport(const tools::TAgentTarget&, const tools::TCheckSettings&,
                                      const std::function<void(const tools::TCheckStep&)>&)>;

class TDiagnosePane : public QWidget {
 public:
  explicit TDiagnosePane(TCheckRunner runner, QWidget* parent = nullptr);
  ~TDiagnosePane() override;

  void SetAgents(const std::vector<std::pair<QString, tools::TAgentTarget>>& agents);
  // Whether the run ends with a SET of sysContact.0 to the value it has.
  void SetWriteTest(bool on);

  // Starts the check-up of a saved agent; false (with the reason shown) when
  // one is running already or no agent has that name.
  bool Run(const QString& agent);
  // Asks the run to end; the steps done so far stay.
  void Cancel();
  bool Running() const { return FThread != nullptr; }

  // What is shown: the steps so far, the whole text of one, the status line.
  const std::vector<tools::TCheckStep>& Steps() const { return FSteps; }
  QString StepText(int index) const;
  QString Status() const;
  // Puts a step's command lines on the clipboard.
  void CopyCommands(int index) const;

 private:
  void AddStep(const tools::TCheckStep& step);
  void Finished(const tools::TCheckReport& report);
  void ShowSelected();

  TCheckRunner FRunner;
  std::vector<std::pair<QString, tools::TAgentTarget>> FAgents;
  std::vector<tools::TCheckStep> FSteps;
  std::atomic<bool> FCancel{false};
  QThread* FThread = nullptr;

  QComboBox* FAgentBox = nullptr;
  QCheckBox* FWriteBox = nullptr;
  QPushButton* FRunButton = nullptr;
  QPushButton* FCancelButton = nullptr;
  QPushButton* FCopyButton = nullptr;
  QLabel* FStatus = nullptr;
  QTreeWidget* FTree = nullptr;
  QPlainTextEdit* FDetails = nullptr;
};

}  // namespace kelvast::workbench
