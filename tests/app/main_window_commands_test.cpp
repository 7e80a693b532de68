// The main window's recording and list commands, driven as a user would:
// real recordings stopped by hotkeys pressed with xdotool.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/frm_area_select.h"
#include "app/frm_main.h"
#include "app/frm_tool.h"
#include "app/frm_rename.h"
#include "app/shared_state.h"
#include "platform/mpv/media_player.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"
#include "tests/support/main_window_fixture.h"

namespace {

using quillo::TFrmMain;

// QProcess::execute blocks until xdotool has sent the key, then qWait runs the event loop so the
// windows under test can act on it. A plain sleep would leave the event unhandled.
void Key(const char* keys) {
  QProcess::execute("xdotool", {"key", keys});
  QTest::qWait(400);
}

// Start and StoppedWithin bracket a recording: the main window hides while one runs and shows
// itself again after the stop, so both the recorder's flag and the window's state are checked.
class CommandsTest : public quillotest::MainWindowFixture {
 protected:
  QStringList Listed(TFrmMain& w) {
    QStringList out;
    for (int i = 0; i < w.LbVideoList->count(); ++i) out << w.LbVideoList->item(i)->text();
    return out;
  }
  // Starts a full-screen recording and checks that it runs (within 3 s: on
  // a loaded machine the recording thread can take a while to start).
  void Start(TFrmMain& w) {
    w.BtnSartRecClick();
    // Polls in 50 ms steps, at most 60 times. Each qWait runs the event loop, and the wait ends as
    // soon as the flag is up.
    for (int t = 0; t < 3000 && !w.Recorder()->Recording.load(); t += 50) QTest::qWait(50);
    QTest::qWait(200);
    // ASSERT_TRUE needs a void function, and a failure here leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(w.Recorder()->Recording.load());
    ASSERT_TRUE(w.isHidden());
  }
  bool StoppedWithin(TFrmMain& w, int ms) {
    for (int t = 0; t < ms; t += 50) {
      // Both conditions must hold in the same check: a cleared flag with the window still hidden
      // does not count as stopped yet.
      if (!w.Recorder()->Recording.load() && w.isVisible()) return true;
      QTest::qWait(50);
    }
    return false;
  }
};

// The next automatic name is one above the highest purely numeric name: with 1, 7 and REC1 in the
// folder the new file is 8.avi. REC1.avi does not count as a number.
TEST_F(CommandsTest, EscStopsAndTheFileIsNamedAndListed) {
  Touch("1.avi");
  Touch("7.avi");
  Touch("REC1.avi");
  TFrmMain w;
  w.show();
  Start(w);
  QTest::qWait(1200);
  Key("Escape");
  ASSERT_TRUE(StoppedWithin(w, 3000));
  // Joins the recording thread before the file is measured, so that the size is read after the
  // thread's last write. The pointer is tested first because it may be null.
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("自动生成录像文件:") + rec + "8.avi");
  EXPECT_TRUE(Listed(w).contains("8.avi"));
  EXPECT_GT(QFileInfo(rec + "8.avi").size(), 1000);
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("当前文件：") + rec + "8.avi");
  EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
}

// The stop key lives in shared state outside the window, so it is changed after construction, once
// the default has been checked. The second half shows that Esc stops a recording too, but not
// together with Shift.
TEST_F(CommandsTest, CtrlAAndEscStopButShiftEscDoesNothingWhateverNumLock) {
  TFrmMain w;  // every start begins with Esc alone
  EXPECT_EQ(quillo::HotkeyKey, "Esc");
  quillo::HotkeyModifier1 = "Ctrl";
  quillo::HotkeyKey = "A";
  w.show();
  Start(w);
  Key("ctrl+a");
  EXPECT_TRUE(StoppedWithin(w, 3000)) << "Ctrl + A";

  Start(w);
  Key("shift+Escape");
  QTest::qWait(600);
  EXPECT_TRUE(w.Recorder()->Recording.load()) << "Shift + Esc must not stop";
  // X reports NumLock as one more modifier bit on a key event, so a grab of plain Escape alone
  // would miss this press.
  Key("Num_Lock");
  Key("Escape");
  EXPECT_TRUE(StoppedWithin(w, 3000)) << "Esc with NumLock on";
  // The lock belongs to the X server and outlasts this process, so the second press puts it back
  // for whatever runs next.
  Key("Num_Lock");
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
  // Each finished recording takes a number, so the second start moves on to 2.avi instead of
  // overwriting the first.
  EXPECT_TRUE(QFileInfo::exists(rec + "1.avi"));
  EXPECT_TRUE(QFileInfo::exists(rec + "2.avi"));
}

