/*
 * Plots polled samples as lines over time and lists the latest value of each series in a table.
 * AddSeries and RemoveSeries keep three things in step by series id: the model's samples, the
 * lines in FLines and the object list handed to the poller. The poller works on its own thread;
 * its samples come back to TakeSample, which stores each in FModel and appends its point. The
 * lines are a view that can be rebuilt: RedrawSeries makes them again from the model after a
 * change of zoom or mode, or when too many points have piled up.
 */
#include "workbench/graphpane.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "tools/names.h"
#include "workbench/graphsupport.h"
#include "workbench/graphthin.h"
#include "workbench/names.h"

namespace kelvast::workbench {

namespace {

// Table columns, in the order of the header labels and of the texts array in RefreshTable; a new
// column has to go into all three.
enum Column { AgentColumn, ObjectColumn, TypeColumn, ValueColumn, RateColumn, StatusColumn };

constexpr double kDefaultIntervalSeconds = 5;
// A line is thinned to columns of this many pixels (two points each: the
// lowest and the highest), and to this many columns when the chart has no
// size yet.
constexpr int kColumnPixels = 2;
constexpr int kDefaultColumns = 500;
// A series is drawn as it is up to twice as many points as columns; it is
// thinned again once a column's worth of points came since it was drawn.
constexpr int kRawPerColumn = 2;

}  // namespace

TGraphPane::TGraphPane(QWidget* parent) : QWidget(parent) {
  // Sampled crosses threads by a queued connection, which stores a copy of the sample and needs
  // its type registered for that.
  qRegisterMetaType<TGraphSample>();
  setObjectName("graphPane");

  FAgentBox = new QComboBox(this);
  FAgentBox->setObjectName("graphAgent");
  FObjectEdit = new QLineEdit(this);
  FObjectEdit->setObjectName("graphObject");
  FObjectEdit->setPlaceholderText(tr("object, e.g. ifInOctets.1"));
  auto* add = new QPushButton(tr("&Add"), this);
  add->setObjectName("graphAdd");
  FIntervalBox = new QDoubleSpinBox(this);
  FIntervalBox->setObjectName("graphInterval");
  FIntervalBox->setRange(0.5, 86400);
  FIntervalBox->setDecimals(1);
  FIntervalBox->setSuffix(tr(" s"));
  // Set while valueChanged is not yet connected: its handler, RestartPolling, needs FPoller, which
  // is created further down.
  FIntervalBox->setValue(kDefaultIntervalSeconds);
  FModeBox = new QComboBox(this);
  FModeBox->setObjectName("graphMode");
  // Index 0 is the value and 1 the rate; the currentIndexChanged handler and SetMode rely on these
  // positions.
  FModeBox->addItem(tr("Value"));
  FModeBox->addItem(tr("Rate per second"));

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Agent:"), this));
  top->addWidget(FAgentBox, 1);
  top->addWidget(new QLabel(tr("Object:"), this));
  top->addWidget(FObjectEdit, 2);
  top->addWidget(add);
  top->addSpacing(12);
  top->addWidget(new QLabel(tr("Every"), this));
  top->addWidget(FIntervalBox);
  top->addWidget(FModeBox);

  FPauseButton = new QPushButton(tr("&Pause"), this);
  FPauseButton->setObjectName("graphPause");
  FPauseButton->setCheckable(true);
  auto* zoom = new QPushButton(tr("&Reset zoom"), this);
  zoom->setObjectName("graphResetZoom");
  auto* clear = new QPushButton(tr("&Clear"), this);
  clear->setObjectName("graphClear");
  auto* remove = new QPushButton(tr("Re&move"), this);
  remove->setObjectName("graphRemove");
  auto* exportButton = new QPushButton(tr("&Export CSV..."), this);
  exportButton->setObjectName("graphExport");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FPauseButton);
  buttons->addWidget(zoom);
  buttons->addWidget(clear);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  buttons->addWidget(exportButton);
  // Under the chart, not beside the buttons: the buttons' row stays narrow
  // enough for the window to fit a small screen.
  auto* hint = new QLabel(tr("Drag a rectangle to zoom; right click zooms out."), this);

