/*
 * Shows received notifications in a filtered table and controls the thread that receives them.
 * Starting merges the communities and users from agents, settings and the edit field and gives
 * them to a new listener; its signals come back queued, so widgets are touched on the pane's
 * thread alone. Each batch is decoded under the name lock and stored as texts in the model, and
 * the details and the export later read those texts instead of decoding again. Row numbers in the
 * public methods are those of the filter, not of the model. A listener cannot be changed while it
 * runs, so new agents or users mean a restart.
 */
#include "workbench/trappane.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>
#include <algorithm>

#include "workbench/graphsupport.h"
#include "workbench/names.h"

namespace kelvast::workbench {

namespace {

// The order is shared by the header labels and by the texts TakeBatch puts in a row; change all
// three together. Columns, being last, is their number.
enum Column {
  TimeColumn,
  FromColumn,
  VersionColumn,
  TypeColumn,
  SenderColumn,
  NotificationColumn,
  BindingsColumn,
  Columns
};

// The oldest notifications go once there are more than this many.
constexpr int kMaxRows = 100000;
// The whole notification as text, kept with the first column.
constexpr int kDetailsRole = Qt::UserRole + 1;

}  // namespace

TTrapPane::TTrapPane(QWidget* parent) : QWidget(parent) {
  // Both types travel in signals from the listener's thread; a queued connection needs them
  // registered to carry copies across.
  qRegisterMetaType<std::vector<TReceivedNotification>>();
  qRegisterMetaType<TVerdictCounts>();
  setObjectName("trapPane");

  FAddressEdit = new QLineEdit("0.0.0.0", this);
  FAddressEdit->setObjectName("trapAddress");
  FPortEdit = new QLineEdit("162", this);
  FPortEdit->setObjectName("trapPort");
  FPortEdit->setMaximumWidth(80);
  FCommunityEdit = new QLineEdit("public", this);
  FCommunityEdit->setObjectName("trapCommunities");
  FCommunityEdit->setToolTip(
      tr("Communities accepted besides those of the saved agents, separated by commas"));
  FListenButton = new QPushButton(tr("&Listen"), this);
  FListenButton->setObjectName("trapListen");
  FStatus = new QLabel(tr("Not listening"), this);
  FStatus->setObjectName("trapStatus");
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Address:"), this));
  top->addWidget(FAddressEdit);
  top->addWidget(new QLabel(tr("Port:"), this));
  top->addWidget(FPortEdit);
  top->addWidget(new QLabel(tr("Communities:"), this));
  top->addWidget(FCommunityEdit, 1);
  top->addWidget(FListenButton);
  top->addWidget(FStatus, 1);

  FFilterEdit = new QLineEdit(this);
  FFilterEdit->setObjectName("trapFilter");
  FFilterEdit->setPlaceholderText(tr("Filter: text in any column"));
  FFilterEdit->setClearButtonEnabled(true);
  auto* clear = new QPushButton(tr("&Clear"), this);
  clear->setObjectName("trapClear");
  auto* exportButton = new QPushButton(tr("&Export CSV..."), this);
  exportButton->setObjectName("trapExport");
  FCounts = new QLabel(this);
  FCounts->setObjectName("trapCounts");
  auto* second = new QHBoxLayout;
  second->addWidget(FFilterEdit, 1);
  second->addWidget(clear);
  second->addWidget(exportButton);
  second->addWidget(FCounts, 1);

  FModel = new QStandardItemModel(0, Columns, this);
  FModel->setHorizontalHeaderLabels({tr("Time"), tr("From"), tr("Version"), tr("Type"),
                                     tr("Sender"), tr("Notification"), tr("Bindings")});
  FFilter = new QSortFilterProxyModel(this);
  FFilter->setSourceModel(FModel);
  // With -1 a row is kept when any of its columns has the text.
  FFilter->setFilterKeyColumn(-1);
  FFilter->setFilterCaseSensitivity(Qt::CaseInsensitive);
  FTable = new QTableView(this);
  FTable->setObjectName("trapTable");
  FTable->setModel(FFilter);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setSelectionMode(QAbstractItemView::SingleSelection);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->setWordWrap(false);
  FTable->verticalHeader()->hide();
  FTable->horizontalHeader()->setStretchLastSection(true);
  FDetails = new QPlainTextEdit(this);
  FDetails->setObjectName("trapDetails");
  FDetails->setReadOnly(true);
  FDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(FTable);
  splitter->addWidget(FDetails);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(second);
  layout->addWidget(splitter, 1);

  // FListener exists from the request to start, before the port is bound, so a click during
  // "Starting..." stops it.
  connect(FListenButton, &QPushButton::clicked, this, [this] {
    if (FListener)
      StopListening();
    else
      StartListening();
  });
  connect(FFilterEdit, &QLineEdit::textChanged, this, &TTrapPane::SetFilter);
  connect(clear, &QPushButton::clicked, this, &TTrapPane::Clear);
  connect(exportButton, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export the notifications"),
                                                      "notifications.csv", tr("CSV files (*.csv)"));
    // The path is empty when the dialog was cancelled.
    if (path.isEmpty()) return;
    QString error;
    if (!ExportCsv(path, error))
      QMessageBox::warning(this, tr("Export"), tr("Cannot write %1: %2").arg(path, error));
  });
  // Connected after setModel, because that call gives the view a new selection model.
  connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TTrapPane::ShowDetails);
}

