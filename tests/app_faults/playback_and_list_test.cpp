// The enlarged playback view, the list's clicks and the path edit's exit.
#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTimer>

#include "faults_fixture.h"
#include "platform/mpv/media_player.h"
#include "platform/shell/shell_open.h"

namespace {

using faults::WaitFor;
using quillo::TFrmMain;

// Plays, selects and types in the main window, then reads the outcome from its geometry, the
// LblHint text and the messages collected by the fixture. Tests that need recordings put the files
// into rec before they build TFrmMain. Where keys or focus matter, the window is activated first,
// since Qt gives keyboard focus only to widgets of the active window.
class PlaybackAndList : public faults::MainWindowFixture {};

TEST_F(PlaybackAndList, EnlargedViewFillsTheScreenAndShowsTheWholeVideo) {
  MakeVideo("1.avi", 640, 360);
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.LbVideoList->setCurrentRow(0);
  w.BtnReplayRecClick();
  // Polls with the event loop running, so the file need not be open yet when the click handler
  // returns.
  ASSERT_TRUE(WaitFor([&] { return w.MediaPlayer1->IsOpen(); }));
  w.BtnFullScreenClick();
  const QRect screen = w.screen()->availableGeometry();
  // Once the window manager has maximised the window and the layout settled,
  // the video area is the whole client area and the video panel all of it.
  EXPECT_TRUE(WaitFor([&] {
    return w.isMaximized() && w.SbVideoScreen->width() >= screen.width() - 2 &&
           w.PnlScreen->geometry() == w.SbVideoScreen->rect();
  }))
      << "video area " << w.SbVideoScreen->width() << "x" << w.SbVideoScreen->height()
      << ", panel " << w.PnlScreen->width() << "x" << w.PnlScreen->height() << " of screen "
      << screen.width();
  // Leaves 120 pixels for whatever is not video, such as the title bar: with 1080 available, the
  // video area must be at least 960 high.
  EXPECT_GE(w.SbVideoScreen->height(), screen.height() - 120);
  EXPECT_EQ(w.SbVideoScreen->mapTo(&w, QPoint(0, 0)).x(), 0);
  // Back: the panels return.
  w.BtnFullScreenClick();
  // The same button switches back. Both conditions are polled together because the window manager
  // may restore the window later than the panel returns.
  EXPECT_TRUE(WaitFor([&] { return w.SbLeft->isVisible() && !w.isMaximized(); }));
}

TEST_F(PlaybackAndList, DoubleClickOnAnEmptyListSaysThereIsNoRecording) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.LbVideoList->count(), 0);
  // Item views take mouse events on their viewport, so the click goes there. With no rows, any
  // point in it is empty space.
  QTest::mouseDClick(w.LbVideoList->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("没有任何录像。")});
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("没有任何录像。"));
}

TEST_F(PlaybackAndList, KeyboardSelectionMakesTheHighlightedRecordingCurrent) {
  // Empty files are enough, as this test only lists and selects them and the opener is replaced
  // below.
  for (const char* n : {"1.avi", "2.avi", "3.avi"}) QFile(rec + n).open(QIODevice::WriteOnly);
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // A real click makes row 0 current, so the two Down keys end on row 2, which is 3.avi.
  QTest::mouseClick(w.LbVideoList->viewport(), Qt::LeftButton, {},
                    w.LbVideoList->visualItemRect(w.LbVideoList->item(0)).center());
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("当前文件:") + rec + "1.avi");
  QTest::keyClick(w.LbVideoList, Qt::Key_Down);
  QTest::keyClick(w.LbVideoList, Qt::Key_Down);
  ASSERT_EQ(w.LbVideoList->currentItem()->text(), "3.avi");
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("当前文件:") + rec + "3.avi");
  QStringList opened;
  // Setting an opener hands back the previous one, which is put back after the click. The lambda
  // refers to the local list, so it must not stay installed beyond this test.
  auto old = plat::SetShellOpener([&](const QUrl& u) {
    opened << u.toLocalFile();
    return true;
  });
  w.BtnDefaultOpenClick();
  plat::SetShellOpener(old);
  EXPECT_EQ(opened, QStringList{rec + "3.avi"}) << "the highlighted file, not the one clicked";
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(PlaybackAndList, PathEditIsLeftOnlyWhenTheFocusMovesToAnotherControl) {
  QFile(rec + "1.avi").open(QIODevice::WriteOnly);
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.LbVideoList->setCurrentRow(0);
  w.LbVideoListClick();  // the status names a file
  w.EdtRECPath->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(WaitFor([&] { return w.EdtRECPath->hasFocus(); }));
  // Leaving the edit replaces this text with the path message checked at the end, so an unchanged
  // text shows that the exit handling did not run.
  const QString saved = w.LblHint->text();
  ASSERT_TRUE(saved.startsWith(QString::fromUtf8("当前文件:"))) << saved.toStdString();

  // Another program's window takes the focus, a menu opens, a dialog runs.
  QWidget other;
  other.setWindowTitle("another program");
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(w.LblHint->text(), saved) << "another window activated";
  other.close();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // The timer is set first because exec blocks in its own event loop; without it the menu would
  // stay open and the test would hang.
  QTimer::singleShot(200, [&] { w.MnOtherFunButton->close(); });
  w.MnOtherFunButton->exec(w.mapToGlobal(QPoint(100, 100)));
  EXPECT_EQ(w.LblHint->text(), saved) << "a menu opened";
  QTest::qWait(100);

  // The focus moves to another control of the window: that is leaving the edit.
  w.EdtRECPath->setFocus(Qt::MouseFocusReason);
  QTest::qWait(50);
  w.LbVideoList->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("当前路径:") + rec);
}

TEST_F(PlaybackAndList, RelativeFolderIsTakenFromTheProgramsFolderAndPassesTheDriveCheck) {
  // The folder is made beside the program, not in a temporary folder, so the process id keeps
  // simultaneous runs apart.
  const QString name = QStringLiteral("quillo-relative-%1").arg(QCoreApplication::applicationPid());
  const QString expected = QCoreApplication::applicationDirPath() + "/" + name + "/";
  QTemporaryDir elsewhere;
  const QString before = QDir::currentPath();
  // Makes the working directory differ from the program's folder. A name resolved against the
  // wrong one would create the folder in here, which is checked below.
  QDir::setCurrent(elsewhere.path());  // wherever the program was started from
  {
    // The inner block destroys the window before the working directory is restored and the folder
    // removed.
    TFrmMain w;
    w.show();
    w.EdtRECPath->setText(name);
    w.EdtRECPathKeyDown();
    EXPECT_EQ(w.RecPath(), expected);
    EXPECT_EQ(w.EdtRECPath->text(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(name)));
    EXPECT_EQ(w.ResolveRecordingFolder(), expected);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" ").toStdString();
  }
  // Leaves the temporary directory before its destructor deletes it.
  QDir::setCurrent(before);
  QDir(expected).removeRecursively();
}

}  // namespace
