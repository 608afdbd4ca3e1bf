/*
 * Takes an operation from the input row, checks it, and hands it to FRunner, which reports back by
 * signals. Run parses the object under the names lock, shows the two command lines, clears the
 * table and starts the runner. From then on batches of rows go to FModel, log entries are passed
 * on one by one, and Finished gives the Run button back. The view, the copy and the exports all
 * read through FProxy, so filter and sort order apply to each of them.
 */
#include "workbench/resultspane.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "tools/commandline.h"
#include "tools/names.h"
#include "tools/options.h"
#include "workbench/names.h"
#include "workbench/setvalue.h"

namespace kelvast::workbench {

namespace {

// The order matters: the index in the combo box is also the index into kKinds. "table" comes last
// and has no kind, so Run must leave for it before it looks one up. A new runner operation goes
// before "table", at the same place in both arrays.
const char* const kOperations[] = {"get", "next", "walk", "bulkwalk", "set", "table"};
const TOperationKind kKinds[] = {TOperationKind::Get, TOperationKind::Next, TOperationKind::Walk,
                                 TOperationKind::BulkWalk, TOperationKind::Set};

}  // namespace

// The agent is a callback rather than a value, so every Run asks for the target chosen at that
// moment.
TResultsPane::TResultsPane(std::function<std::optional<tools::TAgentTarget>()> agent,
                           QWidget* parent)
    : QWidget(parent), FAgent(std::move(agent)) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  FOperation = new QComboBox(this);
  FOperation->setObjectName("operation");
  for (const char* op : kOperations) FOperation->addItem(op);
  // Index 2 is "walk". The signals are connected further down, so this does not call
  // UpdateSetChoices; the constructor does so itself at its end.
  FOperation->setCurrentIndex(2);
  FOid = new QLineEdit(this);
  FOid->setObjectName("oid");
  FOid->setPlaceholderText(tr("object: name or OID, e.g. system"));
  FSetType = new QComboBox(this);
  FSetType->setObjectName("setType");
  FSetType->addItems({"i", "u", "c", "g", "t", "a", "o", "s", "x"});
  FSetType->setToolTip(tr("type of the value to set"));
  FSetValue = new QComboBox(this);
  FSetValue->setObjectName("setValue");
  FSetValue->setEditable(true);
  FSetValue->setMinimumWidth(120);
  FRun = new QPushButton(tr("Run"), this);
  FRun->setObjectName("run");
  FRun->setDefault(true);
  FCancel = new QPushButton(tr("Cancel"), this);
  FCancel->setObjectName("cancel");
  FCancel->setEnabled(false);
  bar->addWidget(FOperation);
  bar->addWidget(FOid, 1);
  bar->addWidget(FSetType);
  bar->addWidget(FSetValue);
  bar->addWidget(FRun);
  bar->addWidget(FCancel);
  layout->addLayout(bar);

  auto* status = new QHBoxLayout;
  FProgress = new TStatusLine("progress", this);
  FFilter = new QLineEdit(this);
  FFilter->setObjectName("filter");
  FFilter->setPlaceholderText(tr("filter rows"));
  FFilter->setClearButtonEnabled(true);
  auto* copy = new QPushButton(tr("Copy"), this);
  copy->setObjectName("copy");
  auto* csv = new QPushButton(tr("Export CSV…"), this);
  csv->setObjectName("exportCsv");
  auto* json = new QPushButton(tr("Export JSON…"), this);
  json->setObjectName("exportJson");
  status->addWidget(FProgress, 1);
  status->addWidget(FFilter);
  status->addWidget(copy);
  status->addWidget(csv);
  status->addWidget(json);
  layout->addLayout(status);

  FModel = new TResultModel(this);
  FProxy = new TResultProxy(this);
  FProxy->setSourceModel(FModel);
  FTable = new QTableView(this);
  FTable->setObjectName("results");
  FTable->setModel(FProxy);
  FTable->setSortingEnabled(true);
  // Must follow setSortingEnabled, which sorts at once by the header's current column. Column -1
  // puts the proxy back into source order until the user clicks a header.
  FTable->sortByColumn(-1, Qt::AscendingOrder);  // in the order they came
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->verticalHeader()->setDefaultSectionSize(20);
  FTable->verticalHeader()->setVisible(false);
  // A column fits the rows shown and the first hundred: measuring every row
  // of a large walk would hold the window up when it ends.
  FTable->horizontalHeader()->setResizeContentsPrecision(100);
  layout->addWidget(FTable, 1);

  auto* lines = new QGridLayout;
  FKelvastLine = new QLineEdit(this);
  FKelvastLine->setObjectName("commandKelvast");
  FKelvastLine->setReadOnly(true);
  FNetSnmpLine = new QLineEdit(this);
  FNetSnmpLine->setObjectName("commandNetSnmp");
  FNetSnmpLine->setReadOnly(true);
  lines->addWidget(new QLabel(tr("kelvast-snmp:"), this), 0, 0);
  lines->addWidget(FKelvastLine, 0, 1);
  lines->addWidget(new QLabel(tr("net-snmp:"), this), 1, 0);
  lines->addWidget(FNetSnmpLine, 1, 1);
  layout->addLayout(lines);

