// The desktop notification of a saved recording, against a notification
// service of the test's own on a private session bus: what is sent, when,
// what a click does, and that nothing changes without a service.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "app/shared_state.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera/screen_camera.h"
#include "fake_notifications.h"
#include "platform/notify/desktop_notifier.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"
#include "tests/support/main_window_fixture.h"

namespace {

using quillo::TFrmMain;

template <typename F>
bool WaitFor(F done, int ms) {
  for (int t = 0; t < ms; t += 50) {
    if (done()) return true;
    QTest::qWait(50);
  }
  return done();
}

// The notifier alone: the message it sends and the fate of its click action.
class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.Start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"))); }
  void TearDown() override { service.Stop(); }
  FakeNotifications service;
};

TEST_F(NotifierTest, SendsTheTextEscapedAndRunsTheClickOnceForItsOwnIdOnly) {
  plat::DesktopNotifier notifier("Quillo", "quillo-icon", "quillo.entry");
  int clicks = 0;
  notifier.Notify("摘要", "/rec/a<b>&c.avi", [&] { ++clicks; });
  ASSERT_TRUE(WaitFor([&] { return notifier.Shown() == 1; }, 3000));
  ASSERT_EQ(service.sent.size(), 1);
  const FakeNotifications::Sent& s = service.sent[0];
  EXPECT_EQ(s.app, "Quillo");
  EXPECT_EQ(s.icon, "quillo-icon");
  EXPECT_EQ(s.summary, "摘要");
  EXPECT_EQ(s.body, "/rec/a&lt;b&gt;&amp;c.avi");
  EXPECT_TRUE(s.actions.contains("default"));
  EXPECT_EQ(s.hints.value("desktop-entry").toString(), "quillo.entry");

  service.Click(s.id + 7);           // someone else's notification
  service.Click(s.id, "other-key");  // not the click on the notification
  QTest::qWait(300);
  EXPECT_EQ(clicks, 0);
  service.Click(s.id);
  ASSERT_TRUE(WaitFor([&] { return clicks == 1; }, 3000));
  service.Click(s.id);
  QTest::qWait(300);
  EXPECT_EQ(clicks, 1);
}

TEST_F(NotifierTest, AClosedNotificationForgetsItsClick) {
  plat::DesktopNotifier notifier("Quillo", "", "");
  int clicks = 0;
  notifier.Notify("s", "b", [&] { ++clicks; });
  ASSERT_TRUE(WaitFor([&] { return notifier.Shown() == 1; }, 3000));
  service.Close(service.sent[0].id);
  QTest::qWait(300);
  service.Click(service.sent[0].id);
  QTest::qWait(300);
  EXPECT_EQ(clicks, 0);
}

// The main window with a real silent recording.
class SavedNotificationTest : public quillotest::MainWindowFixture {
 protected:
  void Record(TFrmMain& w) {
    w.show();
    w.BtnSartRecClick();
    QTest::qWait(700);
    ASSERT_TRUE(w.Recorder()->Recording.load());
    ASSERT_TRUE(w.isHidden());
    QTest::qWait(800);
  }
  static bool FileDone(TFrmMain& w) { return !w.Recorder()->RecordThread; }

  FakeNotifications service;
};

