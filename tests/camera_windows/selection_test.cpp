// The camera's selection windows driven as a user drives them, with the real
// pointer and keyboard (xdotool): the free-hand window's drags, clicks,
// Ctrl + left click and Esc, over a frozen picture of the desktop, also when
// the desktop's origin is not (0, 0); the window picker over known windows,
// Ctrl + Enter and Esc, also while the keys are held as system-wide hotkeys.
#include <QFontMetrics>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "camera/flashing_wnd.h"
#include "camera/high_timer.h"
#include "camera/free_hand_window.h"
#include "camera/region_selection.h"
#include "camera/sel_obj_window.h"
#include "platform/x11/hotkeys.h"
#include "tests/camera_windows/screen_probe.h"
#include "tests/camera_windows/temp_monitor.h"

using camtest::WaitFor;
using camtest::Xdo;
using quillo::cam::SelectionKind;
using quillo::cam::SelectionRect;
using quillo::cam::TRegionSelection;

namespace {

struct Outcome {
  int calls = 0;
  std::optional<SelectionRect> chosen;
};

class SelectionTest : public ::testing::Test {
 protected:
  void Open(SelectionKind kind) {
    selection = TRegionSelection::Start(kind, [this](std::optional<SelectionRect> chosen) {
      ++outcome.calls;
      outcome.chosen = chosen;
    });
    QWidget* w = kind == SelectionKind::FreeHand
                     ? static_cast<QWidget*>(selection->FreeHandWindow())
                     : static_cast<QWidget*>(selection->SelObjWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The keys come through the keyboard grab once the server has the window.
    ASSERT_TRUE(WaitFor([&] {
      auto* m = kind == SelectionKind::FreeHand ? selection->FreeHandWindow()->Modal()
                                                : selection->SelObjWindow()->Modal();
      return m->KeyboardGrabbed();
    }));
  }
  bool Closed() { return WaitFor([&] { return outcome.calls > 0; }); }
  // Moves the pointer in steps, so the window sees a drag.
  static void MoveTo(int x, int y) {
    ASSERT_TRUE(Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    QTest::qWait(30);
  }
  void Drag(QPoint from, QPoint to) {
    MoveTo(from.x(), from.y());
    ASSERT_TRUE(Xdo("mousedown 1"));
    QTest::qWait(30);
    MoveTo((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
    MoveTo(to.x(), to.y());
    ASSERT_TRUE(Xdo("mouseup 1"));
    QTest::qWait(50);
  }
  void CtrlClick() {
    ASSERT_TRUE(Xdo("keydown ctrl click 1 keyup ctrl"));
    QTest::qWait(50);
  }

  Outcome outcome;
  std::unique_ptr<TRegionSelection> selection;
};

TEST_F(SelectionTest, FreeHandDragInBothDirectionsThenCtrlClick) {
  struct Case {
    QPoint from, to;
  } cases[] = {{{300, 200}, {700, 450}}, {{700, 450}, {300, 200}}};
  for (const Case& c : cases) {
    outcome = {};
    Open(SelectionKind::FreeHand);
    auto* w = selection->FreeHandWindow();
    Drag(c.from, c.to);
    ASSERT_TRUE(WaitFor([&] { return !w->Dragging; }));
    EXPECT_TRUE(w->Selected);
    EXPECT_EQ(w->SelLeft, 300);
    EXPECT_EQ(w->SelTop, 200);
    EXPECT_EQ(w->SelWidth, 400);
    EXPECT_EQ(w->SelHeight, 250);
    // Guide lines through both corners, two pixels wide, across the desktop.
    EXPECT_EQ(w->Shape1->geometry(), QRect(c.from.x(), 0, 2, w->height()));
    EXPECT_EQ(w->Shape2->geometry(), QRect(0, c.from.y(), w->width(), 2));
    EXPECT_EQ(w->Shape3->geometry(), QRect(c.to.x(), 0, 2, w->height()));
    EXPECT_EQ(w->Shape4->geometry(), QRect(0, c.to.y(), w->width(), 2));
    EXPECT_TRUE(w->Shape3->isVisible() && w->Shape4->isVisible());
    EXPECT_EQ(w->Hint()->HintText(),
              QString("X: %1 Y: %2\n\rSelected Area : 400 x 250\n\r%3\n\r"
                      "For Cancel Press (Esc Key)\n\rFor Select Press (Ctrl+Left Click)")
                  .arg(c.to.x())
                  .arg(c.to.y())
                  .arg(QString(40, '-')));
    EXPECT_TRUE(w->Hint()->isVisible());
    EXPECT_EQ(outcome.calls, 0);
    CtrlClick();
    ASSERT_TRUE(Closed());
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.chosen.has_value());
    EXPECT_EQ(*outcome.chosen, (SelectionRect{300, 200, 400, 250}));
    EXPECT_FALSE(selection->Running());
    selection.reset();
  }
}

// Before a drag the two lines follow the pointer as a cross-hair; a click
// without movement selects nothing, so Ctrl + left click starts a new drag
// instead of closing; Esc cancels.
TEST_F(SelectionTest, FreeHandCrossHairClickWithoutMovementAndEsc) {
  Open(SelectionKind::FreeHand);
  auto* w = selection->FreeHandWindow();
  MoveTo(410, 320);
  ASSERT_TRUE(WaitFor([&] { return w->Shape1->x() == 410; }));
  EXPECT_TRUE(w->Shape1->isVisible() && w->Shape2->isVisible());
  EXPECT_FALSE(w->Shape3->isVisible() || w->Shape4->isVisible());
  EXPECT_EQ(w->Shape2->y(), 320);
  EXPECT_TRUE(w->Hint()->HintText().startsWith("X: 410 Y: 320\n\r----"));
  EXPECT_FALSE(w->Hint()->HintText().contains("Selected Area"));
  EXPECT_EQ(w->Hint()->pos(), QPoint(412, 340));
  // In the screen's bottom-right corner the hint stays on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  MoveTo(screen.right() - 4, screen.bottom() - 4);
  ASSERT_TRUE(WaitFor([&] { return w->Shape1->x() == screen.right() - 4; }));
  EXPECT_TRUE(screen.contains(w->Hint()->geometry()));

  ASSERT_TRUE(Xdo("click 1"));
  QTest::qWait(80);
  EXPECT_FALSE(w->Selected);
  EXPECT_FALSE(w->Dragging);
  CtrlClick();
  QTest::qWait(100);
  EXPECT_EQ(outcome.calls, 0) << "nothing selected: Ctrl + left click must not confirm";
  EXPECT_TRUE(selection->Running());

  ASSERT_TRUE(Xdo("mouseup 1"));  // in case
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(Closed());
  EXPECT_FALSE(outcome.chosen.has_value());
}

// The window shows the desktop as it was when it opened: a window that goes
// away afterwards still shows in it.
TEST_F(SelectionTest, FreeHandShowsAFrozenDesktop) {
  const QRect spot(900, 500, 200, 150);
  auto backdrop = std::make_unique<camtest::Backdrop>(spot, QColor(0, 200, 0));
  backdrop->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(backdrop.get()));
  ASSERT_TRUE(WaitFor([&] { return camtest::Pixel(camtest::Grab(spot), spot, 1000, 575) == 0x00C800; }));
  Open(SelectionKind::FreeHand);
  EXPECT_EQ(selection->FreeHandWindow()->geometry(), selection->FreeHandWindow()->Desktop());
  backdrop.reset();
  QTest::qWait(200);
  EXPECT_EQ(camtest::Pixel(camtest::Grab(spot), spot, 1000, 575), 0x00C800u);
  ASSERT_TRUE(Xdo("key Escape"));
  ASSERT_TRUE(Closed());
}

// A desktop whose left edge lies left of the screen's origin (a monitor at
// -800): the window covers all of it and positions stay screen positions.
TEST_F(SelectionTest, FreeHandOverADesktopWithAnOriginBelowZero) {
  auto monitor = std::make_unique<camtest::TempMonitor>(-800, 100, 800, 600);
  ASSERT_TRUE(monitor->Added());
  Open(SelectionKind::FreeHand);
  auto* w = selection->FreeHandWindow();
  const QRect desktop = w->Desktop();
  EXPECT_EQ(desktop.left(), -800);
  EXPECT_EQ(desktop.top(), 0);
  EXPECT_EQ(w->geometry(), desktop);
  Drag({100, 150}, {260, 300});
  ASSERT_TRUE(WaitFor([&] { return !w->Dragging; }));
  EXPECT_EQ(w->Shape1->x(), 100 + 800) << "lines are placed in the window, 800 right of the screen";
  EXPECT_EQ(w->Shape3->x(), 260 + 800);
  EXPECT_EQ(w->Shape4->y(), 300);
  CtrlClick();
  const bool closed = Closed();
  monitor.reset();
  ASSERT_TRUE(closed);
  ASSERT_TRUE(outcome.chosen.has_value());
  EXPECT_EQ(*outcome.chosen, (SelectionRect{100, 150, 160, 150}));
}

// The picker frames the window under the pointer: a placed window, a native
// control inside a managed window, the managed window with its frame.
TEST_F(SelectionTest, PickerFollowsTheWindowUnderThePointer) {
  camtest::Backdrop placed(QRect(150, 150, 300, 200), Qt::blue);
  placed.show();
  QWidget managed;
  managed.setWindowTitle("picker target");
  managed.setGeometry(700, 300, 500, 400);
  QWidget* control = new QWidget(&managed);
  control->setAttribute(Qt::WA_NativeWindow);
  control->setGeometry(40, 60, 120, 90);
  managed.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&placed));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&managed));
  ASSERT_TRUE(WaitFor([&] { return managed.frameGeometry().height() > managed.height(); }))
      << "no window manager frame";

  Open(SelectionKind::SelObject);
  auto* w = selection->SelObjWindow();
  auto rect = [&] { return QRect(w->SelLeft, w->SelTop, w->SelWidth, w->SelHeight); };
  struct Case {
    QPoint at;
    QRect want;
    const char* what;
  } cases[] = {
      {{300, 250}, QRect(150, 150, 300, 200), "placed window"},
      {control->mapToGlobal(QPoint(60, 45)), QRect(control->mapToGlobal(QPoint(0, 0)), control->size()),
       "control with a window of its own"},
      {managed.mapToGlobal(QPoint(400, 300)), managed.frameGeometry(), "managed window, frame included"},
  };
  const QString caption = "Cancel: Esc -- Select: Ctrl+Enter";
  const QFontMetrics fm(w->font());
  for (const Case& c : cases) {
    MoveTo(c.at.x(), c.at.y());
    EXPECT_TRUE(WaitFor([&] { return rect() == c.want; }, 2000))
        << c.what << ": got " << rect().x() << "," << rect().y() << " " << rect().width() << "x"
        << rect().height();
    // The frame around it, 1 pixel thick with its caption, cut as probed in
    // the frame window tests.
    const auto g = quillo::cam::FrameLayout(c.want.x(), c.want.y(), c.want.width(), c.want.height(),
                                            false, fm.horizontalAdvance(caption), fm.height(), 1, 20);
    EXPECT_TRUE(WaitFor([&] { return w->geometry() == g.window; }, 1000)) << c.what;
    EXPECT_EQ(w->WindowRegion, g.region) << c.what;
    EXPECT_EQ(w->PaintedCaption(), caption);
  }
  ASSERT_TRUE(Xdo("key ctrl+Return"));
  ASSERT_TRUE(Closed());
  ASSERT_TRUE(outcome.chosen.has_value());
  EXPECT_EQ(*outcome.chosen, (SelectionRect{managed.frameGeometry().x(), managed.frameGeometry().y(),
                                            managed.frameGeometry().width(),
                                            managed.frameGeometry().height()}));
}