  FChart = new QChart;
  FChart->legend()->setAlignment(Qt::AlignBottom);
  FAxisX = new QDateTimeAxis(FChart);
  FAxisX->setFormat("HH:mm:ss");
  FAxisX->setTitleText(tr("time"));
  FAxisY = new QValueAxis(FChart);
  FAxisY->setLabelFormat("%.6g");
  FChart->addAxis(FAxisX, Qt::AlignBottom);
  FChart->addAxis(FAxisY, Qt::AlignLeft);
  FView = new QChartView(FChart, this);
  FView->setObjectName("graphView");
  FView->setRenderHint(QPainter::Antialiasing);
  FView->setRubberBand(QChartView::RectangleRubberBand);

  FTable = new QTableWidget(0, 6, this);
  FTable->setObjectName("graphSeries");
  FTable->setHorizontalHeaderLabels(
      {tr("Agent"), tr("Object"), tr("Type"), tr("Value"), tr("Per second"), tr("Status")});
  FTable->horizontalHeader()->setStretchLastSection(true);
  FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTable->verticalHeader()->hide();
  FTable->setMaximumHeight(140);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  layout->addWidget(FView, 1);
  layout->addWidget(hint);
  layout->addWidget(FTable);

  connect(add, &QPushButton::clicked, this, &TGraphPane::OnAdd);
  connect(FObjectEdit, &QLineEdit::returnPressed, this, &TGraphPane::OnAdd);
  connect(remove, &QPushButton::clicked, this, &TGraphPane::OnRemove);
  connect(exportButton, &QPushButton::clicked, this, &TGraphPane::OnExport);
  connect(clear, &QPushButton::clicked, this, &TGraphPane::ClearSamples);
  connect(zoom, &QPushButton::clicked, this, [this] {
    // Samples that came while zoomed did not move the axes, so after the reset they are fitted to
    // the range gathered meanwhile.
    FChart->zoomReset();
    FitAxes();
  });
  // Zooming in shows the samples the whole range had thinned away; zooming
  // out thins them again.
  connect(FAxisX, &QDateTimeAxis::rangeChanged, this, [this](QDateTime min, QDateTime max) {
    if (FRethinDue) return;
    const double lo = static_cast<double>(min.toMSecsSinceEpoch());
    const double hi = static_cast<double>(max.toMSecsSinceEpoch());
    const double width = (hi - lo) / Columns();
    // Zoomed in, the points drawn serve only if they were made for a zoomed range that contains
    // the visible one; unzoomed, only if they were made from all samples.
    const bool covered =
        FChart->isZoomed() ? !FThinAll && lo >= FThinLo && hi <= FThinHi : FThinAll;
    // Columns up to twice or down to half as wide as those drawn are left alone: with 1000 ms a
    // column, widths from 500 to 2000 ms redraw nothing.
    if (covered && width <= FThinWidth * 2 && width * 2 >= FThinWidth) return;
    FRethinDue = true;
    // Queued, so the lines are not replaced while the chart is still in the middle of changing its
    // range.
    QMetaObject::invokeMethod(this, &TGraphPane::Rethin, Qt::QueuedConnection);
  });
  connect(FPauseButton, &QPushButton::toggled, this, &TGraphPane::SetPaused);
  connect(FIntervalBox, &QDoubleSpinBox::valueChanged, this, [this] { RestartPolling(); });
  connect(FModeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    SetMode(index == 1 ? tools::TRateSeries::Mode::RatePerSecond : tools::TRateSeries::Mode::Value);
  });

  // The poller lives on its own thread; its samples come back queued.
  FThread = new QThread(this);
  FThread->setObjectName("graphPoller");
  // Created without a parent, since an object with a parent cannot be moved to another thread; the
  // finished connection below deletes it instead.
  FPoller = new TGraphPoller(FEpoch);
  FPoller->moveToThread(FThread);
  connect(FThread, &QThread::finished, FPoller, &QObject::deleteLater);
  connect(FPoller, &TGraphPoller::Sampled, this, &TGraphPane::TakeSample, Qt::QueuedConnection);
  FThread->start();
}

TGraphPane::~TGraphPane() {
  // A round under way sends nothing more and ends with what is in flight.
  FPoller->Abort();
  // The thread has to be over before the base destructor deletes FThread, a child of this pane:
  // destroying a running QThread aborts the program. FPoller must not be used after quit(), as it
  // is deleted when the thread finishes.
  FThread->quit();
  FThread->wait();
}

