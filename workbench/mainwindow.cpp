#include "workbench/mainwindow.h"

#include <QTabWidget>

namespace kelvast::workbench {

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(tr("Kelvast SNMP Workbench"));
  FPanes = new QTabWidget(this);
  FPanes->setObjectName("panes");
  setCentralWidget(FPanes);
  resize(1100, 720);
}

void TMainWindow::AddPane(QWidget* pane, const QString& title) {
  FPanes->addTab(pane, title);
}

}  // namespace kelvast::workbench
