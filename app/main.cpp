// Program start: the application object with its title, the main window, and
// the message loop until the window is closed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "Unit1.h"

namespace {

// Without a display Qt would stop with a platform plugin error; say instead how
// the window can be run.
bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HaveDisplay()) {
    std::fputs(
        "kelvast-snmp-test: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Run it on a desktop session, or under a virtual X server, e.g.\n"
        "  xvfb-run -a kelvast-snmp-test\n",
        stderr);
    return 1;
  }
  QApplication app(argc, argv);
  InitKelvastApplication();
  TformMenuPrincipal form;
  formMenuPrincipal = &form;
  form.show();
  const int result = QApplication::exec();
  formMenuPrincipal = nullptr;
  return result;
}