// Destroying FListener ends its thread and waits for it. Signals still queued for the pane are
// discarded along with the pane.
TTrapPane::~TTrapPane() = default;

// Replaces what earlier agents gave. A version-3 agent adds its user, any other its community,
// each once.
void TTrapPane::SetAgents(const std::vector<std::pair<QString, tools::TAgentTarget>>& agents) {
  FAgentCommunities.clear();
  FAgentUsers.clear();
  for (const auto& [name, agent] : agents) {
    if (agent.Version == SnmpVersion::V3) {
      // One user per name: the first agent that names it.
      if (!agent.User.Name.empty() &&
          std::none_of(FAgentUsers.begin(), FAgentUsers.end(),
                       [&](const TV3User& u) { return u.Name == agent.User.Name; }))
        FAgentUsers.push_back(agent.User);
    } else if (std::find(FAgentCommunities.begin(), FAgentCommunities.end(), agent.Community) ==
               FAgentCommunities.end()) {
      FAgentCommunities.push_back(agent.Community);
    }
  }
  // The listener took copies of the lists when it was made, so a change reaches it only through a
  // new one.
  if (FListener) StartListening();
}

void TTrapPane::SetUsers(const std::vector<TV3User>& users) {
  FUsers = users;
  if (FListener) StartListening();
}

// Like the port and the communities below, this only fills the edit field; a running listener
// keeps its address until StartListening reads the field again.
void TTrapPane::SetAddress(const QString& address) {
  FAddressEdit->setText(address);
}

void TTrapPane::SetPort(const QString& port) {
  FPortEdit->setText(port);
}

void TTrapPane::SetCommunities(const QString& communities) {
  FCommunityEdit->setText(communities);
}

