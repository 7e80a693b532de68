// The area window on the real X screen under a window manager: its outer
// rectangle in the edits, the panel centred and the shape cut on resize, the
// edits moving and sizing the window, and the confirm and close hooks.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/frm_area_select.h"
#include "platform/qt/message_box.h"
#include "tests/app_area/wait.h"

namespace {

using areatest::WaitFor;
using areatest::WaitForSteady;
using quillo::TFrmAreaSelect;

// A red window covering the screen below the area window: what shows through it.
class Backdrop : public QWidget {
 public:
  Backdrop() : QWidget(nullptr, Qt::FramelessWindowHint) {
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::red);
    setPalette(p);
    setAutoFillBackground(true);
    // One pixel short of the screen: the window manager would take an
    // undecorated window of the screen's size for a full-screen one and raise it
    // above the stay-on-top windows.
    setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, -1, -1));
  }
};

QRgb ScreenPixel(QPoint p) {
  return QGuiApplication::primaryScreen()->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixel(0, 0) &
         0xFFFFFF;
}

class AreaWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = std::make_unique<QWidget>();  // stands in for the hidden main window
    area = new TFrmAreaSelect(owner.get());
    area->move(300, 200);
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
    // Framed: the window manager's title bar makes the outer rectangle taller.
    ASSERT_TRUE(WaitFor([&] { return area->frameGeometry().height() > area->height(); }))
        << "no window manager frame";
    // The window fits its client to the frame once it learns of it.
    ASSERT_TRUE(WaitFor([&] {
      return area->size() == QSize(265, 265) + (area->frameGeometry().size() - area->size());
    }));
    QTest::qWait(100);
  }
  void TearDown() override { plat::SetMessageBoxPresenter(nullptr); }

  // The window stands on the server where Qt believes it does.
  bool OnServer() const { return area->LiveFrameGeometry() == area->frameGeometry(); }

  bool EditsShowOuterRect() const {
    const QRect r = area->frameGeometry();
    return area->EdtLeft->text() == QString::number(r.x()) &&
           area->EdtTop->text() == QString::number(r.y()) &&
           area->EdtWidth->text() == QString::number(r.width()) &&
           area->EdtHeight->text() == QString::number(r.height());
  }

  std::unique_ptr<QWidget> owner;
  TFrmAreaSelect* area = nullptr;  // owned by `owner`
};

TEST_F(AreaWindowTest, LooksAsTheWindowOfAreaRecording) {
  EXPECT_EQ(area->windowTitle(), QString::fromUtf8("请拖拉本窗体到合适位置，以确定录像区域"));
  const Qt::WindowFlags f = area->windowFlags();
  EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(area->PnlMain->size(), QSize(265, 265));
  // At first the client is the panel grown by the frame, so the panel, centred
  // by the outer size, shows whole.
  EXPECT_TRUE(WaitFor([&] {
    return area->size() == QSize(265, 265) + (area->frameGeometry().size() - area->size());
  })) << area->width() << "x" << area->height();
  EXPECT_TRUE(area->rect().contains(area->PnlMain->geometry()));
  ASSERT_FALSE(area->Image2->pixmap().isNull());
  EXPECT_EQ(area->Image2->pixmap().size(), QSize(240, 144));
  EXPECT_FALSE(area->BtnConfirm->icon().isNull());
  EXPECT_FALSE(area->BtnClose->icon().isNull());
  EXPECT_FALSE(area->EdtLeft->hasFrame());
  // Once framed, without any move by the program: the edits and the panel
  // follow the outer rectangle, frame included.
  EXPECT_TRUE(WaitFor([&] { return EditsShowOuterRect(); }))
      << area->EdtHeight->text().toStdString();
  const QSize outer = area->frameGeometry().size();
  EXPECT_EQ(area->PnlMain->pos(), QPoint((outer.width() - 265) / 2, (outer.height() - 265) / 2));
  EXPECT_EQ(area->mask(), QRegion(area->PnlMain->geometry()));
  EXPECT_TRUE(area->EdtLeft->font().bold());
  EXPECT_EQ(area->EdtLeft->palette().color(QPalette::Text), QColor(0, 0, 255));
}