  connect(FRun, &QPushButton::clicked, this, &TResultsPane::Run);
  connect(FOid, &QLineEdit::returnPressed, this, &TResultsPane::Run);
  connect(FCancel, &QPushButton::clicked, this, [this] { FRunner.Cancel(); });
  connect(FFilter, &QLineEdit::textChanged, FProxy, &QSortFilterProxyModel::setFilterFixedString);
  connect(copy, &QPushButton::clicked, this, &TResultsPane::CopySelection);
  connect(csv, &QPushButton::clicked, this, [this] { Export(false); });
  connect(json, &QPushButton::clicked, this, [this] { Export(true); });
  // The set fields depend on both the operation and the object, so a change of either refreshes
  // them. The object is looked up when editing ends, not at every key.
  connect(FOperation, &QComboBox::currentIndexChanged, this, &TResultsPane::UpdateSetChoices);
  connect(FOid, &QLineEdit::editingFinished, this, &TResultsPane::UpdateSetChoices);
  connect(&FRunner, &TOperationRunner::Rows, FModel, &TResultModel::Append);
  connect(&FRunner, &TOperationRunner::Logged, this, [this](const QList<TLogEntry>& entries) {
    for (const TLogEntry& entry : entries) emit Logged(entry);
  });
  connect(&FRunner, &TOperationRunner::Progress, this, [this](quint64 objects, qint64 ms) {
    FProgress->setText(tr("%1 objects, %2 s…").arg(objects).arg(ms / 1000.0, 0, 'f', 1));
  });
  // Runs for success, failure and cancelling alike, so the buttons come back whichever way the
  // operation ended. With 1500 objects in 2340 ms the line reads "1500 objects in 2.34 s", then ",
  // cancelled" and the error where they apply.
  connect(&FRunner, &TOperationRunner::Finished, this,
          [this](const QString& error, bool cancelled, quint64 objects, qint64 ms) {
            FRun->setEnabled(true);
            FCancel->setEnabled(false);
            QString text = tr("%1 objects in %2 s").arg(objects).arg(ms / 1000.0, 0, 'f', 2);
            if (cancelled) text += tr(", cancelled");
            // Appended rather than put in with arg, so a percent sign in the error is not taken
            // for a placeholder.
            if (!error.isEmpty()) text += QStringLiteral(": ") + error;
            FProgress->setText(text);
            FTable->resizeColumnToContents(TResultModel::NameColumn);
            FTable->resizeColumnToContents(TResultModel::TypeColumn);
          });
  UpdateSetChoices();
}

// setText does not emit editingFinished, so the set fields have to be refreshed by hand here.
void TResultsPane::SetObject(const QString& object) {
  FOid->setText(object);
  UpdateSetChoices();
}

// The match is exact and minds case: "walk" is found, "Walk" is not. When the name is unknown the
// current choice stays.
bool TResultsPane::SetOperation(const QString& name) {
  const int i = FOperation->findText(name);
  if (i < 0) return false;
  FOperation->setCurrentIndex(i);
  return true;
}

void TResultsPane::UpdateSetChoices() {
  const bool set = FOperation->currentText() == QLatin1String("set");
  FSetType->setVisible(set);
  FSetValue->setVisible(set);
  // The names are locked and searched only for a set; for other operations hiding the two fields
  // is all there is to do.
  if (!set) return;
  // The type and the enumeration from the object's definition.
  const auto lock = LockNames();
  OidArcs oid;
  std::string error;
  // Emptied before the parse, so that an object that does not parse or has no definition is not
  // left with the enumeration of the one before.
  FEnums.clear();
  if (!tools::ParseNamedOid(FOid->text().trimmed().toStdString(), oid, error)) return;
  size_t matched = 0;
  // The longest match finds the definition behind an instance too: the arcs of ifAdminStatus.3
  // lead to the column ifAdminStatus. Tables, entries and other nodes hold no value to set, so the
  // next test turns them away.
  const mib::MibObject* o = tools::Names().Longest(oid, matched);
  if (o == nullptr || (o->Kind != mib::NodeKind::Scalar && o->Kind != mib::NodeKind::Column))
    return;
  FSetType->setCurrentText(SetTypeFor(o->Base));
  // Kept as a copy of its own, so FEnums can be read after the names lock is gone.
  FEnums = std::string(o->Enums);
  const QString typed = FSetValue->currentText();
  FSetValue->clear();
  FSetValue->addItems(EnumChoices(o->Enums));
  FSetValue->setCurrentText(FEnums.empty() ? typed : QString());
}

