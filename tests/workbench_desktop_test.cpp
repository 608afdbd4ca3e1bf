// The workbench on an X screen with a window manager (tests/with-desktop), its
// keyring a Secret Service of the run's own, against the private snmpd in the
// test's network namespace: driven with keys and clicks as a user drives it,
// what each step shows read back from the widgets, a screenshot of each state
// kept in the build directory.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QXYSeries>

#include "agent_fixture.h"
#include "window_support.h"
#include "workbench/agentstore.h"
#include "workbench/graphpane.h"
#include "workbench/mainwindow.h"
#include "workbench/operations.h"
#include "workbench/resultspane.h"

// Readable test messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace kelvast::workbench {
namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
::testing::Environment* const agentEnvironment =
    ::testing::AddGlobalTestEnvironment(new AgentEnvironment);

const char kUser[] = "sha256-aes256";

// Keeps a picture of the state reached: the window with its frame as the
// screen shows it, or the whole screen. The PNG at its strongest compression
// (quality 0), as the README takes some of them.
void Screenshot(const QString& name, const QWidget* window = nullptr) {
  QDir().mkpath(KELVAST_SCREENSHOT_DIR);
  // What the last step changed painted and on the screen.
  QTest::qWait(400);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = window != nullptr ? window->frameGeometry() & screen->geometry() : QRect();
  const QPixmap shot = area.isEmpty()
                           ? screen->grabWindow(0)
                           : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  EXPECT_TRUE(shot.save(QStringLiteral(KELVAST_SCREENSHOT_DIR "/") + name + ".png", "PNG", 0))
      << name.toStdString();
}

template <typename T>
T* Find(QWidget& window, const char* name) {
  T* widget = window.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Clicks a widget, then types text into it as keys (replacing what it held).
void Type(QWidget& window, const char* name, const QString& text) {
  auto* edit = Find<QLineEdit>(window, name);
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  EXPECT_EQ(edit->text(), text) << name;
}

// Chooses a combo box entry with the keyboard: Home, then Down until it shows.
void Choose(QWidget& window, const char* name, const QString& entry) {
  auto* combo = Find<QComboBox>(window, name);
  ASSERT_NE(combo, nullptr);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Home);
  for (int i = 0; i < combo->count() && combo->currentText() != entry; ++i)
    QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), entry) << name;
}

