// The main window on an X screen with a window manager (tests/with-desktop),
// where the frame around the window appears only after the window is mapped.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>

#include "Unit1.h"
#include "window_support.h"

namespace {

const ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// The window opens in the middle of the screen with its frame: the title bar
// does not push it down.
TEST(WindowDesktopTest, FramedWindowOpensCentred) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run on an X screen";
  TformMenuPrincipal form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.frameGeometry().size() != form.size(); }, 5000))
      << "the window manager drew no frame";
  const QRect screen = form.screen()->geometry();
  const auto offset = [&] { return form.frameGeometry().center() - screen.center(); };
  (void)QTest::qWaitFor([&] { return offset().manhattanLength() <= 2; }, 3000);
  // Settled: no later move takes it away again.
  QTest::qWait(200);
  const QRect frame = form.frameGeometry();
  EXPECT_LE(offset().manhattanLength(), 2)
      << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
      << ", client " << form.geometry().y() << ", screen " << screen.width() << "x"
      << screen.height();
  EXPECT_EQ(form.size(), QSize(518, 441));
}

}  // namespace