void TGraphPane::SetAgents(const std::vector<std::pair<QString, tools::TAgentTarget>>& agents) {
  FAgents = agents;
  ListAgents(FAgentBox, FAgents);
}

QString TGraphPane::AddSeries(const QString& agent, const QString& object) {
  // Returns an empty string on success, else the reason. The checks come before anything is added,
  // so a refusal leaves the model, the lines and the poller as they were. An object added twice
  // gets two series.
  const tools::TAgentTarget* found = FindAgent(FAgents, agent);
  if (found == nullptr) return tr("no saved agent is named \"%1\"").arg(agent);
  OidArcs oid;
  std::string error;
  if (object.trimmed().isEmpty()) return tr("name an object, such as ifInOctets.1");
  // The name table is shared with the workers that format results.
  const auto names = LockNames();
  if (!tools::ParseNamedOid(object.trimmed().toStdString(), oid, error))
    return QString::fromStdString(error);
  TGraphObject o;
  o.Agent = *found;
  o.Oid = oid;
  // The model is given the name and dotted form made from the parsed OID, not the text typed, so
  // different spellings of one object look alike.
  o.Series = FModel.Add(agent, QString::fromStdString(tools::NamedOid(oid, 's', false)),
                        QString::fromStdString(OidDotted(oid)));
  FObjects.push_back(o);
  TLine& line = FLines[o.Series];
  // Room until the first redraw sets a new limit: 3 * 500 = 1500 points at 500 columns.
  line.Limit = static_cast<qsizetype>(kRawPerColumn + 1) * Columns();
  // Hues 137 degrees apart keep successive series distinct: counts 1, 2 and 3 give 137, 274 and
  // 411 % 360 = 51.
  line.Color = QColor::fromHsv((FColors++ * 137) % 360, 200, 200);
  RefreshTable();
  // Both calls are queued to the poller in this order, so it has the new list before it is
  // started.
  SendObjects();
  RestartPolling();
  return {};
}

void TGraphPane::RemoveSeries(int id) {
  // Samples of this id may still be queued from the poller; TakeSample drops them because the
  // model no longer knows the series.
  std::erase_if(FObjects, [id](const TGraphObject& o) { return o.Series == id; });
  FModel.Remove(id);
  const auto line = FLines.find(id);
  if (line != FLines.end()) {
    for (QLineSeries* piece : line->second.Pieces) {
      // removeSeries hands the piece back to the caller, so it must be deleted here.
      FChart->removeSeries(piece);
      delete piece;
    }
    FLines.erase(line);
  }
  RefreshTable();
  SendObjects();
  RestartPolling();
}

void TGraphPane::SetInterval(double seconds) {
  // Goes through the box, which holds the value to 0.5 to 86400 seconds with one decimal and
  // restarts the polling by its valueChanged signal when the value changes.
  FIntervalBox->setValue(seconds);
}

double TGraphPane::Interval() const {
  return FIntervalBox->value();
}

void TGraphPane::SetMode(tools::TRateSeries::Mode mode) {
  // Also ends the round trip with the box: setCurrentIndex below fires the handler that calls
  // SetMode again, which stops here because FMode is already set.
  if (mode == FMode) return;
  FMode = mode;
  const int index = mode == tools::TRateSeries::Mode::RatePerSecond ? 1 : 0;
  if (FModeBox->currentIndex() != index) FModeBox->setCurrentIndex(index);
  Redraw();
}

void TGraphPane::SetPaused(bool paused) {
  FPaused = paused;
  // setChecked fires toggled, which calls SetPaused once more; by then the button agrees and the
  // nesting ends. The outer pass only repeats the same settings.
  if (FPauseButton->isChecked() != paused) FPauseButton->setChecked(paused);
  FPauseButton->setText(paused ? tr("&Resume") : tr("&Pause"));
  // The lines break where the graph paused.
  if (!paused)
    for (auto& [id, line] : FLines) line.Broken = true;
  RestartPolling();
}

void TGraphPane::ClearSamples() {
  FModel.ClearSamples();
  Redraw();
  RefreshTable();
}

