// kelvast-snmp-workbench [AGENT]: AGENT is a saved agent's name or a host.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QWindow>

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
  // For the start-up benchmark (scripts/bench-workbench): leave as soon as the
  // window is on the screen and the event loop has nothing left to do.
  if (qEnvironmentVariableIsSet("KELVAST_WORKBENCH_QUIT_WHEN_IDLE"))
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &window, [&window] {
                       if (window.windowHandle() != nullptr && window.windowHandle()->isExposed())
                         QApplication::quit();
                     });
  return QApplication::exec();
}
