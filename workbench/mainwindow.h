// The workbench's main window: the panes of the workbench as tabs.
#pragma once

#include <QMainWindow>

class QTabWidget;

namespace kelvast::workbench {

class TMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainWindow(QWidget* parent = nullptr);

  // Adds a pane as a tab with this title.
  void AddPane(QWidget* pane, const QString& title);

 private:
  QTabWidget* FPanes = nullptr;
};

}  // namespace kelvast::workbench