bool TGraphPane::ExportCsv(const QString& path, QString& error) const {
  // Writes from the model, so the file has every sample whatever the zoom, the mode or the
  // thinning on screen.
  return WriteTextFile(
      path, [this](QTextStream& out) { FModel.WriteCsv(out); }, error);
}

void TGraphPane::TakeSample(const TGraphSample& sample) {
  // A sample of a series removed since it was asked for, or one that comes in
  // after the pause: nothing to draw.
  if (FModel.Find(sample.Series) == nullptr) return;
  const tools::TRatePoint point = FModel.Take(sample, FMode);
  Draw(sample.Series, point, sample.WallMs);
  TLine& line = FLines[sample.Series];
  // Appending is cheap but the line grows; beyond the limit the series is rebuilt from the model,
  // thinned if needed, and gets a new limit.
  if (line.Points > line.Limit) RedrawSeries(*FModel.Find(sample.Series));
  // The samples of a round come one after the other: the axes are fitted
  // once they are all in.
  if (!FFitDue) {
    FFitDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          FFitDue = false;
          FitAxes();
        },
        Qt::QueuedConnection);
  }
  RefreshTable();
  emit SampleTaken(sample.Series);
}

void TGraphPane::TakeSamples(const std::vector<TGraphSample>& samples) {
  std::vector<int> taken;
  for (const TGraphSample& sample : samples) {
    if (FModel.Find(sample.Series) == nullptr) continue;
    // The returned point is not used: each series is redrawn once after the whole batch instead of
    // being extended sample by sample.
    FModel.Take(sample, FMode);
    if (std::find(taken.begin(), taken.end(), sample.Series) == taken.end())
      taken.push_back(sample.Series);
  }
  for (int id : taken) RedrawSeries(*FModel.Find(id));
  FitAxes();
  RefreshTable();
  // Signalled last, so a receiver finds the lines, axes and table complete; once for each series,
  // however many samples it got.
  for (int id : taken) emit SampleTaken(id);
}

std::vector<QLineSeries*> TGraphPane::Lines(int id) const {
  const auto line = FLines.find(id);
  // The list is a copy, but a redraw or removal may delete the pieces themselves, so the pointers
  // should not be kept.
  return line == FLines.end() ? std::vector<QLineSeries*>{} : line->second.Pieces;
}

void TGraphPane::Draw(int id, const tools::TRatePoint& point, qint64 wallMs) {
  TLine& line = FLines[id];
  // A gap has no value to draw; it only marks the line, and the next real point starts a new
  // piece. The values 5, gap, 7 end up as two pieces of one point each.
  if (point.Gap) {
    line.Broken = true;
    return;
  }
  if (line.Broken || line.Pieces.empty()) NewPiece(id, line);
  line.Pieces.back()->append(static_cast<qreal>(wallMs), point.Value);
  ++line.Points;
  Extend(wallMs, point.Value);
}

QLineSeries* TGraphPane::NewPiece(int id, TLine& line) {
  auto* piece = new QLineSeries;
  const TGraphModel::TSeries* s = FModel.Find(id);
  piece->setName(s != nullptr ? s->Agent + ": " + s->Object : QString());
  piece->setColor(line.Color);
  // The chart takes ownership here. The axes can be attached and the legend markers found only
  // once the series is on the chart.
  FChart->addSeries(piece);
  piece->attachAxis(FAxisX);
  piece->attachAxis(FAxisY);
  // One legend entry per series: the pieces after the first have none.
  if (!line.Pieces.empty())
    for (QLegendMarker* marker : FChart->legend()->markers(piece)) marker->setVisible(false);
  line.Pieces.push_back(piece);
  line.Broken = false;
  return piece;
}

void TGraphPane::Extend(qint64 x, double y) {
  // The range only grows, so an append needs no walk over the samples; Redraw drops FHaveRange to
  // gather it anew.
  if (!FHaveRange) {
    FMinX = FMaxX = x;
    FMinY = FMaxY = y;
    FHaveRange = true;
  } else {
    FMinX = std::min(FMinX, x);
    FMaxX = std::max(FMaxX, x);
    FMinY = std::min(FMinY, y);
    FMaxY = std::max(FMaxY, y);
  }
}

int TGraphPane::Columns() const {
  // A plot 1000 pixels wide gives 500 columns. The result is at least 1, so callers can divide by
  // it.
  const int width = static_cast<int>(FChart->plotArea().width()) / kColumnPixels;
  return width > 0 ? width : kDefaultColumns;
}

