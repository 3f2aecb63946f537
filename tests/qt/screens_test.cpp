// Placement on a desktop of two screens whose primary screen stands to the right of the other:
// run with QT_QPA_PLATFORM=offscreen:configfile=two_screens.json (the test "qt_two_screens").
#include <QScreen>
#include <array>

#include "mainwindow/main_window.h"
#include "test_form.h"

namespace quarvel::qt_testing {
namespace {

TEST(ScreensTest, WindowsArePlacedOnThePrimaryScreenWhereverItStands) {
  if (QGuiApplication::screens().size() < 2) GTEST_SKIP() << "needs the two-screen configuration";
  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_EQ(primary->geometry(), QRect(1280, 0, 1920, 1080));

  QtHost host;
  EXPECT_EQ(host.ScreenLeft(), 1280);
  EXPECT_EQ(host.ScreenTop(), 0);
  EXPECT_EQ(host.ScreenWidth(), 1920);
  EXPECT_EQ(host.ScreenHeight(), 1080);
  const WorkAreaRect area = host.WorkArea();
  EXPECT_EQ((std::array{area.left, area.top, area.right, area.bottom}), (std::array{1280, 0, 3200, 1080}));

  TestForm form;
  host.AttachWindow(form);
  form.SetVisible(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(host.WindowOf(form)));
  PlaceAtLowerRight(host, &form);
  // The lower right corner of the primary screen, above a task bar counted as 40 pixels.
  const QRect expected(1280 + 1920 - 320 - 4, 1080 - 260 - 40 - 4, 320, 260);
  EXPECT_EQ(host.WindowOf(form)->geometry(), expected);
  EXPECT_EQ(form.rect(), (Rect{expected.x(), expected.y(), 320, 260}));
  EXPECT_EQ(host.WindowOf(form)->screen(), primary);
}

}  // namespace
}  // namespace quarvel::qt_testing
