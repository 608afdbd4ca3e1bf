/*
 * A check-up runs on a worker thread while the widgets are handled on the pane's own thread. Run
 * looks up the agent, resets the last results and starts the thread; each step is posted to
 * AddStep and the final report to Finished as queued calls. The row of a top-level tree item is
 * the index of its step in FSteps, and selection, details and copying all rely on that. A non-null
 * FThread means a run is under way, and FCancel is how the pane asks the thread to stop.
 */
#include "workbench/diagnosepane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "workbench/agentoptions.h"
#include "workbench/graphsupport.h"

namespace kelvast::workbench {

namespace {

// The tree's column numbers, in the order of the header labels set in the constructor; the text
// lists given to new items in AddStep depend on the same order.
enum Column { TitleColumn, VerdictColumn, SummaryColumn };

QString VerdictText(tools::TCheckVerdict verdict) {
  // No default case, so a compiler can warn when a verdict is added and not handled here; a value
  // outside the enumerators gives an empty text.
  switch (verdict) {
    case tools::TCheckVerdict::Ok:
      return QObject::tr("ok");
    case tools::TCheckVerdict::Warning:
      return QObject::tr("warning");
    case tools::TCheckVerdict::Problem:
      return QObject::tr("problem");
    case tools::TCheckVerdict::Skipped:
      return QObject::tr("skipped");
  }
  return {};
}

QColor VerdictColour(tools::TCheckVerdict verdict) {
  switch (verdict) {
    case tools::TCheckVerdict::Ok:
      return QColor(0x1b, 0x7f, 0x3b);
    case tools::TCheckVerdict::Warning:
      return QColor(0xb3, 0x6b, 0x00);
    case tools::TCheckVerdict::Problem:
      return QColor(0xc0, 0x1c, 0x28);
    case tools::TCheckVerdict::Skipped:
      return QColor(0x77, 0x77, 0x77);
  }
  return {};
}

// Takes the icons from the given style, so they follow the look of the application; the pane
// passes its own style().
QIcon VerdictIcon(const QStyle* style, tools::TCheckVerdict verdict) {
  switch (verdict) {
    case tools::TCheckVerdict::Ok:
      return style->standardIcon(QStyle::SP_DialogApplyButton);
    case tools::TCheckVerdict::Warning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case tools::TCheckVerdict::Problem:
      return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case tools::TCheckVerdict::Skipped:
      return style->standardIcon(QStyle::SP_MediaSkipForward);
  }
  return {};
}

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// A step's command lines, ours and net-snmp's, one a line.
QString CommandText(const tools::TCheckStep& step) {
  QStringList lines;
  for (const tools::TCommandLines& c : step.Commands) {
    // Either form may be missing; an empty one is left out, so no blank line gets into the text.
    // Two commands of which the second has no net-snmp form give three lines.
    if (!c.Kelvast.empty()) lines << Text(c.Kelvast);
    if (!c.NetSnmp.empty()) lines << Text(c.NetSnmp);
  }
  return lines.join('\n');
}

}  // namespace

TDiagnosePane::TDiagnosePane(TCheckRunner runner, QWidget* parent)
    : QWidget(parent), FRunner(std::move(runner)) {
  setObjectName("diagnosePane");
  FAgentBox = new QComboBox(this);
  FAgentBox->setObjectName("diagnoseAgent");
  FWriteBox = new QCheckBox(tr("Test a SET (sysContact.0 to the value it has)"), this);
  FWriteBox->setObjectName("diagnoseWrite");
  FRunButton = new QPushButton(tr("&Run check-up"), this);
  FRunButton->setObjectName("diagnoseRun");
  FCancelButton = new QPushButton(tr("&Cancel"), this);
  FCancelButton->setObjectName("diagnoseCancel");
  // At rest only Run can be pressed; Run() turns the pair round and Finished() turns it back.
  FCancelButton->setEnabled(false);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Agent:"), this));
  top->addWidget(FAgentBox, 1);
  top->addWidget(FWriteBox);
  top->addWidget(FRunButton);
  top->addWidget(FCancelButton);

  FStatus = new QLabel(this);
  FStatus->setObjectName("diagnoseStatus");
  FStatus->setWordWrap(true);

  FTree = new QTreeWidget(this);
  FTree->setObjectName("diagnoseSteps");
  FTree->setColumnCount(3);
  FTree->setHeaderLabels({tr("Step"), tr("Verdict"), tr("Summary")});
  FTree->header()->setStretchLastSection(true);
  FTree->setRootIsDecorated(true);
  FDetails = new QPlainTextEdit(this);
  FDetails->setObjectName("diagnoseDetails");
  FDetails->setReadOnly(true);
  FDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
  FCopyButton = new QPushButton(tr("Copy the &command lines"), this);
  FCopyButton->setObjectName("diagnoseCopy");
  FCopyButton->setEnabled(false);
  auto* detailBox = new QWidget(this);
  auto* detailLayout = new QVBoxLayout(detailBox);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(FDetails, 1);
  detailLayout->addWidget(FCopyButton, 0, Qt::AlignRight);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(FTree);
  splitter->addWidget(detailBox);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(FStatus);
  layout->addWidget(splitter, 1);

  connect(FRunButton, &QPushButton::clicked, this, [this] { Run(FAgentBox->currentText()); });
  connect(FCancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this] { ShowSelected(); });
  connect(FCopyButton, &QPushButton::clicked, this, [this] {
    // The current item may be an evidence or commands child; climbing to the top-level item finds
    // the step it belongs to, whose row is its index in FSteps.
    QTreeWidgetItem* item = FTree->currentItem();
    while (item != nullptr && item->parent() != nullptr) item = item->parent();
    if (item != nullptr) CopyCommands(FTree->indexOfTopLevelItem(item));
  });
}

