// The tool window of area recording: its place beside the area, its stop
// button and its close box.
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "app/frm_tool.h"
#include "tests/app_area/wait.h"

namespace {

using quillo::TFrmTool;
using quillo::ToolWindowPosition;

// The side is chosen by area x + area width + tool width against the screen width, with the 10 px
// gap left out: 1351 + 400 + 169 = 1920 stays right at 1351 + 400 + 10 = 1761, while 1352 gives
// 1921 and goes left to 1352 - 10 - 169 = 1173. The top is the area's own, even when negative.
TEST(ToolWindowPositionTest, RightOfTheAreaUnlessThatPassesTheScreenEdge) {
  struct Case {
    QRect area;
    int toolWidth;
    int screenWidth;
    QPoint expected;
  };
  const Case cases[] = {
      {{100, 50, 400, 300}, 169, 1920, {510, 50}},     // room on the right
      {{1351, 0, 400, 300}, 169, 1920, {1761, 0}},     // ends exactly at the edge: still right
      {{1352, 0, 400, 300}, 169, 1920, {1173, 0}},     // one pixel more: left, 10 px away
      {{1500, 700, 420, 380}, 169, 1920, {1321, 700}}, // area at the right edge
      {{0, 20, 1920, 1080}, 169, 1920, {-179, 20}},    // whole screen: off the left edge
      {{-50, -30, 200, 100}, 169, 1920, {160, -30}},   // area partly off the screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToolWindowPosition(c.area, c.toolWidth, c.screenWidth), c.expected)
        << c.area.x() << "," << c.area.y() << " " << c.area.width();
}

TEST(ToolWindowTest, LooksAsTheToolWindow) {
  QWidget owner;
  auto* tool = new TFrmTool(&owner);
  EXPECT_EQ(tool->windowTitle(), QString::fromUtf8("区域屏幕录像"));
  EXPECT_EQ(tool->size(), QSize(167, 144));
  const Qt::WindowFlags f = tool->windowFlags();
  EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint) << "a close box only";
  EXPECT_FALSE(tool->BtnStopRec->icon().isNull());
  EXPECT_EQ(tool->BtnStopRec->toolTip(), QString::fromUtf8("停止录像"));
  // Children report isVisible() only once their window is shown, so without this the two hidden
  // checks below would pass for nothing.
  tool->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
  EXPECT_TRUE(tool->BtnStopRec->isVisible());
  EXPECT_FALSE(tool->BtnPause->isVisible());
  EXPECT_FALSE(tool->MmHint->isVisible());
  EXPECT_EQ(tool->MmHint->toPlainText(), QString::fromUtf8("毫秒/帧\n总帧数：\n忽略帧数："));
}

TEST(ToolWindowTest, StopButtonStopsThenHidesAndTheCloseBoxStops) {
  QWidget owner;
  auto* tool = new TFrmTool(&owner);
  int stops = 0;
  // Starts false, so only a hook that runs while the window is still up can turn it true.
  bool visibleAtStop = false;
  tool->OnStop = [&] {
    ++stops;
    visibleAtStop = tool->isVisible();
  };
  tool->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
  tool->BtnStopRec->click();
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(visibleAtStop);
  EXPECT_FALSE(tool->isVisible());

  // The click hid the window; the close route has to start from a visible one too.
  tool->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
  EXPECT_TRUE(tool->close());
  EXPECT_EQ(stops, 2);
  EXPECT_FALSE(tool->isVisible());

  // The pause button does nothing.
  tool->BtnPause->click();
  EXPECT_EQ(stops, 2);
}

TEST(ToolWindowTest, PlacedBesideAnAreaNearTheRightEdgeItSitsLeftOfIt) {
  QWidget owner;
  auto* tool = new TFrmTool(&owner);
  tool->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tool));
  // The placement needs the outer width; before the frame arrives, frameGeometry() is just the
  // client and the tool would land too far right.
  ASSERT_TRUE(areatest::WaitFor([&] { return tool->frameGeometry().width() > tool->width(); }));
  const QRect area(1500, 300, 400, 300);
  const QPoint at = ToolWindowPosition(area, tool->frameGeometry().width(), 1920);
  tool->move(at);
  ASSERT_TRUE(areatest::WaitFor([&] { return tool->frameGeometry().topLeft() == at; }));
  // QRect::right() is x + width - 1, hence the + 1 before the gap: an outer width of 169 puts the
  // tool at 1321, right() is 1489, and 1489 + 1 + 10 = 1500.
  EXPECT_EQ(tool->frameGeometry().right() + 1 + 10, area.left());
  EXPECT_EQ(tool->frameGeometry().top(), area.top());
}

}  // namespace