void Click(QWidget& window, const char* name) {
  auto* button = Find<QPushButton>(window, name);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks the tab of that title: a pane's, or a dock's where docks share a place.
void ClickTab(QWidget& window, const QString& title) {
  for (QTabBar* bar : window.findChildren<QTabBar*>()) {
    for (int i = 0; i < bar->count(); ++i) {
      if (QString(bar->tabText(i)).remove('&') != title) continue;
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
      ASSERT_EQ(bar->currentIndex(), i) << title.toStdString();
      return;
    }
  }
  FAIL() << "no tab " << title.toStdString();
}

// The item of a tree shown with that text in its first column, scrolled into
// view; where on the tree's viewport to click it.
QPoint TreeItem(QTreeWidget& tree, const QString& text) {
  const QList<QTreeWidgetItem*> found =
      tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
  EXPECT_FALSE(found.isEmpty()) << text.toStdString();
  if (found.isEmpty()) return {};
  tree.scrollToItem(found.front());
  return tree.visualItemRect(found.front()).center();
}

QString Cell(const QAbstractItemModel& model, int row, int column) {
  return model.index(row, column).data().toString();
}

TEST(WorkbenchDesktop, ASessionDrivenByKeysAndClicks) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run on an X screen";
  QTemporaryDir config;
  const QString settings = config.filePath("agents.ini");
  const QString service =
      "kelvast-workbench-desktop-" + QString::number(QCoreApplication::applicationPid());
  TAgentStore store(settings, service);
  store.Load();
  // As large as the program makes it on this screen.
  TMainWindow window(nullptr, &store);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().size() != window.size(); }, 5000))
      << "the window manager drew no frame";
  EXPECT_TRUE(window.screen()->geometry().contains(window.frameGeometry()))
      << "the whole window, frame included, on the screen";
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Screenshot("workbench-1-start", &window);

  // A version-3 authPriv agent, typed into the form and saved.
  Click(window, "agentNew");
  Type(window, "agentName", "test agent");
  Type(window, "agentHost", "127.0.0.1");
  Choose(window, "agentVersion", "3");
  Type(window, "agentUser", kUser);
  Choose(window, "agentLevel", "authPriv");
  Choose(window, "agentAuth", "SHA-256");
  Type(window, "agentAuthPassword", QString::fromStdString(TestAgent::PairAuthPassword));
  Choose(window, "agentPriv", "AES-256");
  Type(window, "agentPrivPassword", QString::fromStdString(TestAgent::PairPrivPassword));
  Click(window, "agentSave");
  auto* list = Find<QListWidget>(window, "agentList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "test agent");
  EXPECT_TRUE(Find<QLabel>(window, "agentMessage")->text().contains("saved"));
  EXPECT_TRUE(store.KeyringProblem().isEmpty()) << store.KeyringProblem().toStdString();
  QFile file(settings);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  EXPECT_TRUE(saved.contains(kUser));
  EXPECT_FALSE(saved.contains(TestAgent::PairAuthPassword.c_str())) << saved.toStdString();
  EXPECT_FALSE(saved.contains(TestAgent::PairPrivPassword.c_str())) << saved.toStdString();
  Screenshot("workbench-2-agent", &window);

  // Walk system.
  Choose(window, "operation", "walk");
  Type(window, "oid", "system");
  Click(window, "run");
  auto* progress = Find<QLabel>(window, "progress");
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->text().contains(" objects in "); }, 20000))
      << progress->text().toStdString();
  EXPECT_FALSE(progress->text().contains(":")) << "no error: " << progress->text().toStdString();
  auto* results = Find<QTableView>(window, "results");
  const QAbstractItemModel& rows = *results->model();
  ASSERT_GE(rows.rowCount(), 7);
  bool descr = false;
  for (int r = 0; r < rows.rowCount(); ++r) {
    EXPECT_TRUE(Cell(rows, r, 1).startsWith("1.3.6.1.2.1.1.")) << Cell(rows, r, 1).toStdString();
    if (Cell(rows, r, 0) == "sysDescr.0") {
      descr = true;
      EXPECT_EQ(Cell(rows, r, 2), "STRING");
      EXPECT_EQ(Cell(rows, r, 3).toStdString(), TestAgent::SysDescr);
    }
  }
  EXPECT_TRUE(descr) << "sysDescr.0 in the results";
  const QString ours = Find<QLineEdit>(window, "commandKelvast")->text();
  const QString theirs = Find<QLineEdit>(window, "commandNetSnmp")->text();
  EXPECT_EQ(ours, QStringLiteral("kelvast-snmp walk -v 3 -u %1 -l authPriv -a SHA-256 -x AES-256 "
                                 "127.0.0.1 system")
                      .arg(kUser));
  EXPECT_TRUE(theirs.startsWith("snmpwalk -v 3 ")) << theirs.toStdString();
  for (const QString& line : {ours, theirs})
    EXPECT_FALSE(line.contains("kelvast-auth-pass") || line.contains("kelvast-priv-pass"));
  Screenshot("workbench-3-walk", &window);

  // The same results filtered.
  Type(window, "filter", "sysName");
  EXPECT_EQ(rows.rowCount(), 1);
  Type(window, "filter", "");

  // The MIB tree: a search, a double click on system walks it again, and a
  // node of it shows its definition.
  ClickTab(window, "MIB");
  Type(window, "mibSearch", "sysLocation");
  QTest::keyClick(Find<QLineEdit>(window, "mibSearch"), Qt::Key_Return);
  auto* tree = Find<QTreeWidget>(window, "mibTree");
  ASSERT_NE(tree, nullptr);
  // With no object, a run asks for one.
  Type(window, "oid", "");
  QTest::keyClick(Find<QLineEdit>(window, "oid"), Qt::Key_Return);
  EXPECT_EQ(progress->text(), "name an object or choose one in the MIB tree");
  // A double click as the window system delivers one (press, release, press,
  // release in a short time), not a lone double-click event to the widget.
  QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {},
                     tree->viewport()->mapTo(&window, TreeItem(*tree, "system")));
  EXPECT_EQ(Find<QLineEdit>(window, "oid")->text(), "system");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return progress->text().contains(" objects in ") && rows.rowCount() >= 7; }, 20000))
      << progress->text().toStdString();
  EXPECT_EQ(Cell(rows, 0, 0), "sysDescr.0");
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, TreeItem(*tree, "sysLocation"));
  const QString node = Find<QTextBrowser>(window, "mibDetails")->toPlainText();
  for (const char* line : {"Name: SNMPv2-MIB::sysLocation", "OID: 1.3.6.1.2.1.1.6", "Kind: scalar",
                           "Syntax: DisplayString (OCTET STRING)", "Access: read-write"})
    EXPECT_TRUE(node.contains(line)) << line << " in " << node.toStdString();
  EXPECT_EQ(Find<QLineEdit>(window, "oid")->text(), "sysLocation") << "the node chosen";
  Screenshot("workbench-3-walk-mib", &window);
  ClickTab(window, "Agents");

  // ifTable in the table view.
  Choose(window, "operation", "table");
  Type(window, "oid", "ifTable");
  Click(window, "run");
  auto* panes = Find<QTabWidget>(window, "panes");
  EXPECT_EQ(panes->currentWidget()->objectName(), "tablePane");
  auto* tableStatus = Find<QLabel>(window, "tableStatus");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tableStatus->text().contains("row"); }, 20000))
      << tableStatus->text().toStdString();
  const QAbstractItemModel& table = *Find<QTableView>(window, "tableGrid")->model();
  ASSERT_GE(table.rowCount(), 1);
  EXPECT_EQ(table.headerData(0, Qt::Horizontal).toString(), "ifIndex");
  QStringList headers;
  for (int c = 0; c < table.columnCount(); ++c)
    headers.push_back(table.headerData(c, Qt::Horizontal).toString());
  for (const char* column : {"ifDescr", "ifType", "ifInOctets", "ifSpecific"})
    EXPECT_TRUE(headers.contains(column)) << column << " in " << headers.join(' ').toStdString();
  const int descrColumn = static_cast<int>(headers.indexOf("ifDescr"));
  bool loopback = false;
  for (int r = 0; r < table.rowCount(); ++r)
    loopback = loopback || Cell(table, r, descrColumn) == "lo";
  EXPECT_TRUE(loopback) << "the loopback interface in ifTable";
  Screenshot("workbench-4-table", &window);
  // Read again every second: the time of the last read moves on by itself.
  auto* interval = Find<QSpinBox>(window, "tableInterval");
  interval->setFocus();
  QTest::keyClick(interval, Qt::Key_Up);
  ASSERT_EQ(interval->value(), 1);
  const QString before = tableStatus->text();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return tableStatus->text() != before && tableStatus->text().contains("row"); }, 5000))
      << before.toStdString();
  QTest::keyClick(interval, Qt::Key_Down);
  EXPECT_EQ(interval->value(), 0);

  // The log of the session, with the bytes.
  panes->setCurrentWidget(window.findChild<QWidget*>("logPane"));
  QTest::mouseClick(Find<QCheckBox>(window, "logHex"), Qt::LeftButton);
  auto* logText = Find<QPlainTextEdit>(window, "log");
  ASSERT_TRUE(QTest::qWaitFor([&] { return logText->toPlainText().contains("\n    30 "); }, 2000));
  const QString log = logText->toPlainText();
  EXPECT_TRUE(log.contains("→ 127.0.0.1:161 GetNextRequest")) << log.left(400).toStdString();
  EXPECT_TRUE(log.contains("← 127.0.0.1:161 Response")) << log.left(400).toStdString();
  EXPECT_TRUE(log.contains("sysDescr.0 = STRING")) << log.left(400).toStdString();
  EXPECT_TRUE(log.contains("\n    30 ")) << "the bytes of a message in hex";
  EXPECT_FALSE(log.contains("kelvast-auth-pass") || log.contains("kelvast-priv-pass"));
  // Each reply answers the request logged before it, by its request-id.
  const QRegularExpression pair(
      "GetNextRequest id (\\d+) .*\n(?:  .*\n|    .*\n)*[^\n]*Response id (\\d+)");
  const QRegularExpressionMatch first = pair.match(log);
  ASSERT_TRUE(first.hasMatch()) << log.left(600).toStdString();
  EXPECT_EQ(first.captured(1), first.captured(2));
  Screenshot("workbench-5-log", &window);

  // ifInOctets.1 graphed every second, as rates: the series gathers samples,
  // the table under the chart shows the last value and rate, the chart its
  // points.
  ClickTab(window, "Graph");
  Choose(window, "graphAgent", "test agent");
  auto* every = Find<QDoubleSpinBox>(window, "graphInterval");
  ASSERT_NE(every, nullptr);
  every->setFocus();
  for (int i = 0; i < 10 && every->value() > 1; ++i) QTest::keyClick(every, Qt::Key_Down);
  ASSERT_EQ(every->value(), 1);
  Choose(window, "graphMode", "Rate per second");
  Type(window, "graphObject", "ifInOctets.1");
  Click(window, "graphAdd");
  EXPECT_EQ(Find<QLineEdit>(window, "graphObject")->text(), "") << "the series was added";
  auto* series = Find<QTableWidget>(window, "graphSeries");
  ASSERT_NE(series, nullptr);
  ASSERT_EQ(series->rowCount(), 1);
  const auto graphCell = [&](int column) {
    const QTableWidgetItem* item = series->item(0, column);
    return item != nullptr ? item->text() : QString();
  };
  const QRegularExpression samplesText("^(\\d+) sample");
  const auto samples = [&] {
    const QRegularExpressionMatch m = samplesText.match(graphCell(5));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return samples() >= 4; }, 20000)) << graphCell(5).toStdString();
  EXPECT_EQ(graphCell(0), "test agent");
  EXPECT_EQ(graphCell(1), "ifInOctets.1");
  EXPECT_EQ(graphCell(2), "Counter32");
  bool number = false;
  EXPECT_GT(graphCell(3).toULongLong(&number), 0u) << graphCell(3).toStdString();
  EXPECT_TRUE(number) << graphCell(3).toStdString();
  // snmpd reads the interface counters again only every few seconds: the
  // last rate may be 0.
  EXPECT_GE(graphCell(4).toDouble(&number), 0) << graphCell(4).toStdString();
  EXPECT_TRUE(number) << "a rate per second: " << graphCell(4).toStdString();
  auto* graph = Find<TGraphPane>(window, "graphPane");
  ASSERT_NE(graph, nullptr);
  qsizetype points = 0;
  for (QAbstractSeries* line : graph->Chart()->series())
    if (auto* xy = qobject_cast<QXYSeries*>(line)) points += xy->count();
  EXPECT_GE(points, 3) << "a rate drawn for each sample after the first";
  Screenshot("workbench-7-graph", &window);
  // Paused, it asks nothing more.
  Click(window, "graphPause");
  EXPECT_EQ(Find<QPushButton>(window, "graphPause")->text(), "&Resume");

  // Notifications: listening on a port the system picks, a version-2c trap
  // from net-snmp's snmptrap arrives with its bindings decoded.
  ClickTab(window, "Notifications");
  Type(window, "trapAddress", "127.0.0.1");
  Type(window, "trapPort", "0");
  Click(window, "trapListen");
  auto* trapStatus = Find<QLabel>(window, "trapStatus");
  const QRegularExpression listening("^Listening on 127\\.0\\.0\\.1 port (\\d+)$");
  ASSERT_TRUE(QTest::qWaitFor([&] { return listening.match(trapStatus->text()).hasMatch(); }, 5000))
      << trapStatus->text().toStdString();
  const QString trapPort = listening.match(trapStatus->text()).captured(1);
  EXPECT_NE(trapPort, "0");
  QProcess snmptrap;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("MIBS", "");
  snmptrap.setProcessEnvironment(environment);
  snmptrap.setProcessChannelMode(QProcess::ForwardedChannels);
  snmptrap.start("snmptrap",
                 {"-v", "2c", "-c", "public", "-M", "/dev/null", "127.0.0.1:" + trapPort, "",
                  "1.3.6.1.6.3.1.1.5.3", "1.3.6.1.2.1.2.2.1.1.1", "i", "1", "1.3.6.1.2.1.2.2.1.8.1",
                  "i", "2", "1.3.6.1.2.1.1.5.0", "s", "bench desk"});
  ASSERT_TRUE(snmptrap.waitForFinished(10000));
  ASSERT_EQ(snmptrap.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(snmptrap.exitCode(), 0);
  auto* traps = Find<QTableView>(window, "trapTable");
  ASSERT_NE(traps, nullptr);
  const QAbstractItemModel& received = *traps->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.rowCount() >= 1; }, 10000));
  ASSERT_EQ(received.rowCount(), 1);
  EXPECT_TRUE(Cell(received, 0, 1).startsWith("127.0.0.1:")) << Cell(received, 0, 1).toStdString();
  EXPECT_EQ(Cell(received, 0, 2), "2c");
  EXPECT_EQ(Cell(received, 0, 4), "community=public");
  EXPECT_TRUE(Cell(received, 0, 5).contains("linkDown")) << Cell(received, 0, 5).toStdString();
  const QString bindings = Cell(received, 0, 6);
  for (const char* binding : {"ifIndex.1 = INTEGER: 1", "ifOperStatus.1 = INTEGER: down(2)",
                              "sysName.0 = STRING: \"bench desk\""})
    EXPECT_TRUE(bindings.contains(binding)) << binding << " in " << bindings.toStdString();
  EXPECT_EQ(Find<QLabel>(window, "trapCounts")->text(), "1 received, 0 dropped");
  QTest::mouseClick(traps->viewport(), Qt::LeftButton, {},
                    traps->visualRect(received.index(0, 5)).center());
  const QString trap = Find<QPlainTextEdit>(window, "trapDetails")->toPlainText();
  EXPECT_TRUE(trap.contains("\n  SNMPv2-MIB::sysName.0 = STRING: \"bench desk\""))
      << trap.toStdString();
  Screenshot("workbench-8-notifications", &window);

  // The check-up of the agent, run to its end.
  ClickTab(window, "Diagnose");
  Choose(window, "diagnoseAgent", "test agent");
  Click(window, "diagnoseRun");
  auto* checkStatus = Find<QLabel>(window, "diagnoseStatus");
  ASSERT_TRUE(QTest::qWaitFor([&] { return checkStatus->text().startsWith("Done"); }, 60000))
      << checkStatus->text().toStdString();
  EXPECT_TRUE(checkStatus->text().startsWith("Done: 0 problem(s)"))
      << checkStatus->text().toStdString();
  auto* steps = Find<QTreeWidget>(window, "diagnoseSteps");
  ASSERT_NE(steps, nullptr);
  EXPECT_GE(steps->topLevelItemCount(), 3);
  const QString check = Find<QPlainTextEdit>(window, "diagnoseDetails")->toPlainText();
  EXPECT_TRUE(check.startsWith(steps->topLevelItem(0)->text(0))) << check.toStdString();
  EXPECT_FALSE(check.contains("kelvast-auth-pass") || check.contains("kelvast-priv-pass"));
  Screenshot("workbench-9-diagnose", &window);
  store.Remove("test agent");
}