TDiagnosePane::~TDiagnosePane() {
  if (FThread != nullptr) {
    // The run reads the flag between requests, so it ends soon; what it
    // still posts to this pane is dropped with the pane.
    FCancel = true;
    // The wait is required: the thread holds the addresses of this pane and of FCancel, so both
    // must outlive it. The thread object has no parent and is deleted by hand.
    FThread->wait();
    delete FThread;
  }
}

void TDiagnosePane::SetAgents(const std::vector<std::pair<QString, tools::TAgentTarget>>& agents) {
  FAgents = agents;
  ListAgents(FAgentBox, FAgents);
}

void TDiagnosePane::SetWriteTest(bool on) {
  FWriteBox->setChecked(on);
}

bool TDiagnosePane::Run(const QString& agent) {
  // One run at a time: FCancel, FSteps and the tree belong to the run under way, so a second start
  // is turned away before anything is reset.
  if (FThread != nullptr) return false;
  const tools::TAgentTarget* found = FindAgent(FAgents, agent);
  if (found == nullptr || !FRunner) {
    // A missing runner is reported ahead of an unknown name. The results of the previous run stay,
    // as nothing has been cleared yet.
    FStatus->setText(!FRunner ? tr("The check-up is not available in this build")
                              : tr("No saved agent is named \"%1\"").arg(agent));
    return false;
  }
  FSteps.clear();
  FTree->clear();
  FDetails->clear();
  // Reset before the thread starts, or this run would see a cancel left over from the last one.
  FCancel = false;
  tools::TCheckSettings settings;
  settings.WriteTest = FWriteBox->isChecked();
  settings.Cancel = &FCancel;
  settings.KeyCache = SharedKeyCache();
  settings.EngineCache = SharedEngineCache();
  // The thread works on copies of the target, the runner and the settings, so SetAgents may
  // replace the list during the run.
  const tools::TAgentTarget target = *found;
  FStatus->setText(tr("Checking %1...").arg(agent));
  FRunButton->setEnabled(false);
  FCancelButton->setEnabled(true);
  FThread = QThread::create([this, runner = FRunner, target, settings] {
    const tools::TCheckReport report = runner(target, settings, [this](const tools::TCheckStep& s) {
      // The step is copied into the queued call, because the reference need not last until the
      // pane's thread gets to it.
      QMetaObject::invokeMethod(
          this, [this, s] { AddStep(s); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(
        this, [this, report] { Finished(report); }, Qt::QueuedConnection);
  });
  FThread->setObjectName("checkup");
  FThread->start();
  return true;
}

void TDiagnosePane::Cancel() {
  if (FThread == nullptr) return;
  // Only raises the flag: the pane counts as running until the thread's report reaches Finished,
  // which writes the final status and enables Run again. Steps already queued are still added.
  FCancel = true;
  FStatus->setText(tr("Cancelling..."));
  FCancelButton->setEnabled(false);
}

void TDiagnosePane::AddStep(const tools::TCheckStep& step) {
  // Stored before the item exists: setCurrentItem below fires ShowSelected, which reads FSteps at
  // the item's row.
  FSteps.push_back(step);
  const QColor colour = VerdictColour(step.Verdict);
  auto* item =
      new QTreeWidgetItem(FTree, {Text(step.Title), VerdictText(step.Verdict), Text(step.Summary)});
  item->setIcon(TitleColumn, VerdictIcon(style(), step.Verdict));
  item->setForeground(VerdictColumn, colour);
  QFont bold = item->font(VerdictColumn);
  bold.setBold(true);
  item->setFont(VerdictColumn, bold);
  item->setToolTip(SummaryColumn, Text(step.Summary));
  for (const std::string& line : step.Evidence) {
    auto* child = new QTreeWidgetItem(item, {QString(), QString(), Text(line)});
    child->setToolTip(SummaryColumn, Text(line));
  }
  const QString commands = CommandText(step);
  if (!commands.isEmpty()) {
    // The row shows the first command line only; the tooltip holds them all.
    auto* child =
        new QTreeWidgetItem(item, {tr("commands"), QString(), commands.section('\n', 0, 0)});
    child->setToolTip(SummaryColumn, commands);
  }
  // Problems and warnings are opened to show their evidence.
  item->setExpanded(step.Verdict == tools::TCheckVerdict::Problem ||
                    step.Verdict == tools::TCheckVerdict::Warning);
  // The first step is selected so that the details fill at once; later steps leave the user's
  // selection alone.
  if (FTree->currentItem() == nullptr) FTree->setCurrentItem(item);
  // The titles whole ("Version-3 credentials", not "Versio…").
  FTree->resizeColumnToContents(TitleColumn);
}

void TDiagnosePane::Finished(const tools::TCheckReport& report) {
  if (FThread != nullptr) {
    // The report is the last thing the thread posts, so the wait is short. Clearing FThread is
    // what makes Running() false and lets Run() start again.
    FThread->wait();
    delete FThread;
    FThread = nullptr;
  }
  FRunButton->setEnabled(true);
  FCancelButton->setEnabled(false);
  int problems = 0, warnings = 0;
  for (const tools::TCheckStep& s : report.Steps) {
    if (s.Verdict == tools::TCheckVerdict::Problem) ++problems;
    if (s.Verdict == tools::TCheckVerdict::Warning) ++warnings;
  }
  QString text;
  // If several of these are set, the first in this order is shown, so a cancelled run says so even
  // when it also reached the time limit.
  if (report.Cancelled)
    text = tr("Cancelled");
  else if (report.DeadlineReached)
    text = tr("Stopped at the time limit");
  else if (report.BudgetUsedUp)
    text = tr("Stopped: the requests allowed are used up");
  else
    text = tr("Done");
  // A full run with one warning and 12 requests reads "Done: 0 problem(s), 1 warning(s), 12
  // request(s) sent".
  text += tr(": %1 problem(s), %2 warning(s), %3 request(s) sent")
              .arg(problems)
              .arg(warnings)
              .arg(report.Requests);
  if (!report.AnyAnswer) text += tr("; the agent never answered");
  FStatus->setText(text);
}

QString TDiagnosePane::StepText(int index) const {
  // An index outside the steps gives an empty text. ShowSelected leans on this: with nothing
  // selected it passes -1, which empties the details.
  if (index < 0 || index >= static_cast<int>(FSteps.size())) return {};
  const tools::TCheckStep& s = FSteps[static_cast<size_t>(index)];
  QString text = Text(s.Title) + ": " + VerdictText(s.Verdict) + "\n" + Text(s.Summary) + "\n";
  for (const std::string& line : s.Evidence) text += "  " + Text(line) + "\n";
  const QString commands = CommandText(s);
  if (!commands.isEmpty()) text += "\n" + commands + "\n";
  return text;
}

QString TDiagnosePane::Status() const {
  return FStatus->text();
}

void TDiagnosePane::CopyCommands(int index) const {
  if (index < 0 || index >= static_cast<int>(FSteps.size())) return;
  QApplication::clipboard()->setText(CommandText(FSteps[static_cast<size_t>(index)]));
}

void TDiagnosePane::ShowSelected() {
  QTreeWidgetItem* item = FTree->currentItem();
  while (item != nullptr && item->parent() != nullptr) item = item->parent();
  const int index = item != nullptr ? FTree->indexOfTopLevelItem(item) : -1;
  FDetails->setPlainText(StepText(index));
  // The index is tested first, so FSteps is not read at -1; a step without commands leaves the
  // button disabled.
  FCopyButton->setEnabled(index >= 0 && !FSteps[static_cast<size_t>(index)].Commands.empty());
}

}  // namespace kelvast::workbench