TEST_F(AreaWindowTest, MovingUpdatesTheFourEditsWithTheOuterRectangle) {
  for (const QPoint p : {QPoint(40, 60), QPoint(700, 333)}) {
    area->move(p);
    EXPECT_TRUE(WaitForSteady([&] { return area->frameGeometry().topLeft() == p && OnServer(); }))
        << p.x();
    EXPECT_TRUE(WaitFor([&] { return EditsShowOuterRect(); }))
        << area->EdtLeft->text().toStdString() << "," << area->EdtTop->text().toStdString();
    EXPECT_EQ(area->EdtLeft->text(), QString::number(p.x()));
    EXPECT_EQ(area->EdtTop->text(), QString::number(p.y()));
  }
}

TEST_F(AreaWindowTest, ResizingRecentresThePanelAndRecutsTheShape) {
  Backdrop backdrop;
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
  area->raise();
  // Large, then smaller than the panel (the centring offset turns negative and
  // truncates toward zero).
  for (const QSize client : {QSize(640, 480), QSize(200, 150)}) {
    area->resize(client);
    ASSERT_TRUE(WaitFor([&] { return area->size() == client && EditsShowOuterRect(); }));
    const QSize outer = area->frameGeometry().size();
    const QPoint panelAt((outer.width() - 265) / 2, (outer.height() - 265) / 2);
    EXPECT_EQ(area->PnlMain->pos(), panelAt) << client.width();
    const QRect panel = area->PnlMain->geometry();
    EXPECT_EQ(area->mask(), QRegion(panel));
    EXPECT_EQ(area->EdtWidth->text(), QString::number(outer.width()));
    EXPECT_EQ(area->EdtHeight->text(), QString::number(outer.height()));
  }
  area->resize(640, 480);
  ASSERT_TRUE(WaitFor([&] { return area->size() == QSize(640, 480); }));
  const QRect panel = area->PnlMain->geometry();
  const QPoint inside = panel.center();
  const QPoint outsideTopLeft(3, 3);
  const QPoint outsideBottomRight(area->width() - 4, area->height() - 4);
  EXPECT_TRUE(area->mask().contains(inside));
  EXPECT_FALSE(area->mask().contains(outsideTopLeft));
  EXPECT_FALSE(area->mask().contains(outsideBottomRight));

  // On the screen: the backdrop shows through the cut-out client area, the
  // panel and the frame do not.
  // The server and the window manager apply the resize and the new shape in
  // their own time: wait until the screen shows all of it, not just one point
  // that the previous, smaller shape also let through.
  const QRgb red = 0xFF0000;
  const QRect outerNow = area->frameGeometry();
  WaitFor([&] {
    return ScreenPixel(area->mapToGlobal(outsideTopLeft)) == red &&
           ScreenPixel(area->mapToGlobal(outsideBottomRight)) == red &&
           ScreenPixel(area->mapToGlobal(inside)) != red &&
           ScreenPixel(QPoint(outerNow.center().x(), outerNow.top() + 2)) != red;
  });
  EXPECT_EQ(ScreenPixel(area->mapToGlobal(outsideTopLeft)), red)
      << std::hex << ScreenPixel(area->mapToGlobal(outsideTopLeft));
  EXPECT_EQ(ScreenPixel(area->mapToGlobal(outsideBottomRight)), red);
  // The moved panel is drawn a moment after the new shape is in place.
  EXPECT_TRUE(WaitFor([&] { return ScreenPixel(area->mapToGlobal(inside)) != red; }));
  const QRect outer = area->frameGeometry();
  EXPECT_NE(ScreenPixel(QPoint(outer.center().x(), outer.top() + 2)), red) << "title bar";
}

TEST_F(AreaWindowTest, EnterAppliesTheEditToTheOuterRectangle) {
  struct Case {
    QLineEdit* TFrmAreaSelect::*edit;
    int value;
    int (*read)(const QRect&);
  };
  const Case cases[] = {
      {&TFrmAreaSelect::EdtLeft, 100, [](const QRect& r) { return r.x(); }},
      {&TFrmAreaSelect::EdtTop, 120, [](const QRect& r) { return r.y(); }},
      {&TFrmAreaSelect::EdtWidth, 500, [](const QRect& r) { return r.width(); }},
      {&TFrmAreaSelect::EdtHeight, 400, [](const QRect& r) { return r.height(); }},
  };
  int messages = 0;
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest&) { return ++messages, plat::IDOK; });
  for (const Case& c : cases) {
    QLineEdit* edit = area->*c.edit;
    edit->setText(QString::number(c.value));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(WaitForSteady([&] { return c.read(area->frameGeometry()) == c.value && OnServer(); }))
        << edit->objectName().toStdString() << " -> " << c.read(area->frameGeometry());
    EXPECT_TRUE(WaitFor([&] { return EditsShowOuterRect(); }));
  }
  // Every value held: the later edits did not undo the earlier ones.
  EXPECT_EQ(area->frameGeometry(), QRect(100, 120, 500, 400));
  // A text that is no integer: Enter changes nothing and says nothing.
  area->EdtLeft->setText("abc");
  QTest::keyClick(area->EdtLeft, Qt::Key_Return);
  QTest::qWait(100);
  EXPECT_EQ(area->frameGeometry(), QRect(100, 120, 500, 400));
  EXPECT_EQ(messages, 0);
}

