/*
 * Builds the main window and joins its panes through signals. A node chosen in the MIB tree or an
 * imported command line fills in the object of the results pane, which in turn feeds the log and
 * can ask for a table to be opened. The results and table panes are handed a callback that reads
 * the current agent from the agents pane, while the graph, notification and diagnose panes get a
 * list of the saved agents, sent again at each AgentsChanged.
 */
#include "workbench/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>

#include "workbench/agentoptions.h"
#include "workbench/agentspane.h"
#include "workbench/agentstore.h"
#include "workbench/diagnosepane.h"
#include "workbench/graphpane.h"
#include "workbench/mibbrowser.h"
#include "workbench/resultspane.h"
#include "workbench/sessionlog.h"
#include "workbench/tableview.h"
#include "workbench/trappane.h"

namespace kelvast::workbench {

TMainWindow::TMainWindow(QWidget* parent, TAgentStore* store) : QMainWindow(parent) {
  setWindowTitle(tr("Kelvast SNMP Workbench"));
  // A store passed in is only borrowed and must outlive the window; without one the window loads
  // and owns its own.
  if (store == nullptr) {
    FOwnStore = std::make_unique<TAgentStore>();
    FOwnStore->Load();
    store = FOwnStore.get();
  }
  FStore = store;
  FPanes = new QTabWidget(this);
  FPanes->setObjectName("panes");
  setCentralWidget(FPanes);

  // Evaluated at each call, so a pane sees the form as it is then. FAgents is still null here, so
  // nothing may call it before the next line has run.
  const auto agent = [this] { return CurrentAgent(); };
  FAgents = new TAgentsPane(*FStore, this);
  auto* agentsDock = new QDockWidget(tr("Agents"), this);
  agentsDock->setObjectName("agentsDock");
  agentsDock->setWidget(FAgents);
  addDockWidget(Qt::LeftDockWidgetArea, agentsDock);
  FMib = new TMibBrowser(this);
  auto* mibDock = new QDockWidget(tr("MIB"), this);
  mibDock->setObjectName("mibDock");
  mibDock->setWidget(FMib);
  addDockWidget(Qt::LeftDockWidgetArea, mibDock);
  tabifyDockWidget(agentsDock, mibDock);
  // Tabifying lays the MIB dock over the agents dock, so the agents are brought to the front
  // again.
  agentsDock->raise();

  FResults = new TResultsPane(agent, this);
  FResults->setObjectName("resultsPane");
  FTable = new TTableView(agent, this);
  FTable->setObjectName("tablePane");
  FLog = new TSessionLog(this);
  FLog->setObjectName("logPane");
  AddPane(FResults, tr("Results"));
  AddPane(FTable, tr("Table"));
  AddPane(FLog, tr("Log"));
  FGraph = new TGraphPane(this);
  FGraph->setObjectName("graphPane");
  FTraps = new TTrapPane(this);
  FTraps->setObjectName("trapPane");
  FDiagnose = new TDiagnosePane(tools::RunCheckup, this);
  FDiagnose->setObjectName("diagnosePane");
  AddPane(FGraph, tr("Graph"));
  AddPane(FTraps, tr("Notifications"));
  AddPane(FDiagnose, tr("Diagnose"));
  // The first list is sent by hand, as the signal connected next reports only later changes. The
  // three panes must exist by now: SpreadAgents uses them unchecked.
  SpreadAgents();
  connect(FAgents, &TAgentsPane::AgentsChanged, this, &TMainWindow::SpreadAgents);

  connect(FResults, &TResultsPane::Logged, FLog, &TSessionLog::Add);
  connect(FResults, &TResultsPane::TableWanted, this, [this](const QString& table) {
    ShowPane(FTable);
    FTable->Open(table);
  });
  // Choosing a node only prepares the operation; activating it, below, also shows the pane and
  // runs it.
  connect(FMib, &TMibBrowser::NodeChosen, this,
          [this](const QString& name, const QString&) { FResults->SetObject(name); });
  connect(FMib, &TMibBrowser::NodeActivated, this, [this](const QString& name, const QString&) {
    FResults->SetObject(name);
    ShowPane(FResults);
    FResults->Run();
  });
  connect(FAgents, &TAgentsPane::Imported, this, [this](const TImportedLine& line) {
    // "bulk" passes its arguments on even when SetOperation returns false. Several arguments
    // become one text: sysDescr.0 and sysName.0 give "sysDescr.0 sysName.0".
    if (FResults->SetOperation(line.Operation) || line.Operation == QLatin1String("bulk"))
      FResults->SetObject(line.Arguments.join(QLatin1Char(' ')));
  });

  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  QMenu* operation = menuBar()->addMenu(tr("&Operation"));
  QAction* run = operation->addAction(tr("&Run"), this, [this] {
    ShowPane(FResults);
    FResults->Run();
  });
  run->setShortcut(QKeySequence(Qt::Key_F5));
  QAction* cancel =
      operation->addAction(tr("&Cancel"), this, [this] { FResults->Runner().Cancel(); });
  cancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
  operation->addAction(tr("Read the &table again"), this, [this] {
    ShowPane(FTable);
    FTable->Refresh();
  });
  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->addAction(agentsDock->toggleViewAction());
  view->addAction(mibDock->toggleViewAction());
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About"), this, [this] {
    QMessageBox::about(this, tr("About"),
                       tr("Kelvast SNMP Workbench: agents, MIB tree, operations, tables and the "
                          "log of a session, on the kelvast-snmp library."));
  });
  statusBar()->showMessage(tr("ready"));
  // As large as it likes to be, within the screen.
  const QSize room = screen() != nullptr ? screen()->availableSize() * 9 / 10 : QSize(1100, 720);
  // Each side is limited by itself: an available 1000 by 700 leaves room for 900 by 630, and the
  // window takes that.
  resize(QSize(1100, 720).boundedTo(room));
}

// Defined here, where TAgentStore is a complete type, because the unique_ptr needs that to delete
// the store.
TMainWindow::~TMainWindow() = default;

// The list is built anew from the store each time, so an agent removed there is also gone from
// what the panes receive.
void TMainWindow::SpreadAgents() {
  std::vector<std::pair<QString, tools::TAgentTarget>> agents;
  for (const TSavedAgent& a : FStore->Agents()) agents.emplace_back(a.Name, a.Target);
  FGraph->SetAgents(agents);
  FTraps->SetAgents(agents);
  FDiagnose->SetAgents(agents);
}

void TMainWindow::AddPane(QWidget* pane, const QString& title) {
  FPanes->addTab(pane, title);
}

void TMainWindow::ShowPane(QWidget* pane) {
  FPanes->setCurrentWidget(pane);
}

// A saved name wins over a host spelled the same. Otherwise the whole text becomes the host, with
// SNMP's standard port 161; a port written into the text is not split off here.
void TMainWindow::OpenAgent(const QString& agent) {
  if (agent.isEmpty()) return;
  if (FAgents->SelectAgent(agent)) return;
  tools::TAgentTarget target;
  target.Host = agent.toStdString();
  target.Port = "161";
  FAgents->Fill(QString(), target);
  statusBar()->showMessage(tr("%1 is no saved agent: speaking to it as a host").arg(agent));
}

std::optional<tools::TAgentTarget> TMainWindow::CurrentAgent() const {
  return FAgents->CurrentAgent();
}

}  // namespace kelvast::workbench
