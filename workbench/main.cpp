// kelvast-snmp-workbench [AGENT]: AGENT is a saved agent's name or a host.
#include <QApplication>
#include <QCommandLineParser>

#include "tools/names.h"
#include "workbench/mainwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kelvast-snmp-workbench");
  QApplication::setOrganizationName("kelvast");
  QApplication::setDesktopFileName("kelvast-snmp-workbench");
  QApplication::setWindowIcon(QIcon::fromTheme("kelvast-snmp-workbench"));
  QCommandLineParser parser;
  parser.setApplicationDescription("Test SNMP agents from the desktop.");
  parser.addHelpOption();
  parser.addPositionalArgument("agent", "a saved agent's name, or a host to speak to", "[AGENT]");
  parser.process(app);
  if (parser.positionalArguments().size() > 1) parser.showHelp(2);
  // The names the command line would use (MIBS, MIBDIRS), read before the window.
  kelvast::tools::ConfigureNames({});
  kelvast::workbench::TMainWindow window;
  if (!parser.positionalArguments().isEmpty())
    window.OpenAgent(parser.positionalArguments().front());
  window.show();
  return QApplication::exec();
}