TEST_F(AreaWindowTest, LeavingAnEditWithNoIntegerShowsTheMessageAndKeepsTheFocus) {
  area->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(area));
  QStringList texts;
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    texts << r.text;
    return plat::IDOK;
  });
  const QRect before = area->frameGeometry();
  area->EdtLeft->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(WaitFor([&] { return area->EdtLeft->hasFocus(); }));
  area->EdtLeft->clear();
  QTest::keyClicks(area->EdtLeft, "abc");
  area->EdtTop->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(texts, QStringList{QString::fromUtf8("请输入一个整数")});
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == area->EdtLeft; }));
  QTest::qWait(100);
  EXPECT_EQ(area->frameGeometry(), before);
  EXPECT_EQ(texts.size(), 1);

  // Two edits without integers: one message for the edit left, none for the
  // edit that the focus only passed through on its way back.
  area->EdtTop->setText("xyz");
  area->EdtTop->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(texts.size(), 2);
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == area->EdtLeft; }));
  QTest::qWait(100);
  EXPECT_EQ(texts.size(), 2);
  area->EdtTop->setText(QString::number(before.y()));

  // A valid value is taken when the edit is left, without a message.
  area->EdtLeft->setText("150");
  area->EdtTop->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(WaitFor([&] { return area->frameGeometry().x() == 150; }));
  EXPECT_EQ(texts.size(), 2);
}

TEST_F(AreaWindowTest, TheRealMessageBoxTakesTheFocusWithoutAnotherExit) {
  area->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(area));
  area->EdtLeft->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(WaitFor([&] { return area->EdtLeft->hasFocus(); }));
  area->EdtLeft->setText("abc");
  // Answers every box that comes up; the box's focus is no exit of an edit.
  int boxes = 0;
  QString shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      ++boxes;
      if (auto* mb = qobject_cast<QMessageBox*>(box)) shown = mb->text();
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  answer.start(200);
  area->EdtTop->setFocus(Qt::TabFocusReason);
  answer.stop();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(shown, QString::fromUtf8("请输入一个整数"));
  EXPECT_TRUE(WaitFor([&] { return QApplication::focusWidget() == area->EdtLeft; }));
}

TEST_F(AreaWindowTest, CloseHidesThenCallsOnClosedAndStartsNothing) {
  int confirms = 0;
  int closes = 0;
  bool visibleAtClose = true;
  area->OnConfirm = [&] { ++confirms; };
  area->OnClosed = [&] {
    ++closes;
    visibleAtClose = area->isVisible();
  };
  // The close box (the window manager's close request) and the panel's close button.
  QWidget* const w = area;
  for (const auto& doClose : {std::function<void()>([w] { w->close(); }),
                              std::function<void()>([this] { area->BtnClose->click(); })}) {
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
    const int before = closes;
    doClose();
    EXPECT_EQ(closes, before + 1);
    EXPECT_FALSE(visibleAtClose);
    EXPECT_FALSE(area->isVisible());
  }
  EXPECT_EQ(confirms, 0);
  // The window is kept, with its last position and size, for the next area recording.
  area->move(250, 180);
  area->show();
  EXPECT_TRUE(WaitFor([&] { return area->frameGeometry().topLeft() == QPoint(250, 180); }));
}

TEST_F(AreaWindowTest, ConfirmHidesTheWindowBeforeOnConfirm) {
  int confirms = 0;
  int closes = 0;
  bool visibleAtConfirm = true;
  area->OnConfirm = [&] {
    ++confirms;
    visibleAtConfirm = area->isVisible();
  };
  area->OnClosed = [&] { ++closes; };
  area->BtnConfirm->click();
  EXPECT_EQ(confirms, 1);
  EXPECT_FALSE(visibleAtConfirm);
  EXPECT_EQ(closes, 0);
  // Without a hook the buttons still only hide the window.
  area->OnConfirm = nullptr;
  area->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
  area->BtnConfirm->click();
  EXPECT_FALSE(area->isVisible());
}

}  // namespace
