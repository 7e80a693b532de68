// The see-through part of the area window lets the pointer through to the
// window below; the panel takes it. Real clicks with xdotool.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/frm_area_select.h"
#include "tests/app_area/wait.h"

namespace {

using areatest::WaitFor;

// A window covering the screen below the area window, counting presses.
class ClickCounter : public QWidget {
 public:
  ClickCounter() : QWidget(nullptr, Qt::FramelessWindowHint) {
    // One pixel short of the screen: the window manager would take an
    // undecorated window of the screen's size for a full-screen one and raise it
    // above the stay-on-top windows.
    setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, -1, -1));
  }
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool ClickAt(QPoint p) {
  QProcess x;
  x.start("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"});
  return x.waitForFinished(10000) && x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
}

TEST(AreaWindowInputTest, ClicksOnTheSeeThroughPartReachTheWindowBelow) {
  ClickCounter below;
  below.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
  QWidget owner;
  auto* area = new quillo::TFrmAreaSelect(&owner);
  area->move(400, 300);
  area->resize(700, 500);
  area->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
  ASSERT_TRUE(WaitFor([&] {
    return area->frameGeometry().height() > area->height() && area->size() == QSize(700, 500);
  }));
  QTest::qWait(200);

  ASSERT_TRUE(ClickAt(area->mapToGlobal(QPoint(20, 20))));
  EXPECT_TRUE(WaitFor([&] { return below.presses == 1; })) << below.presses;
  ASSERT_TRUE(ClickAt(area->mapToGlobal(QPoint(area->width() - 20, area->height() - 20))));
  EXPECT_TRUE(WaitFor([&] { return below.presses == 2; })) << below.presses;

  // On the panel the click stays with the area window (a spot of Image1 with no control).
  const QPoint onPanel = area->PnlMain->mapToGlobal(QPoint(30, 20));
  ASSERT_TRUE(ClickAt(onPanel));
  QTest::qWait(300);
  EXPECT_EQ(below.presses, 2);
}

}  // namespace