// A name of spaces counts as empty. The refusal comes before anything starts: one message, no
// recording, and the window is never left hidden.
TEST_F(CommandsTest, ManualNameOfBlanksIsRefused) {
  TFrmMain w;
  w.show();
  w.BtnAutoSave->click();  // manual naming
  w.EdtREC->setText("   ");
  w.BtnSartRecClick();
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("请输入要屏幕录像名称。")});
  EXPECT_FALSE(w.Recorder()->Recording.load());
  EXPECT_TRUE(w.isVisible());
}

TEST_F(CommandsTest, DeleteThreeSelectedWithoutAQuestion) {
  for (const char* n : {"1.avi", "2.avi", "3.avi", "4.avi"}) Touch(n);
  TFrmMain w;
  w.show();
  // The list is in numeric order, so rows 0 to 2 are 1.avi, 2.avi and 3.avi, and 4.avi is the one
  // that must survive.
  for (int i = 0; i < 3; ++i) w.LbVideoList->item(i)->setSelected(true);
  w.MnDeleteRECClick();
  EXPECT_EQ(Listed(w), QStringList{"4.avi"});
  EXPECT_FALSE(QFile::exists(rec + "1.avi"));
  EXPECT_TRUE(QFile::exists(rec + "4.avi"));
  // A confirmation would have come through the message box and been recorded here, so an empty
  // list proves that none was asked.
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(w.PnlVideoControl->isHidden());
}

// The cases share one folder and build on each other: the third leaves 5.avi and 9.avi, and the
// fourth then renames that 9.avi. Reordering them breaks the lookups.
TEST_F(CommandsTest, RenameCases) {
  Touch("3.avi");
  Touch("5.avi");
  TFrmMain w;
  w.show();
  struct Case {
    const char* from;
    const char* typed;
    QStringList after;
  } cases[] = {
      {"3.avi", "5.avi", {"3.avi", "5.avi"}},  // would replace another recording: refused
      {"3.avi", "3.avi", {"3.avi", "5.avi"}},  // unchanged name
      {"3.avi", "9.avi", {"5.avi", "9.avi"}},
      {"9.avi", "three", {"5.avi"}},           // no extension: no longer listed
  };
  for (const Case& c : cases) {
    const QList<QListWidgetItem*> found = w.LbVideoList->findItems(c.from, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << c.from;
    w.LbVideoList->setCurrentItem(found.first());
    // Queued before the rename command because that call stays in the modal dialog's own event
    // loop until the dialog closes. The timer fires inside that loop, types the name and confirms.
    // Capturing c by reference relies on the command returning within the same iteration.
    QTimer::singleShot(200, [&c] {
      auto* dlg = qobject_cast<quillo::TFrmReName*>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      dlg->EdtName->setText(QString::fromUtf8(c.typed));
      dlg->BtnConfirmClick();
    });
    w.MnUpdateRECNameClick();
    QStringList got = Listed(w);
    // Only the set of names matters here, so the list is sorted to match the order in which the
    // table is written.
    got.sort();
    EXPECT_EQ(got, c.after) << c.from << " -> " << c.typed;
  }
  // The file renamed to "three" is still on disk; it only drops out of the list, which shows names
  // containing the extension.
  EXPECT_TRUE(QFile::exists(rec + "three"));
  EXPECT_TRUE(QFile::exists(rec + "5.avi"));
}

TEST_F(CommandsTest, EnterInTheFolderEditCreatesItTabDoesNot) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.EdtRECPath->setText(dir.filePath("typed"));
  // Leaving the edit must not create a half-typed folder; only the Enter handler below does. Both
  // handlers are called directly, so no keyboard focus is involved.
  w.EdtRECPathExit();
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("typed")));
  w.EdtRECPathKeyDown();
  EXPECT_TRUE(QFileInfo(dir.filePath("typed")).isDir());
  EXPECT_EQ(w.LbVideoList->count(), 0);
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("当前路径:") + dir.filePath("typed") + "/");
}