// A set through the window: the type comes from sysContact's syntax, the
// agent takes the value, and a get shows it back.
TEST(WorkbenchDesktop, SetThenGet) {
  QTemporaryDir config;
  TAgentStore store(config.filePath("agents.ini"), "kelvast-workbench-desktop-set");
  TMainWindow window(nullptr, &store);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The keys below move the focus (Tab ends the object's edit): only in the
  // active window.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  Click(window, "agentNew");
  Type(window, "agentHost", "127.0.0.1");
  Choose(window, "agentVersion", "2c");
  Type(window, "agentCommunity", QString::fromStdString(TestAgent::WriteCommunity));
  Choose(window, "operation", "set");
  Type(window, "oid", "sysContact.0");
  QTest::keyClick(Find<QLineEdit>(window, "oid"), Qt::Key_Tab);
  EXPECT_EQ(Find<QComboBox>(window, "setType")->currentText(), "s") << "from DisplayString";
  auto* value = Find<QComboBox>(window, "setValue");
  value->setFocus();
  QTest::keyClicks(value, "bench desk");
  Click(window, "run");
  auto* progress = Find<QLabel>(window, "progress");
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->text().contains(" objects in "); }, 20000));
  EXPECT_EQ(progress->text().indexOf(':'), -1) << progress->text().toStdString();
  EXPECT_TRUE(Find<QLineEdit>(window, "commandNetSnmp")
                  ->text()
                  .endsWith("127.0.0.1 sysContact.0 s 'bench desk'"))
      << Find<QLineEdit>(window, "commandNetSnmp")->text().toStdString();
  Choose(window, "operation", "get");
  Click(window, "run");
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->text().contains(" objects in "); }, 20000));
  const QAbstractItemModel& rows = *Find<QTableView>(window, "results")->model();
  ASSERT_EQ(rows.rowCount(), 1);
  EXPECT_EQ(Cell(rows, 0, 0), "sysContact.0");
  EXPECT_EQ(Cell(rows, 0, 3), "bench desk");
}