void TGraphPane::RedrawSeries(const TGraphModel::TSeries& series) {
  TLine& line = FLines[series.Id];
  // The range to draw: all samples, or the one zoomed into with the samples
  // next to it (the lines go on to the edges).
  const bool all = !FChart->isZoomed();
  double lo = 0, hi = 0;
  if (all) {
    if (!series.Samples.empty()) {
      lo = static_cast<double>(series.Samples.front().WallMs);
      hi = static_cast<double>(series.Samples.back().WallMs);
    }
  } else {
    lo = static_cast<double>(FAxisX->min().toMSecsSinceEpoch());
    hi = static_cast<double>(FAxisX->max().toMSecsSinceEpoch());
  }
  const int columns = Columns();
  // Milliseconds a column: an hour on 600 columns is 6000. A single sample gives 0, but is also
  // too few points to be thinned.
  const double width = (hi - lo) / columns;
  // At least two polling intervals, 10000 ms at 5 s, so that neighbouring samples are found even
  // when the columns are narrow.
  const double margin = std::max(width, 2000.0 * Interval());
  const double from = all ? lo : lo - margin, to = all ? hi : hi + margin;
  std::vector<QList<QPointF>> pieces;
  bool broken = true;
  qsizetype count = 0;
  // Walks every sample even when zoomed: a rate needs the sample before it, so the walk cannot
  // start at the visible edge.
  TGraphModel::Walk(series, FMode, [&](const TKeptSample& kept, const tools::TRatePoint& point) {
    const double x = static_cast<double>(kept.WallMs);
    if (point.Gap || (!all && (x < from || x > to))) {
      broken = true;
      return;
    }
    if (broken) pieces.emplace_back();
    broken = false;
    pieces.back().push_back(QPointF(x, point.Value));
    ++count;
    if (all) Extend(kept.WallMs, point.Value);
  });
  // Counted over all pieces together: at 500 columns, 1000 points are drawn as they are and 1001
  // are thinned.
  const bool thin = count > static_cast<qsizetype>(kRawPerColumn) * columns;
  // The pieces there are take the new points; what is missing is added, what
  // is left over removed.
  std::vector<QLineSeries*> old;
  old.swap(line.Pieces);
  line.Points = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (thin) pieces[i] = ThinLine(pieces[i], lo, width);
    line.Points += pieces[i].size();
    if (i < old.size())
      line.Pieces.push_back(old[i]);
    else
      NewPiece(series.Id, line);
    line.Pieces.back()->replace(pieces[i]);
  }
  for (size_t i = pieces.size(); i < old.size(); ++i) {
    FChart->removeSeries(old[i]);
    delete old[i];
  }
  // The next sample goes on the last piece only when that ends with the
  // last sample (one that is a gap or out of the range broke the line).
  line.Broken = broken;
  // Leaves room for at least one more point a column before the next rebuild: at 500 columns, 300
  // raw points give max(300, 1000) + 500 = 1500.
  line.Limit = std::max(line.Points, static_cast<qsizetype>(kRawPerColumn) * columns) + columns;
  FThinAll = all;
  FThinLo = from;
  FThinHi = to;
  FThinWidth = width;
}

void TGraphPane::Rethin() {
  // Cleared before drawing, so a range change that comes later can queue the next redraw.
  FRethinDue = false;
  for (const TGraphModel::TSeries& s : FModel.Series()) RedrawSeries(s);
}

void TGraphPane::Redraw() {
  // The zoom goes first, as RedrawSeries takes in all samples and feeds Extend only when unzoomed.
  // FHaveRange is dropped before the loop, so values of the old mode or of cleared samples do not
  // stretch the axes.
  FChart->zoomReset();
  FHaveRange = false;
  for (const TGraphModel::TSeries& s : FModel.Series()) RedrawSeries(s);
  FitAxes();
}