TEST_F(CommandsTest, AreaRecordingFromTheAreaWindowToTheToolWindowsStop) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.BtnAreaDidoreDIVClick();
  QTest::qWait(500);
  auto* area = w.findChild<quillo::TFrmAreaSelect*>();
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->isVisible());
  EXPECT_TRUE(w.isHidden());
  area->move(300, 200);
  QTest::qWait(300);
  // Taken before the confirmation, which hides the area window, and after the wait that lets the
  // move take effect. The tool window's place and the recorded size are both checked against it.
  const QRect outer = area->frameGeometry();
  area->BtnConfirmClick();
  QTest::qWait(1500);
  ASSERT_TRUE(w.Recorder()->Recording.load());
  EXPECT_TRUE(area->isHidden());
  auto* tool = w.findChild<quillo::TFrmTool*>();
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->isVisible());
  // Beside the area, 10 pixels to its right, top-aligned.
  EXPECT_EQ(tool->frameGeometry().left(), outer.right() + 1 + 10);
  EXPECT_EQ(tool->frameGeometry().top(), outer.top());
  tool->BtnStopRecClick();
  ASSERT_TRUE(StoppedWithin(w, 3000));
  EXPECT_TRUE(tool->isHidden());
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
  // The outer rectangle, title bar included, made a multiple of 4 for 'MSVC'.
  EXPECT_EQ(w.Recorder()->FrameWidth.load(), (outer.width() + 3) / 4 * 4);
  // Integer division after adding 3 rounds up to a multiple of 4: 401 becomes 404 / 4 * 4 = 404,
  // while 400 becomes 403 / 4 * 4 = 400.
  EXPECT_EQ(w.Recorder()->FrameHeight.load(), (outer.height() + 3) / 4 * 4);
  EXPECT_TRUE(Listed(w).contains("1.avi"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
}

// Files that can't be played: garbage under a recording's name, and a
// recording cut off after its headers. The user is told, rather than shown a
// black area under "开始播放".
TEST_F(CommandsTest, PlayingAFileThatCannotBePlayedSaysSo) {
  {
    // The enclosing block closes the file, so its bytes are written out before the player opens
    // it.
    QFile f(rec + "1.avi");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a video at all");
  }
  const QString whole = dir.filePath("whole.avi");
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                         "-t", "1", "-c:v", "mjpeg", whole}),
            0);
  {
    QFile in(whole), out(rec + "2.avi");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(in.read(600));  // the headers and nothing of a frame
  }
  TFrmMain w;
  w.show();
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    // Starts each row with no messages, so the comparison below also proves that exactly one box
    // appeared for this file.
    messages.clear();
    w.LbVideoList->setCurrentRow(row);
    const QString file = rec + w.LbVideoList->currentItem()->text();
    w.BtnReplayRecClick();
    EXPECT_FALSE(w.MediaPlayer1->IsOpen());
    const QString said = QString::fromUtf8("无法播放%1：文件已损坏或不是视频文件。").arg(file);
    EXPECT_EQ(messages, QStringList{said});
    EXPECT_EQ(w.LblHint->text(), said);
  }
}

}  // namespace