TEST_F(SavedNotificationTest, SavedWhileHiddenNamesTheFileAndTheClickShowsItSelected) {
  ASSERT_TRUE(service.Start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
  TFrmMain w;
  Record(w);
  // Stopped while the window stays hidden (as the stop command does when
  // the window is not brought back).
  w.ButtonStopRECClick();
  w.UnregisterStopHotkey();
  ASSERT_TRUE(WaitFor([&] { return service.sent.size() == 1; }, 5000));
  EXPECT_TRUE(FileDone(w)) << "told before the file was finished";
  const FakeNotifications::Sent s = service.sent[0];
  EXPECT_EQ(s.app, QString::fromUtf8("Quillo屏幕录像助手"));
  EXPECT_EQ(s.summary, QString::fromUtf8("录像已保存"));
  EXPECT_EQ(s.body, rec + "1.avi");
  EXPECT_GT(QFileInfo(rec + "1.avi").size(), 1000);

  w.LbVideoList->setCurrentItem(nullptr);
  service.Click(s.id);
  ASSERT_TRUE(WaitFor([&] { return w.isVisible(); }, 3000)) << "the click must show the window";
  ASSERT_NE(w.LbVideoList->currentItem(), nullptr);
  EXPECT_EQ(w.LbVideoList->currentItem()->text(), "1.avi");
  EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
  service.Stop();
}

TEST_F(SavedNotificationTest, NoNotificationWhenTheWindowComesBack) {
  ASSERT_TRUE(service.Start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
  TFrmMain w;
  Record(w);
  w.StopRecordingAndRestore();  // what the stop hotkey runs
  ASSERT_TRUE(WaitFor([&] { return FileDone(w); }, 5000));
  QTest::qWait(500);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(service.sent.isEmpty());
  service.Stop();
}

TEST_F(SavedNotificationTest, WithoutAServiceTheStopIsAsBefore) {
  TFrmMain w;
  Record(w);
  w.ButtonStopRECClick();
  w.UnregisterStopHotkey();
  ASSERT_TRUE(WaitFor([&] { return FileDone(w); }, 5000));
  QTest::qWait(500);
  // The status line names the file once it is written.
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("自动生成录像文件:") + rec + "1.avi");
  EXPECT_GT(QFileInfo(rec + "1.avi").size(), 1000);
  EXPECT_TRUE(w.isHidden());  // nothing brings it back but the user
  EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
}

// With sound: the window minimised for the recording is still so when the
// save ends (here the camera's stop does not bring it back, as when the
// user minimises it again during a long save).
TEST_F(SavedNotificationTest, SavedWithSoundWhileMinimisedNamesTheFile) {
  ASSERT_TRUE(service.Start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
  QFile ini(dir.filePath("defualt.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[default]\nPicPath=" + rec.toUtf8() + "\nsound=1\n");
  ini.close();
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.CbSound->Tag, 1);
  w.BtnSartRecClick();
  auto* host = w.findChild<quillo::TFrmMainWithSound*>();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(WaitFor([&] { return host->ScrCamera()->CapturedFrames.load() > 5; }, 15000));
  const auto stopped = host->OnRecordingStopped;
  host->OnRecordingStopped = nullptr;
  ASSERT_TRUE(w.isMinimized());
  host->ScrCamera()->StopRecording();
  ASSERT_TRUE(WaitFor([&] { return service.sent.size() == 1; }, 20000))
      << messages.join(";").toStdString() << " status " << w.LblHint->text().toStdString();
  host->OnRecordingStopped = stopped;
  EXPECT_EQ(service.sent[0].body, rec + "1.avi");
  EXPECT_GT(QFileInfo(rec + "1.avi").size(), 1000);
  ASSERT_TRUE(WaitFor([&] { return !host->ScrCamera()->RecordingThreadRuns() && !host->Busy(); }, 10000));
  w.showMinimized();
  QTest::qWait(500);  // the window manager has minimised it
  w.LbVideoList->setCurrentItem(nullptr);
  service.Click(service.sent[0].id);
  ASSERT_TRUE(WaitFor([&] { return w.isVisible() && !w.isMinimized(); }, 3000));
  ASSERT_NE(w.LbVideoList->currentItem(), nullptr);
  EXPECT_EQ(w.LbVideoList->currentItem()->text(), "1.avi");
  quillo::SoundRecording = false;
  service.Stop();
}

}  // namespace

// The private session bus must exist before anything in Qt looks for one.
int main(int argc, char** argv) {
  const QString address = StartPrivateSessionBus();
  if (address.isEmpty()) {
    std::fprintf(stderr, "no dbus-daemon for the private session bus\n");
    return 1;
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
  int rc = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    rc = RUN_ALL_TESTS();
  }
  StopPrivateSessionBus();
  return rc;
}
