// Makes the picture of the window for the documentation: starts the window,
// clicks its button once (the default host, community and object), and saves
// the window, with its frame when a window manager drew one, as a PNG.
//   kelvast-window-screenshot FILE.png
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

#include "Unit1.h"

namespace {

// Lets the event loop run for a while: the window manager frames the window
// and the window paints itself.
void Settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  InitKelvastApplication();
  TformMenuPrincipal form;
  formMenuPrincipal = &form;
  form.show();
  form.activateWindow();
  Settle(1000);

  form.Button1->click();
  Settle(500);

  const QRect frame = form.frameGeometry();
  QPixmap picture;
  if (frame != form.geometry() && form.screen() != nullptr) {
    picture = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  } else {
    picture = form.grab();
  }
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "could not save %s\n", argv[1]);
    return 1;
  }
  std::printf("status text: %s\n", form.Label2->text().toUtf8().constData());
  std::printf("value: %s\n", form.Memo1->toPlainText().toUtf8().constData());
  return 0;
}
