// kelvast-snmp-workbench [AGENT]
#include <QApplication>

#include "workbench/mainwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kelvast-snmp-workbench");
  QApplication::setOrganizationName("kelvast");
  kelvast::workbench::TMainWindow window;
  window.show();
  return QApplication::exec();
}