// Each check that fails says why in the status line and returns before the table is cleared, so
// the earlier results stay on the screen. Nothing happens while an operation is running.
void TResultsPane::Run() {
  if (FRunner.Running()) return;
  const std::optional<tools::TAgentTarget> agent = FAgent ? FAgent() : std::nullopt;
  if (!agent) {
    FProgress->setText(tr("choose or enter an agent first"));
    return;
  }
  const QString object = FOid->text().trimmed();
  if (object.isEmpty()) {
    FProgress->setText(tr("name an object or choose one in the MIB tree"));
    return;
  }
  const int index = FOperation->currentIndex();
  // A table is read elsewhere: the pane shows the command lines, emits TableWanted and leaves its
  // own rows as they are. Returning here also keeps the index of "table" from reaching kKinds,
  // which has no element for it.
  if (FOperation->currentText() == QLatin1String("table")) {
    ShowCommandLines(*agent, "table", {object});
    emit TableWanted(object);
    return;
  }
  TOperationRequest request;
  request.Kind = kKinds[index];
  request.Agent = *agent;
  QStringList args;
  {
    // The lock covers the parsing of names and ends with this block, before the runner is started.
    const auto lock = LockNames();
    std::string error;
    if (request.Kind == TOperationKind::Set) {
      UpdateSetChoices();
      const QString value = SetValueText(FEnums, FSetValue->currentText());
      tools::SendBinding binding;
      if (!tools::MakeBinding(object.toStdString(), FSetType->currentText().toStdString(),
                              value.toStdString(), binding, error)) {
        FProgress->setText(QString::fromStdString(error));
        return;
      }
      request.Sets.push_back(binding);
      args = {object, FSetType->currentText(), value};
    } else {
      // Several objects may be given, separated by spaces: "sysDescr.0 sysName.0" makes two OIDs
      // in one request. The first word that does not parse stops the whole run. The words are also
      // kept as typed, so the command lines show names where the user wrote names.
      for (const QString& word : object.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        OidArcs oid;
        if (!tools::ParseNamedOid(word.toStdString(), oid, error)) {
          FProgress->setText(QString::fromStdString(error));
          return;
        }
        request.Oids.push_back(oid);
        args.push_back(word);
      }
    }
  }
  ShowCommandLines(*agent, OperationName(request.Kind), args);
  // Cleared before Start, so that the rows of this run land in an empty table.
  FModel->Clear();
  FRun->setEnabled(false);
  FCancel->setEnabled(true);
  FProgress->setText(tr("running…"));
  FRunner.Start(request);
}

void TResultsPane::ShowCommandLines(const tools::TAgentTarget& agent, const QString& command,
                                    const QStringList& args) {
  std::vector<std::string> words;
  for (const QString& a : args) words.push_back(a.toStdString());
  const tools::TCommandLines lines = tools::RepeatCommandLines(agent, command.toStdString(), words);
  FKelvastLine->setText(QString::fromStdString(lines.Kelvast));
  FNetSnmpLine->setText(QString::fromStdString(lines.NetSnmp));
  // setText leaves the cursor at the end, which would scroll a long command out of view at its
  // start.
  FKelvastLine->setCursorPosition(0);
  FNetSnmpLine->setCursorPosition(0);
}

void TResultsPane::CopySelection() {
  // The selected rows, or all that the filter shows, as tab-separated lines.
  QModelIndexList rows = FTable->selectionModel()->selectedRows();
  // With no row selected, everything the filter lets through is copied.
  if (rows.isEmpty())
    for (int r = 0; r < FProxy->rowCount(); ++r) rows.push_back(FProxy->index(r, 0));
  // A selection lists its rows in no promised order; sorting by proxy row gives the lines as the
  // table shows them.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList lines;
  for (const QModelIndex& row : rows) {
    QStringList fields;
    for (int c = 0; c < FProxy->columnCount(); ++c)
      fields.push_back(FProxy->index(row.row(), c).data().toString());
    lines.push_back(fields.join(QLatin1Char('\t')));
  }
  QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void TResultsPane::Export(bool json) {
  const QString path =
      QFileDialog::getSaveFileName(this, json ? tr("Export JSON") : tr("Export CSV"), QString(),
                                   json ? tr("JSON (*.json)") : tr("CSV (*.csv)"));
  // An empty path means that the dialog was cancelled.
  if (path.isEmpty()) return;
  QFile file(path);
  // Without the Text flag the line ends go out as they were made; on Windows that flag would turn
  // the CSV's CRLF into CR CR LF.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // Both texts go in with one arg call, so a "%2" inside the path is not mistaken for the second
    // placeholder.
    FProgress->setText(tr("cannot write %1: %2").arg(path, file.errorString()));
    return;
  }
  file.write((json ? ResultsJson(*FProxy) : ResultsCsv(*FProxy)).toUtf8());
  FProgress->setText(tr("exported %1 rows to %2").arg(FProxy->rowCount()).arg(path));
}

}  // namespace kelvast::workbench
