// The area window and the tool window: a close box only, the area's edits
// following a drag, the tool window placed before it is shown.
#include <QApplication>
#include <QProcess>
#include <QScreen>

#include "app/frm_area_select.h"
#include "app/frm_tool.h"
#include "faults_fixture.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using faults::WaitFor;
using quillo::TFrmMain;

// Drives the area and tool windows under the running window manager: xprop reads what it allows,
// xdotool drags a title bar, and an event filter catches the tool window's Show event. The window
// manager works in another process, so results are polled with WaitFor or given a fixed pause
// before they are compared. Positions are taken from frameGeometry, because they have to include
// the title bar and borders.
class HelperWindows : public faults::MainWindowFixture {};

// Gives an empty string when xprop cannot start or prints nothing in time, so a missing action
// means something only after an expected one was found.
QString AllowedActions(QWidget* w) {
  QProcess p;
  p.start("xprop", {"-id", QString::number(w->winId()), "_NET_WM_ALLOWED_ACTIONS"});
  p.waitForFinished(5000);
  return QString::fromLatin1(p.readAllStandardOutput());
}

// Blocks until xdotool ends, which keeps successive calls in order. The exit code is dropped, so a
// failed call shows up only in the position checks.
void Xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

TEST_F(HelperWindows, AreaAndToolWindowsHaveACloseBoxButNoMinimiseOrMaximise) {
  QWidget owner;
  auto* area = new quillo::TFrmAreaSelect(&owner);
  auto* tool = new quillo::TFrmTool(&owner);
  for (QWidget* w : {static_cast<QWidget*>(area), static_cast<QWidget*>(tool)}) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QString actions;
    // Keeps the last list read. The two negative checks below would pass on an empty one, so the
    // close action has to turn up first.
    EXPECT_TRUE(WaitFor([&] {
      actions = AllowedActions(w);
      return actions.contains("_NET_WM_ACTION_CLOSE");
    }));
    EXPECT_FALSE(actions.contains("MINIMIZE")) << w->objectName().toStdString() << actions.toStdString();
    EXPECT_FALSE(actions.contains("MAXIMIZE")) << w->objectName().toStdString() << actions.toStdString();
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE"));
  }
  EXPECT_TRUE(AllowedActions(area).contains("_NET_WM_ACTION_RESIZE")) << "a sizeable border";
}

TEST_F(HelperWindows, AreaEditsFollowTheWindowWhileItIsDragged) {
  QWidget owner;
  auto* area = new quillo::TFrmAreaSelect(&owner);
  area->move(400, 300);
  area->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
  // Until the frame is added, both heights are equal and there is no title bar to press.
  ASSERT_TRUE(WaitFor([&] { return area->frameGeometry().height() > area->height(); }));
  QTest::qWait(300);
  const QRect before = area->frameGeometry();
  ASSERT_EQ(area->EdtLeft->text(), QString::number(before.x()));
  // Press on the title bar and drag, holding the button.
  const QPoint grip(before.x() + 40, before.y() + (area->geometry().top() - before.top()) / 2);
  // The grip is 40 pixels in and halfway down the title bar: with the frame at 400,300 and the
  // client area starting at y 324, it is 440,312.
  Xdotool({"mousemove", QString::number(grip.x()), QString::number(grip.y())});
  Xdotool({"mousedown", "1"});
  // Six steps of 20,10 add up to the 120,60 expected below. The pause in each step runs the event
  // loop, so the window can handle its moves while the button is held.
  for (int step = 1; step <= 6; ++step) {
    Xdotool({"mousemove", QString::number(grip.x() + step * 20), QString::number(grip.y() + step * 10)});
    QTest::qWait(60);
  }
  QTest::qWait(200);
  // Read before the mouseup: edits that changed only on release would still hold the old numbers
  // here.
  const QString leftWhileHeld = area->EdtLeft->text();
  const QString topWhileHeld = area->EdtTop->text();
  Xdotool({"mouseup", "1"});
  EXPECT_TRUE(WaitFor([&] { return area->frameGeometry().topLeft() == before.topLeft() + QPoint(120, 60); }))
      << "the window manager moved the window";
  EXPECT_EQ(leftWhileHeld, QString::number(before.x() + 120)) << "during the drag";
  EXPECT_EQ(topWhileHeld, QString::number(before.y() + 60)) << "during the drag";
  EXPECT_EQ(area->EdtLeft->text(), QString::number(area->frameGeometry().x()));
  EXPECT_EQ(area->EdtTop->text(), QString::number(area->frameGeometry().y()));
}

// Records where the tool window is at the moment it is shown.
class ShowWatcher : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    // The filter sits on the application and sees events for other objects too, hence the name
    // test. The flag keeps the position of the first showing only.
    if (e->type() == QEvent::Show && o->objectName() == "FrmTool" && !shown) {
      shown = true;
      at = static_cast<QWidget*>(o)->pos();
    }
    return false;
  }
  bool shown = false;
  QPoint at;
};

TEST_F(HelperWindows, ToolWindowIsPlacedBeforeItIsShown) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.BtnAreaDidoreDIVClick();
  auto* area = w.findChild<quillo::TFrmAreaSelect*>();
  ASSERT_NE(area, nullptr);
  area->move(500, 260);
  ASSERT_TRUE(WaitFor([&] { return area->frameGeometry().topLeft() == QPoint(500, 260); }));
  QTest::qWait(200);
  const QRect outer = area->frameGeometry();
  ShowWatcher watcher;
  qApp->installEventFilter(&watcher);
  // The Show event has to arrive within this call, because the filter is removed right after it.
  area->BtnConfirmClick();
  qApp->removeEventFilter(&watcher);
  auto* tool = w.findChild<quillo::TFrmTool*>();
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(watcher.shown);
  // QRect::right() is left + width - 1, so the 1 steps just outside the frame and the 10 is the
  // gap. A frame at x 500 that is 300 wide has right() 799 and gives x 810.
  const QPoint target(outer.right() + 1 + 10, outer.top());
  EXPECT_EQ(watcher.at, target) << "placed when shown";
  EXPECT_TRUE(WaitFor([&] { return tool->frameGeometry().topLeft() == target; }))
      << tool->frameGeometry().x() << "," << tool->frameGeometry().y();
  QTest::qWait(300);
  EXPECT_EQ(tool->frameGeometry().topLeft(), target) << "and stays there";
  tool->BtnStopRecClick();
  // Waits for a record thread, if there is one, before the main window is destroyed.
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
}

}  // namespace