// While a selection window is open, Esc and (in the picker) Ctrl + Enter
// act on it even when the camera holds them as system-wide hotkeys; the
// hotkey handler does not see them. Afterwards the hotkeys work again.
TEST_F(SelectionTest, KeysReachTheSelectionWhileHeldAsHotkeys) {
  int hotkeys = 0;
  plat::HotkeyOwner camera([&](int) { ++hotkeys; });
  ASSERT_TRUE(camera.Register(1, 0, plat::VK_ESCAPE));
  ASSERT_TRUE(camera.Register(2, plat::MOD_CONTROL, plat::VK_RETURN));
  struct Case {
    SelectionKind kind;
    const char* keys;
    bool chosen;
  } cases[] = {{SelectionKind::FreeHand, "Escape", false},
               {SelectionKind::SelObject, "Escape", false},
               {SelectionKind::SelObject, "ctrl+Return", true}};
  MoveTo(5, 5);
  for (const Case& c : cases) {
    outcome = {};
    Open(c.kind);
    QTest::qWait(100);  // the picker has framed what lies under the pointer
    ASSERT_TRUE(Xdo(std::string("key ") + c.keys));
    ASSERT_TRUE(Closed()) << c.keys;
    EXPECT_EQ(outcome.chosen.has_value(), c.chosen) << c.keys;
    selection.reset();
  }
  EXPECT_EQ(hotkeys, 0);
  ASSERT_TRUE(Xdo("key Escape"));
  EXPECT_TRUE(WaitFor([&] { return hotkeys == 1; }, 2000)) << "the hotkey is the camera's again";
}