// A walk of the whole view streams its rows in batches while it runs, and
// stops when cancelled, keeping what came.
TEST(WorkbenchDesktop, WalkStreamsAndCancels) {
  tools::TAgentTarget agent;
  agent.Host = "127.0.0.1";
  agent.Port = "161";
  agent.Version = SnmpVersion::V2c;
  agent.Community = TestAgent::Community;
  TOperationRunner runner;
  int batches = 0;
  quint64 streamed = 0;
  bool finished = false, cancelled = false;
  quint64 objects = 0;
  QObject::connect(&runner, &TOperationRunner::Rows, [&](const QList<TResultRow>& rows) {
    ++batches;
    streamed += static_cast<quint64>(rows.size());
    runner.Cancel();
  });
  QObject::connect(&runner, &TOperationRunner::Finished,
                   [&](const QString& error, bool stopped, quint64 n, qint64) {
                     EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                     finished = true;
                     cancelled = stopped;
                     objects = n;
                   });
  TOperationRequest request;
  request.Kind = TOperationKind::Walk;
  request.Agent = agent;
  request.Oids = {{1, 3}};
  ASSERT_TRUE(runner.Start(request));
  EXPECT_FALSE(runner.Start(request)) << "one operation at a time";
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
  EXPECT_TRUE(cancelled);
  EXPECT_GE(batches, 1);
  EXPECT_EQ(streamed, objects) << "every row that was read reached the window";
  EXPECT_LT(objects, 2000u) << "the walk went on after the cancel";
  // The whole view, for comparison: more than a cancelled walk gets.
  finished = false;
  QObject::disconnect(&runner, &TOperationRunner::Rows, nullptr, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return runner.Start(request); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 120000));
  EXPECT_FALSE(cancelled);
  EXPECT_GT(objects, streamed);
}