void TTrapPane::StartListening() {
  // The old listener has to be gone, and its socket with it, before the new one binds what may be
  // the same port.
  if (FListener) {
    FListener.reset();  // stops and waits
    FPort = 0;
  }
  std::vector<std::string> communities = FAgentCommunities;
  // With "public" from an agent, "public, ,private" adds only "private": the repeated one is found
  // in the list and the blank one is empty once trimmed.
  for (const QString& c : FCommunityEdit->text().split(',', Qt::SkipEmptyParts)) {
    const std::string community = c.trimmed().toStdString();
    if (!community.empty() &&
        std::find(communities.begin(), communities.end(), community) == communities.end())
      communities.push_back(community);
  }
  // Users given by SetUsers come first and win over an agent's user of the same name.
  std::vector<TV3User> users = FUsers;
  for (const TV3User& u : FAgentUsers)
    if (std::none_of(users.begin(), users.end(),
                     [&](const TV3User& known) { return known.Name == u.Name; }))
      users.push_back(u);
  FProblem.clear();
  FListener = std::make_unique<TTrapListener>(FAddressEdit->text().trimmed(),
                                              FPortEdit->text().trimmed(), communities, users);
  TTrapListener* listener = FListener.get();
  // The signal is queued, so it can arrive after its listener was replaced or stopped. Comparing
  // with the current listener, here and in the next handler, keeps such a late signal from
  // changing the state; the pointer is compared, not followed.
  connect(listener, &TTrapListener::Listening, this, [this, listener](int port) {
    if (listener != FListener.get()) return;
    FPort = port;
    FStatus->setText(tr("Listening on %1 port %2").arg(FAddressEdit->text().trimmed()).arg(port));
    FListenButton->setText(tr("&Stop"));
    emit ListeningChanged(true);
  });
  connect(listener, &TTrapListener::Failed, this, [this, listener](const QString& message) {
    if (listener != FListener.get()) return;
    FProblem = message;
    FStatus->setText(message);
    // The thread ends by itself; what it has left is let go of once it has.
    FListener.release()->deleteLater();
    Stopped();
  });
  // Has no such comparison: batches queued by a listener that was just stopped are still shown.
  connect(listener, &TTrapListener::Received, this, &TTrapPane::TakeBatch);
  FStatus->setText(tr("Starting..."));
  // Started only once the signals are connected, since the thread may report success or failure
  // right away.
  listener->start();
}

// Waits for the thread to end, which holds up the window for a moment. Without a listener nothing
// happens, so ListeningChanged is not emitted again.
void TTrapPane::StopListening() {
  if (!FListener) return;
  FListener.reset();
  FStatus->setText(tr("Not listening"));
  Stopped();
}

// Common end of a requested stop and a failure. The caller has already let go of FListener and set
// the status text, which after a failure stays the reason.
void TTrapPane::Stopped() {
  FPort = 0;
  FListenButton->setText(tr("&Listen"));
  emit ListeningChanged(false);
}

void TTrapPane::TakeBatch(const std::vector<TReceivedNotification>& batch,
                          const TVerdictCounts& counts) {
  // Also true again after Clear, so the columns are then fitted anew.
  const bool first = FModel->rowCount() == 0;
  TSNMPRec rec;
  // The name table is shared with the workers that format results.
  const auto names = LockNames();
  for (const TReceivedNotification& n : batch) {
    // Resets the record first, so one record serves the whole batch.
    n.Fill(rec);
    FDescriber.Describe(rec, FFields);
    QString header = n.Time.toString(Qt::ISODateWithMs) + ' ' + n.From + " v" +
                     QString::fromStdString(FFields.Version) + ' ' +
                     QString::fromStdString(FFields.Type) + ' ' +
                     QString::fromStdString(FFields.Sender);
    if (!FFields.Identity.empty()) header += ' ' + QString::fromStdString(FFields.Identity);
    QStringList lines;
    for (const std::string& line : FFields.Bindings) lines << QString::fromStdString(line);
    QString details = header;
    // Each binding starts a line indented by two spaces, and line breaks within a value get the
    // same indent: "a" and "b" on two lines stay visibly one binding.
    for (const QString& line : lines) details += "\n  " + QString(line).replace('\n', "\n  ");
    // Version 1 shows the identity the describer worked out; the other versions show the trap OID.
    const QString identity =
        QString::fromStdString(n.Version == SnmpVersion::V1 ? FFields.Identity : FFields.TrapOid);
    QList<QStandardItem*> row;
    for (const QString& text :
         {n.Time.toString("yyyy-MM-dd HH:mm:ss.zzz"), n.From,
          QString::fromStdString(FFields.Version), QString::fromStdString(FFields.Type),
          QString::fromStdString(FFields.Sender), identity, lines.join("; ")})
      row << new QStandardItem(text);
    // The cells hold short forms and the roles the full ones. ExportCsv reads both tooltips back,
    // so their format is also that of the exported file.
    row[TimeColumn]->setData(details, kDetailsRole);
    row[TimeColumn]->setData(n.Time.toString(Qt::ISODateWithMs), Qt::ToolTipRole);
    row[BindingsColumn]->setData(lines.join('\n'), Qt::ToolTipRole);
    // The model takes ownership of the items.
    FModel->appendRow(row);
  }
  // New rows go to the end, so the first ones are the oldest: at 100200 rows the first 200 go.
  // This runs once a batch, so the limit may be passed while rows are being added.
  if (FModel->rowCount() > kMaxRows) FModel->removeRows(0, FModel->rowCount() - kMaxRows);
  // The columns take the width of what the first notifications show.
  if (first && FModel->rowCount() > 0)
    for (int column = TimeColumn; column < BindingsColumn; ++column)
      FTable->resizeColumnToContents(column);
  ShowCounts(counts);
  // The number that arrived, whether or not the filter shows them. A batch that only brought new
  // counts is not announced.
  if (!batch.empty()) emit NotificationsAdded(static_cast<int>(batch.size()));
}

