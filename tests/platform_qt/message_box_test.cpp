// The real box as the window manager sees it: a fixed-size dialog of its
// owner with a title and a close box only, wide enough for its caption.
#include "platform/qt/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct SeenBox {
  bool found = false;
  Qt::WindowFlags flags;
  QSize minimum, maximum, size;
  int titleWidth = 0;
  bool transientForOwner = false;
  QString allowedActions;  // what the window manager lets the user do
};

QString AllowedActions(QWidget* w) {
  QProcess p;
  p.start("xprop", {"-id", QString::number(w->winId()), "_NET_WM_ALLOWED_ACTIONS"});
  p.waitForFinished(5000);
  return QString::fromLatin1(p.readAllStandardOutput());
}

// Shows a box owned by `owner` and reads it while it is open, then answers it.
SeenBox Inspect(QWidget& owner, const QString& caption) {
  SeenBox seen;
  QTimer::singleShot(200, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.found = true;
    seen.flags = box->windowFlags();
    seen.minimum = box->minimumSize();
    seen.maximum = box->maximumSize();
    seen.size = box->size();
    QFont bold = box->font();
    bold.setBold(true);
    seen.titleWidth = QFontMetrics(bold).horizontalAdvance(caption);
    seen.transientForOwner =
        box->windowHandle() && box->windowHandle()->transientParent() == owner.windowHandle();
    QTest::qWaitForWindowExposed(box);
    QElapsedTimer waited;
    waited.start();
    do {
      seen.allowedActions = AllowedActions(box);
    } while (!seen.allowedActions.contains("_NET_WM_ACTION_CLOSE") && waited.elapsed() < 5000 &&
             (QTest::qWait(50), true));
    box->buttons().first()->click();
  });
  EXPECT_EQ(plat::MessageBox(QStringLiteral("短"), caption, plat::MB_OK | plat::MB_ICONINFORMATION,
                             &owner),
            plat::IDOK);
  return seen;
}

TEST(MessageBoxWindow, FixedDialogOfItsOwnerWithoutMinimiseOrMaximiseAndItsCaptionFits) {
  QWidget owner;
  owner.resize(300, 200);
  owner.show();
  for (const QString& caption :
       {QStringLiteral("Quillo 屏幕录像助手"), QStringLiteral("一个比正文长得多的标题，照样要整个看得见")}) {
    const SeenBox seen = Inspect(owner, caption);
    ASSERT_TRUE(seen.found) << caption.toStdString();
    EXPECT_FALSE(seen.flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(seen.flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(seen.flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(seen.flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_EQ(seen.minimum, seen.maximum);  // the window manager offers no resizing
    EXPECT_TRUE(seen.transientForOwner);
    // The window manager (openbox on the test screen) offers a close box only.
    EXPECT_TRUE(seen.allowedActions.contains("_NET_WM_ACTION_CLOSE")) << seen.allowedActions.toStdString();
    EXPECT_FALSE(seen.allowedActions.contains("MINIMIZE")) << seen.allowedActions.toStdString();
    EXPECT_FALSE(seen.allowedActions.contains("MAXIMIZE")) << seen.allowedActions.toStdString();
    // The caption and the frame's icon and three buttons (a title's height each).
    EXPECT_GE(seen.size.width(), seen.titleWidth + 4 * QFontMetrics(owner.font()).height())
        << caption.toStdString();
  }
}

}  // namespace