TEST_F(SelectionTest, DestroyingASelectionClosesItWithoutAnAnswer) {
  Open(SelectionKind::SelObject);
  QPointer<QWidget> window = selection->SelObjWindow();
  selection.reset();
  QTest::qWait(50);
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(outcome.calls, 0);
  // Cancel() answers as Esc does, from the event loop.
  Open(SelectionKind::FreeHand);
  selection->Cancel();
  EXPECT_EQ(outcome.calls, 0);
  ASSERT_TRUE(Closed());
  EXPECT_FALSE(outcome.chosen.has_value());
}

// The waiting form answers like the callback; the pointer it hands out lets
// its owner cancel it.
TEST_F(SelectionTest, RunRegionSelectionWaitsForTheAnswer) {
  QPointer<TRegionSelection> open;
  QTimer::singleShot(300, [&] {
    ASSERT_FALSE(open.isNull());
    EXPECT_TRUE(open->Running());
    Xdo("mousemove 5 5");
    QTimer::singleShot(150, [] { Xdo("key ctrl+Return"); });
  });
  const auto chosen = quillo::cam::RunRegionSelection(SelectionKind::SelObject, &open);
  EXPECT_TRUE(open.isNull());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_GT(chosen->SelWidth, 0);

  QTimer::singleShot(300, [&] { open->Cancel(); });
  EXPECT_FALSE(quillo::cam::RunRegionSelection(SelectionKind::FreeHand, &open).has_value());
}

// The camera's road: a synchronised timer tick switches its timer off, waits
// for a selection and switches the timer on again when one was chosen.
TEST_F(SelectionTest, ATimerTickMayWaitForASelection) {
  quillo::THighTimer timer;
  int ticks = 0, selections = 0;
  QPointer<TRegionSelection> open;
  timer.SetInterval(5);
  timer.SetOnTimer([&](QObject*) {
    ++ticks;
    if (selections > 0) return;
    ++selections;
    timer.SetEnabled(false);
    QTimer::singleShot(200, [] { Xdo("key ctrl+Return"); });
    if (quillo::cam::RunRegionSelection(SelectionKind::SelObject, &open)) timer.SetEnabled(true);
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return ticks >= 10; }, 5000));
  EXPECT_EQ(selections, 1);
  EXPECT_TRUE(timer.Enabled());
}

}  // namespace
