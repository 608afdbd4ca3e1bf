// The graph pane: objects of one or several agents polled every interval and
// drawn as their values or rates per second (Qt Charts), with zoom, pause and
// export of the samples as CSV. The polling runs on a thread of its own.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "tools/agent.h"
#include "tools/rate.h"
#include "workbench/graphmodel.h"
#include "workbench/graphpoller.h"

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QThread;
class QValueAxis;

namespace kelvast::workbench {

class TGraphPane : public QWidget {
  Q_OBJECT

 public:
  explicit TGraphPane(QWidget* parent = nullptr);
  ~TGraphPane() override;

  // The saved agents, by name, that series may be taken from.
  void SetAgents(const std::vector<std::pair<QString, tools::TAgentTarget>>& agents);
  // Adds a series: an object (a name as "ifInOctets.1" or a dotted OID) of a
  // saved agent. Empty, or why it cannot be added.
  QString AddSeries(const QString& agent, const QString& object);
  void RemoveSeries(int id);

  void SetInterval(double seconds);
  double Interval() const;
  void SetMode(tools::TRateSeries::Mode mode);
  tools::TRateSeries::Mode Mode() const { return FMode; }
  // A paused graph asks nothing and keeps what it shows.
  void SetPaused(bool paused);
  bool Paused() const { return FPaused; }
  // Forgets the samples; the series stay.
  void ClearSamples();
  // Writes the samples as CSV; false with the reason in error.
  bool ExportCsv(const QString& path, QString& error) const;

  // Takes a sample (as the poller delivers them).
  void TakeSample(const kelvast::workbench::TGraphSample& sample);
  // Takes many samples at once and draws once (a recording, a long run).
  void TakeSamples(const std::vector<kelvast::workbench::TGraphSample>& samples);

  const TGraphModel& Model() const { return FModel; }
  QChart* Chart() const { return FChart; }
  // The line pieces drawn for a series: a new one starts after every gap.
  // Where there are more samples than the chart has pixel columns, the pieces
  // hold them thinned (see ThinLine); all of them stay in the model.
  std::vector<QLineSeries*> Lines(int id) const;

 signals:
  void SampleTaken(int series);

 private:
  struct TLine {
    QColor Color;
    std::vector<QLineSeries*> Pieces;
    bool Broken = true;    // the next point starts a new piece
    qsizetype Points = 0;  // drawn in all pieces
    qsizetype Limit = 0;   // drawn anew from the samples past this many
  };
  void Draw(int id, const tools::TRatePoint& point, qint64 wallMs);
  QLineSeries* NewPiece(int id, TLine& line);
  void Extend(qint64 x, double y);
  // Draws a series anew from its samples, thinned to the x range shown.
  void RedrawSeries(const TGraphModel::TSeries& series);
  // Every series anew, after the range shown changed much.
  void Rethin();
  int Columns() const;
  void Redraw();
  void FitAxes();
  void SendObjects();
  void RestartPolling();
  void RefreshTable();
  void OnAdd();
  void OnRemove();
  void OnExport();

  std::chrono::steady_clock::time_point FEpoch = std::chrono::steady_clock::now();
  std::vector<std::pair<QString, tools::TAgentTarget>> FAgents;
  std::vector<TGraphObject> FObjects;
  TGraphModel FModel;
  std::map<int, TLine> FLines;
  tools::TRateSeries::Mode FMode = tools::TRateSeries::Mode::Value;
  bool FPaused = false;
  int FColors = 0;
  // What the points drawn span, for the axes.
  bool FHaveRange = false;
  qint64 FMinX = 0, FMaxX = 0;
  double FMinY = 0, FMaxY = 0;
  // The x range and column width the lines were last thinned for (all
  // samples when not zoomed), and whether a new thinning is due.
  bool FThinAll = true;
  double FThinLo = 0, FThinHi = 0, FThinWidth = 0;
  bool FRethinDue = false;
  bool FFitDue = false;

  QThread* FThread = nullptr;
  TGraphPoller* FPoller = nullptr;

  QComboBox* FAgentBox = nullptr;
  QLineEdit* FObjectEdit = nullptr;
  QDoubleSpinBox* FIntervalBox = nullptr;
  QComboBox* FModeBox = nullptr;
  QPushButton* FPauseButton = nullptr;
  QTableWidget* FTable = nullptr;
  QChart* FChart = nullptr;
  QChartView* FView = nullptr;
  QDateTimeAxis* FAxisX = nullptr;
  QValueAxis* FAxisY = nullptr;
};

}  // namespace kelvast::workbench