// Accepted and Answered are not drops; every other verdict is, and is listed when it occurred.
// With 10 accepted, 2 answered and 3 of another verdict the text is "10 received, 3 dropped", then
// the 3 with their verdict in parentheses. The totals start from zero with each listener.
void TTrapPane::ShowCounts(const TVerdictCounts& counts) {
  quint64 dropped = 0;
  QStringList detail;
  for (size_t v = 0; v < kNotifyVerdicts; ++v) {
    const auto verdict = static_cast<TNotifyVerdict>(v);
    if (verdict == TNotifyVerdict::Accepted || verdict == TNotifyVerdict::Answered) continue;
    if (counts[v] == 0) continue;
    dropped += counts[v];
    detail << QString("%1 %2").arg(counts[v]).arg(VerdictText(verdict));
  }
  QString text = tr("%1 received, %2 dropped")
                     .arg(counts[static_cast<size_t>(TNotifyVerdict::Accepted)])
                     .arg(dropped);
  if (!detail.isEmpty()) text += " (" + detail.join(", ") + ")";
  FCounts->setText(text);
}

void TTrapPane::ShowDetails() {
  // The view works on the filter, so this row can go to Details as it is. Without a current row
  // the text is emptied.
  const QModelIndex current = FTable->currentIndex();
  FDetails->setPlainText(current.isValid() ? Details(current.row()) : QString());
}

void TTrapPane::SetFilter(const QString& text) {
  // Typing leads here through textChanged with the field already equal; setting it again would
  // move the cursor to the end. A call from elsewhere does set the field.
  if (FFilterEdit->text() != text) FFilterEdit->setText(text);
  FFilter->setFilterFixedString(text);
}

// The counts stay, as they belong to the listener and not to the rows.
void TTrapPane::Clear() {
  FModel->removeRows(0, FModel->rowCount());
  FDetails->clear();
}

bool TTrapPane::ExportCsv(const QString& path, QString& error) const {
  return WriteTextFile(
      path,
      [this](QTextStream& out) {
        // The names are fixed, unlike the table's translated headers, so the file is the same in
        // every language.
        out << "time,from,version,type,sender,notification,bindings\n";
        for (int row = 0; row < RowCount(); ++row) {
          QStringList fields = Row(row);
          // Time and bindings are taken from the tooltips: the time in ISO form, the bindings one
          // to a line instead of joined by "; ".
          fields[TimeColumn] = FFilter->index(row, TimeColumn).data(Qt::ToolTipRole).toString();
          fields[BindingsColumn] =
              FFilter->index(row, BindingsColumn).data(Qt::ToolTipRole).toString();
          for (int column = 0; column < Columns; ++column)
            out << (column == 0 ? "" : ",") << CsvField(fields[column]);
          out << '\n';
        }
      },
      error);
}

int TTrapPane::RowCount() const {
  return FFilter->rowCount();
}

// A row outside the filter's range gives invalid indexes and so a list of empty texts, still one
// for each column.
QStringList TTrapPane::Row(int row) const {
  QStringList texts;
  for (int column = 0; column < Columns; ++column)
    texts << FFilter->index(row, column).data().toString();
  return texts;
}

QString TTrapPane::Details(int row) const {
  return FFilter->index(row, TimeColumn).data(kDetailsRole).toString();
}

}  // namespace kelvast::workbench
