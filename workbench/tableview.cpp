/*
 * Reads a whole SNMP table on a worker thread and shows it as a grid, one line per row index.
 * Refresh resolves the table and starts the thread; the walk collects formatted cells by index and
 * column, and BuildTableGrid turns them into headers and rows of equal length. The Loaded signal
 * then carries the grid back to the window's thread, where Show fills the model. FBusy keeps a
 * second read from starting during a walk, and the names are locked wherever either thread uses
 * them.
 */
#include "workbench/tableview.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>
#include <set>

#include "tools/asyncsession.h"
#include "tools/format.h"
#include "tools/names.h"
#include "tools/oid.h"
#include "tools/tableread.h"
#include "workbench/agentoptions.h"
#include "workbench/names.h"

namespace kelvast::workbench {

namespace {

QString Dotted(std::span<const uint32_t> arcs) {
  QStringList parts;
  for (uint32_t a : arcs) parts.push_back(QString::number(a));
  return parts.join(QLatin1Char('.'));
}

// Puts one part of a row's index into words. The arcs must hold at least one element, as an
// integer reads the first and a string or OID without IMPLIED drops it.
QString IndexPartText(const mib::IndexPart& part, std::span<const uint32_t> arcs) {
  switch (part.Slot.Kind) {
    case mib::IndexKind::Integer: {
      if (part.Slot.Object != nullptr && !part.Slot.Object->Enums.empty()) {
        const std::string_view label = mib::EnumLabel(part.Slot.Object->Enums, arcs[0]);
        if (!label.empty())
          return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
      }
      return QString::number(arcs[0]);
    }
    case mib::IndexKind::IpAddress:
      return Dotted(arcs);
    case mib::IndexKind::String: {
      const auto octets = part.Slot.Implied ? arcs : arcs.subspan(1);
      // One octet outside printable ASCII puts the whole string into hex, so the two forms are
      // never mixed: 2.0.26 loses its length and shows as "00:1A".
      bool printable = true;
      for (uint32_t c : octets) printable = printable && c >= 0x20 && c < 0x7F;
      QString text;
      for (uint32_t c : octets) {
        if (printable) {
          text += QChar(static_cast<char16_t>(c));
        } else {
          if (!text.isEmpty()) text += QLatin1Char(':');
          text += QStringLiteral("%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        }
      }
      return text;
    }
    case mib::IndexKind::ObjectId:
      // The leading arc is a count here too: 2.1.3 shows as "1.3".
      return Dotted(part.Slot.Implied ? arcs : arcs.subspan(1));
    case mib::IndexKind::Other:
      break;
  }
  return Dotted(arcs);
}

}  // namespace

// Gives one text for each decoded part, plus one for any arcs left over. If the layout used two
// arcs of 1.5.7, the last text is "7". The number of texts can therefore differ from the number of
// slots, which BuildTableGrid evens out.
QStringList IndexTexts(const std::vector<mib::IndexSlot>& indexSlots, const OidArcs& suffix) {
  const mib::IndexLayout layout = mib::MibTree::DecodeIndex(indexSlots, suffix);
  const std::span<const uint32_t> arcs(suffix);
  QStringList texts;
  for (const mib::IndexPart& part : layout.Parts)
    texts.push_back(IndexPartText(part, arcs.subspan(part.Begin, part.End - part.Begin)));
  if (layout.Used < suffix.size()) texts.push_back(Dotted(arcs.subspan(layout.Used)));
  return texts;
}

// Takes no lock itself although it reads the shared names, so the caller must hold LockNames.
TTableGrid BuildTableGrid(const OidArcs& entry, const TTableCells& cells) {
  const mib::MibTree& names = tools::Names();
  // A set, so that columns known from the MIB and columns that only the agent returned merge
  // without duplicates, in numeric order. A known column without any answer still gets its header,
  // and "?" in its cells.
  std::set<uint32_t> columns;
  const bool named = tools::NamesShown();
  if (named)
    for (const mib::MibObject* c : names.ReadableColumns(entry)) columns.insert(c->Oid.back());
  for (const auto& [index, row] : cells)
    for (const auto& cell : row) columns.insert(cell.first);

  TTableGrid grid;
  // The INDEX of the row, from any of its columns.
  std::vector<mib::IndexSlot> indexSlots;
  for (uint32_t c : columns) {
    OidArcs oid = entry;
    oid.push_back(c);
    const mib::MibObject* column = names.Exact(oid);
    if (named && column != nullptr && column->Kind == mib::NodeKind::Column) {
      // The columns of an entry share its INDEX, so the first one with a definition is enough.
      indexSlots = names.IndexOf(*column);
      break;
    }
  }
  for (const mib::IndexSlot& s : indexSlots)
    grid.Headers.push_back(
        QString::fromUtf8(s.Object->Name.data(), static_cast<qsizetype>(s.Object->Name.size())));
  // Without a known INDEX there is still one index column, so each line has a place for its arcs
  // and IndexColumns is never 0.
  if (indexSlots.empty()) grid.Headers.push_back(QObject::tr("index"));
  // Counted before the data columns add their headers; Show uses it to tell the two groups apart.
  grid.IndexColumns = static_cast<int>(grid.Headers.size());
  for (uint32_t c : columns) {
    OidArcs oid = entry;
    oid.push_back(c);
    const mib::MibObject* column = named ? names.Exact(oid) : nullptr;
    grid.Headers.push_back(
        column != nullptr
            ? QString::fromUtf8(column->Name.data(), static_cast<qsizetype>(column->Name.size()))
            : QString::number(c));
  }
  for (const auto& [index, row] : cells) {
    QStringList line = IndexTexts(indexSlots, index);
    // An index that does not fit the INDEX clause: its arcs in the last index column.
    while (line.size() > grid.IndexColumns) {
      // Folds from the end: "1", "5", "7" with one index column becomes "1", "5.7" and then
      // "1.5.7".
      const QString rest = line.takeLast();
      line.last() += QLatin1Char('.') + rest;
    }
    while (line.size() < grid.IndexColumns) line.push_back(QStringLiteral("?"));
    // Goes through the same set as the headers did, which keeps each cell under its own column.
    for (uint32_t c : columns) {
      const auto cell = row.find(c);
      line.push_back(cell == row.end() ? QStringLiteral("?") : cell->second);
    }
    grid.Rows.push_back(line);
  }
  return grid;
}

TTableView::TTableView(std::function<std::optional<tools::TAgentTarget>()> agent, QWidget* parent)
    : QWidget(parent), FAgent(std::move(agent)) {
  // Loaded is delivered through the event queue, which has to copy its arguments and so must know
  // the type.
  qRegisterMetaType<TTableGrid>();
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  FTable = new QLineEdit(this);
  FTable->setObjectName("tableOid");
  FTable->setPlaceholderText(tr("table, e.g. ifTable"));
  FRead = new QPushButton(tr("Read"), this);
  FRead->setObjectName("tableRead");
  FInterval = new QSpinBox(this);
  FInterval->setObjectName("tableInterval");
  FInterval->setRange(0, 3600);
  FInterval->setSuffix(tr(" s"));
  FInterval->setSpecialValueText(tr("no refresh"));
  FInterval->setToolTip(tr("read again every N seconds"));
  bar->addWidget(new QLabel(tr("Table:"), this));
  bar->addWidget(FTable, 1);
  bar->addWidget(FRead);
  bar->addWidget(new QLabel(tr("Refresh every"), this));
  bar->addWidget(FInterval);
  layout->addLayout(bar);
  FStatus = new QLabel(this);
  FStatus->setObjectName("tableStatus");
  FStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(FStatus);
  FModel = new QStandardItemModel(this);
  FGrid = new QTableView(this);
  FGrid->setObjectName("tableGrid");
  FGrid->setModel(FModel);
  FGrid->setSortingEnabled(false);
  FGrid->verticalHeader()->setVisible(false);
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  layout->addWidget(FGrid, 1);
  FTimer = new QTimer(this);
  connect(FRead, &QPushButton::clicked, this, &TTableView::Refresh);
  connect(FTable, &QLineEdit::returnPressed, this, &TTableView::Refresh);
  // 0, shown as "no refresh", stops the timer. Another value restarts it, so the first new read
  // comes a full interval later.
  connect(FInterval, &QSpinBox::valueChanged, this, [this](int seconds) {
    if (seconds == 0)
      FTimer->stop();
    else
      FTimer->start(seconds * 1000);
  });
  // A tick that falls into a running read is skipped, not queued.
  connect(FTimer, &QTimer::timeout, this, [this] {
    if (!FBusy) Refresh();
  });
  // Loaded is emitted on the worker thread. The queued connection runs Show on the window's
  // thread, the only one that may touch widgets.
  connect(this, &TTableView::Loaded, this, &TTableView::Show, Qt::QueuedConnection);
}

// The worker uses this object until its last statement, so destruction waits for it, for as long
// as the walk takes.
TTableView::~TTableView() {
  if (FThread != nullptr) FThread->wait();
}

void TTableView::Open(const QString& table) {
  FTable->setText(table);
  Refresh();
}

// The checks come before FBusy is set, so a missing agent or a bad name leaves the view ready for
// another try.
void TTableView::Refresh() {
  if (FBusy) return;
  const std::optional<tools::TAgentTarget> agent = FAgent ? FAgent() : std::nullopt;
  if (!agent) {
    FStatus->setText(tr("choose an agent first"));
    return;
  }
  OidArcs given, entry;
  std::string error;
  {
    const auto lock = LockNames();
    if (!tools::ParseUserOid(FTable->text().trimmed().toStdString(), given, error)) {
      FStatus->setText(QString::fromStdString(error));
      return;
    }
    if (!tools::TableEntry(given, entry)) {
      FStatus->setText(tr("%1 is not a table").arg(FTable->text().trimmed()));
      return;
    }
  }
  // FBusy is cleared shortly before the thread ends, so a finished read may still have its thread
  // winding down here.
  if (FThread != nullptr) FThread->wait();
  FBusy = true;
  FRead->setEnabled(false);
  FStatus->setText(tr("reading…"));
  // The target and the entry are captured by value, since Refresh returns long before the thread
  // is done with them.
  const tools::TAgentTarget target = *agent;
  QThread* thread = QThread::create([this, target, entry] {
    QElapsedTimer clock;
    clock.start();
    tools::Options o = OptionsFor(target);
    // The engine's run loop, on this thread, with the workbench's caches.
    tools::AsyncSession session(o, SharedKeyCache(), SharedEngineCache());
    tools::OutputStyle style;
    style.ValueOnly = true;
    style.Quick = true;
    TTableCells cells;
    // SNMPv1 has no GetBulk.
    const bool bulk = o.Version != SnmpVersion::V1;
    const tools::WalkEnd end = session.Walk(
        tools::TableWalkSettings(bulk, 25, 0), entry,
        tools::TableCells(
            entry, [&](const OidArcs& index, uint32_t column, const SnmpBinding& binding) {
              // Locked for one cell at a time: held over the whole walk, the lock would keep the
              // window from using names while the agent is answering.
              const auto lock = LockNames();
              cells[index][column] = QString::fromStdString(
                  tools::ValueText(binding.Value, style, tools::ValueDefinition(binding.Oid)));
            }));
    TTableGrid grid;
    {
      const auto lock = LockNames();
      grid = BuildTableGrid(entry, cells);
    }
    QString error;
    // A failed walk still delivers the rows read so far; the error takes the place of the row
    // count in the status.
    if (end.Failed) error = QString::fromStdString(end.Failed->Message);
    FBusy = false;
    emit Loaded(grid,
                error.isEmpty()
                    ? tr("%n row(s) at %1, %2 ms", nullptr, static_cast<int>(grid.Rows.size()))
                          .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")))
                          .arg(clock.elapsed())
                    : error);
  });
  connect(thread, &QThread::finished, this, [this, thread] {
    // A newer read may have replaced FThread before this signal is handled; the comparison keeps
    // its pointer from being cleared.
    if (FThread == thread) FThread = nullptr;
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  FThread = thread;
  thread->start();
}

void TTableView::Show(const TTableGrid& grid, const QString& status) {
  FRead->setEnabled(true);
  FStatus->setText(status);
  // clear also drops the headers, so the column count and labels have to be set again after it.
  FModel->clear();
  FModel->setColumnCount(static_cast<int>(grid.Headers.size()));
  FModel->setHorizontalHeaderLabels(grid.Headers);
  for (const QStringList& row : grid.Rows) {
    QList<QStandardItem*> items;
    for (qsizetype k = 0; k < row.size(); ++k) {
      auto* item = new QStandardItem(row[k]);
      item->setEditable(false);
      // The index columns come first in each row and are shaded to set them apart from the data.
      if (k < grid.IndexColumns) item->setBackground(palette().alternateBase());
      items.push_back(item);
    }
    FModel->appendRow(items);
  }
  FGrid->resizeColumnsToContents();
}

}  // namespace kelvast::workbench