void TGraphPane::FitAxes() {
  // A zoomed graph stays where the user put it.
  if (FChart->isZoomed()) return;
  if (!FHaveRange) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(now - 60000),
                     QDateTime::fromMSecsSinceEpoch(now));
    FAxisY->setRange(0, 1);
    return;
  }
  const qint64 minX = FMinX, maxX = std::max(FMaxX, FMinX + 1000);
  FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(minX), QDateTime::fromMSecsSinceEpoch(maxX));
  double span = FMaxY - FMinY;
  // A flat line has no height of its own: a constant 200 gets a span of 20 and an axis from 199 to
  // 201, a constant 0 a span of 1 and -0.05 to 0.05.
  if (span <= 0) span = std::max(std::abs(FMaxY) * 0.1, 1.0);
  FAxisY->setRange(FMinY - span * 0.05, FMaxY + span * 0.05);
}

void TGraphPane::SendObjects() {
  // The call carries a copy of the list and runs on the poller's thread, so FObjects itself stays
  // with the pane's thread.
  QMetaObject::invokeMethod(
      FPoller, [poller = FPoller, objects = FObjects] { poller->SetObjects(objects); },
      Qt::QueuedConnection);
}

void TGraphPane::RestartPolling() {
  // A series added while paused does not resume the polling, and removing the last series stops
  // it.
  const bool run = !FPaused && !FObjects.empty();
  const int ms = static_cast<int>(FIntervalBox->value() * 1000);
  QMetaObject::invokeMethod(
      FPoller,
      [poller = FPoller, run, ms] {
        if (run)
          poller->Start(ms);
        else
          poller->Stop();
      },
      Qt::QueuedConnection);
}

void TGraphPane::RefreshTable() {
  const std::vector<TGraphModel::TSeries>& series = FModel.Series();
  FTable->setRowCount(static_cast<int>(series.size()));
  for (int row = 0; row < static_cast<int>(series.size()); ++row) {
    const TGraphModel::TSeries& s = series[static_cast<size_t>(row)];
    QString type, value, rate, status;
    if (!s.Samples.empty()) {
      const TKeptSample kept = s.Samples.back();
      const tools::TRateSample& last = kept.Sample;
      if (last.State == tools::TSampleState::Value) {
        type = tools::SampleTypeName(last.Type);
        value = last.Type == tools::TSampleType::Integer ? QString::number(last.SignedNumber())
                                                         : QString::number(last.Number);
      }
      // LastRate is per second in either mode, so this column shows a rate even while the values
      // are drawn.
      if (!s.LastRate.Gap) rate = QString::number(s.LastRate.Value, 'g', 10);
      const QString& problem = s.ProblemOf(kept);
      status = problem.isEmpty() ? tr("%n sample(s)", nullptr, static_cast<int>(s.Samples.size()))
                                 : problem;
    }
    const QString texts[] = {s.Agent, s.Object, type, value, rate, status};
    for (int column = AgentColumn; column <= StatusColumn; ++column) {
      QTableWidgetItem* item = FTable->item(row, column);
      if (item == nullptr) {
        item = new QTableWidgetItem;
        FTable->setItem(row, column, item);
      }
      item->setText(texts[column]);
      // The id kept in the first column is what OnRemove reads to find the series of a selected
      // row.
      if (column == AgentColumn) item->setData(Qt::UserRole, s.Id);
    }
  }
}

void TGraphPane::OnAdd() {
  const QString error = AddSeries(FAgentBox->currentText(), FObjectEdit->text());
  // On a refusal the text stays in the edit to be corrected; it is cleared only after a success.
  if (!error.isEmpty()) {
    QMessageBox::warning(this, tr("Graph"), error);
    return;
  }
  FObjectEdit->clear();
}

void TGraphPane::OnRemove() {
  // The ids are gathered first, because RemoveSeries refreshes the table and shifts the rows below
  // the removed one.
  std::vector<int> ids;
  for (const QModelIndex& index : FTable->selectionModel()->selectedRows(AgentColumn))
    ids.push_back(index.data(Qt::UserRole).toInt());
  for (int id : ids) RemoveSeries(id);
}

void TGraphPane::OnExport() {
  const QString path = QFileDialog::getSaveFileName(this, tr("Export the samples"), "samples.csv",
                                                    tr("CSV files (*.csv)"));
  if (path.isEmpty()) return;
  QString error;
  if (!ExportCsv(path, error))
    QMessageBox::warning(this, tr("Export"), tr("Cannot write %1: %2").arg(path, error));
}

}  // namespace kelvast::workbench