// The program itself starts with a saved agent named on its command line.
TEST(WorkbenchDesktop, ProgramOpensWithTheAgentNamed) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  {
    TAgentStore store(home.filePath("kelvast/kelvast-snmp-workbench/agents.ini"));
    TSavedAgent agent{"lab", {}};
    agent.Target.Host = "127.0.0.1";
    agent.Target.Version = SnmpVersion::V2c;
    agent.Target.Community = TestAgent::Community;
    ASSERT_EQ(store.Save(agent), "");
  }
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(KELVAST_WORKBENCH_PROGRAM, {"lab"});
  ASSERT_TRUE(program.waitForStarted(5000));
  QProcess search;
  search.start("xdotool",
               {"search", "--sync", "--onlyvisible", "--name", "Kelvast SNMP Workbench"});
  ASSERT_TRUE(search.waitForFinished(15000));
  EXPECT_FALSE(search.readAllStandardOutput().trimmed().isEmpty()) << "no window of the program";
  QTest::qWait(500);
  Screenshot("workbench-6-program");
  program.terminate();
  ASSERT_TRUE(program.waitForFinished(5000));
  TAgentStore(home.filePath("kelvast/kelvast-snmp-workbench/agents.ini")).Remove("lab");
}

}  // namespace
}  // namespace kelvast::workbench
