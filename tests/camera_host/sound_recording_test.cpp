// Recording the full screen with sound from the main window, as a user does:
// the toggle on, the full-screen button, speech played into the null sink,
// the stop key pressed with xdotool, and the saved file probed with ffprobe
// and decoded with ffmpeg. Also what the user meets when something is wrong:
// a folder that can't be made, a second press, closing during the save, no
// sound server.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

#include "../audio/no_server.h"
#include "app/frm_main.h"
#include "app/shared_state.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_option.h"
#include "camera_host/frm_save_progress.h"
#include "camera/screen_camera.h"
#include "platform/qt/message_box.h"
#include "tests/camera/camera_support.h"
#include "tests/support/main_window_fixture.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Puts a handler back when the test body ends: the main window outlives the
// locals a test's handler captures, and its close may still report (the
// deletion of the temporary files).
// `owner` is the slot's object: when the window's close has deleted it, there
// is nothing to put back.
template <typename F>
struct RestoreOnExit {
  QPointer<QObject> owner;
  F& slot;
  F saved;
  ~RestoreOnExit() {
    if (owner) slot = saved;
  }
};

using quillo::TFrmMain;
using quillo::TFrmMainWithSound;

// Counts the times a window is shown.
class ShowCounter : public QObject {
 public:
  int shows = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show) ++shows;
    return QObject::eventFilter(o, e);
  }
};

class SoundRecordingTest : public quillotest::MainWindowFixture {
 protected:
  void SetUp() override {
    quillotest::MainWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    WriteSettings("sound=1\n");
  }
  void TearDown() override {
    quillotest::MainWindowFixture::TearDown();
    quillo::SoundRecording = false;
  }
  // Rewrites the [default] section with `body` alone (its own PicPath).
  void WriteDefaults(const QString& body) {
    QFile ini(dir.filePath("defualt.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[default]\n" + body.toUtf8());
  }
  static TFrmMainWithSound* Host(TFrmMain& w) { return w.findChild<TFrmMainWithSound*>(); }
  static QStringList Listed(TFrmMain& w) {
    QStringList out;
    for (int i = 0; i < w.LbVideoList->count(); ++i) out << w.LbVideoList->item(i)->text();
    return out;
  }
  // Presses the full-screen button and waits until the camera writes frames.
  bool StartFromTheButton(TFrmMain& w) {
    QTest::mouseClick(w.BtnSartRec, Qt::LeftButton);
    TFrmMainWithSound* host = Host(w);
    if (!host) return false;
    return QTest::qWaitFor([&] { return host->ScrCamera()->CapturedFrames.load() > 0; }, 15000);
  }
  static void Key(const char* key) { QProcess::execute("xdotool", {"key", key}); }
  // The main window is back: shown, not minimised, the camera's thread done.
  static bool BackWithin(TFrmMain& w, int ms) {
    return QTest::qWaitFor(
        [&] {
          TFrmMainWithSound* host = Host(w);
          return w.isVisible() && !w.isMinimized() &&
                 (!host || !host->ScrCamera()->RecordingThreadRuns());
        },
        ms);
  }
};

TEST_F(SoundRecordingTest, SpeechIsRecordedIntoTheNextNumberAndTheMainWindowComesBack) {
  Touch("1.avi");
  Touch("7.avi");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.CbSound->Tag, 1);
  QElapsedTimer clock;
  ASSERT_TRUE(StartFromTheButton(w));
  clock.start();
  TFrmMainWithSound* host = Host(w);
  EXPECT_TRUE(w.isMinimized());
  EXPECT_TRUE(quillo::SoundRecording.load());
  EXPECT_FALSE(host->isVisible());
  ShowCounter progressShown;
  host->SaveProgress()->installEventFilter(&progressShown);
  QStringList statuses;
  auto report = host->OnSaveReport;
  RestoreOnExit<decltype(report)> restore{host, host->OnSaveReport, report};
  host->OnSaveReport = [&](int p, const QString& s) {
    statuses << s;
    report(p, s);
  };

  QTest::qWait(800);  // silence first
  const qint64 speechStart = clock.elapsed();
  QProcess speech;
  speech.start("sh", {"-c", "espeak-ng --stdout 'one two three four five six' | paplay -d rec_sink"});
  ASSERT_TRUE(speech.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return speech.state() == QProcess::NotRunning; }, 20000));
  QTest::qWait(600);
  Key("Escape");
  const double recordedSeconds = clock.elapsed() / 1000.0;
  ASSERT_TRUE(BackWithin(w, 30000));

  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
  const QString file = rec + "8.avi";
  ASSERT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(camtest::StreamKinds(file), (QStringList{"video", "audio"}));
  EXPECT_EQ(camtest::VideoField(file, "width").toInt(), 1920);
  EXPECT_EQ(camtest::VideoField(file, "height").toInt(), 1080);
  // Both streams as long as the recording.
  const double video = camtest::VideoField(file, "duration").toDouble();
  const std::vector<int16_t> sound = camtest::DecodeSound(file, 8000);
  const double audio = sound.size() / 8000.0;
  EXPECT_NEAR(video, recordedSeconds, 0.6);
  EXPECT_NEAR(audio, recordedSeconds, 0.6);
  // The speech is in the sound track, after the silence it followed.
  const size_t spoken = static_cast<size_t>(speechStart / 1000.0 * 8000);
  EXPECT_LT(camtest::Rms(sound, 0, spoken / 2), 50.0);
  EXPECT_GT(camtest::Rms(sound, spoken, spoken + 8000), 500.0);
  EXPECT_EQ(camtest::DecodeFrame(file, 5, 1920, 1080).isNull(), false);

  // The save was shown where the user is, and the main window names the file.
  EXPECT_GE(progressShown.shows, 1);
  EXPECT_TRUE(statuses.contains("Saving Video...")) << statuses.join(",").toStdString();
  EXPECT_TRUE(Listed(w).contains("8.avi"));
  EXPECT_EQ(w.LbVideoList->currentItem()->text(), "8.avi");
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("自动生成录像文件:") + file);
  EXPECT_EQ(QFileInfo(rec + "7.avi").size(), 0);
  // The first recording with sound took the dialog's defaults.
  EXPECT_EQ(host->ScrCamera()->SelectedCompressor.load(), 0);
  EXPECT_TRUE(host->ScrCamera()->UseAudioRecord.load());
}

TEST_F(SoundRecordingTest, AFolderThatCannotBeMadeStartsNothingAndTheWindowStays) {
  WriteDefaults("PicPath=/proc/quillo-cannot/\nsound=1\n");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  messages.clear();
  w.BtnSartRecClick();
  ASSERT_GE(messages.size(), 1);
  EXPECT_EQ(messages.last(), QString::fromUtf8("请输入合法文件路径"));
  EXPECT_FALSE(Host(w)->ScrCamera()->Recording.load());
  EXPECT_TRUE(BackWithin(w, 3000));
}

TEST_F(SoundRecordingTest, ManualNameIsTrimmedAndASecondPressStartsNothing) {
  WriteSettings("sound=1\nautoSaveToPath=0\n");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.EdtREC->setText("  talk");
  ASSERT_TRUE(StartFromTheButton(w));
  TFrmMainWithSound* host = Host(w);
  EXPECT_EQ(host->EdtRECPath->text(), rec + "talk.avi");
  // The user brings the main window back and presses the button again.
  w.showNormal();
  QTest::qWait(300);
  w.EdtREC->setText("other");
  QTest::mouseClick(w.BtnSartRec, Qt::LeftButton);
  EXPECT_FALSE(w.isMinimized());
  EXPECT_EQ(host->EdtRECPath->text(), rec + "talk.avi");
  QTest::qWait(500);
  Key("Escape");
  ASSERT_TRUE(BackWithin(w, 30000));
  EXPECT_EQ(camtest::StreamKinds(rec + "talk.avi"), (QStringList{"video", "audio"}));
  EXPECT_FALSE(QFileInfo::exists(rec + "other.avi"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(SoundRecordingTest, TheStopButtonStopsARecordingWithSoundToo) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(StartFromTheButton(w));
  QTest::qWait(1000);
  w.showNormal();
  QTest::qWait(300);
  QTest::mouseClick(w.BtnStopRec, Qt::LeftButton);
  ASSERT_TRUE(BackWithin(w, 30000));
  EXPECT_EQ(camtest::StreamKinds(rec + "1.avi"), (QStringList{"video", "audio"}));
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("自动生成录像文件:") + rec + "1.avi");
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(SoundRecordingTest, CancelInTheProgressWindowStopsTheSaveAndLeavesNoFile) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(StartFromTheButton(w));
  TFrmMainWithSound* host = Host(w);
  QStringList reports;
  auto report = host->OnSaveReport;
  RestoreOnExit<decltype(report)> restore{host, host->OnSaveReport, report};
  host->OnSaveReport = [&](int p, const QString& s) {
    report(p, s);
    reports << QStringLiteral("%1 %2").arg(s).arg(p);
    // The user presses Cancel as soon as the save shows up.
    if (s == "Saving Video..." && host->SaveProgress()->BtnCancel->isEnabled())
      QTest::mouseClick(host->SaveProgress()->BtnCancel, Qt::LeftButton);
  };
  QTest::qWait(1500);
  Key("Escape");
  ASSERT_TRUE(BackWithin(w, 30000));
  EXPECT_EQ(messages, QStringList{"Error: user abort!"}) << reports.join(",").toStdString();
  EXPECT_FALSE(QFileInfo::exists(rec + "1.avi"));
  // The deletion of the temporary files may show briefly; then the window goes.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !host->SaveProgress()->isVisible(); }, 3000));
  EXPECT_TRUE(host->AllowClose);
}

TEST_F(SoundRecordingTest, ClosingDuringTheSaveFinishesTheFileFirst) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(StartFromTheButton(w));
  TFrmMainWithSound* host = Host(w);
  bool closedInside = true;
  auto report = host->OnSaveReport;
  RestoreOnExit<decltype(report)> restore{host, host->OnSaveReport, report};
  host->OnSaveReport = [&](int p, const QString& s) {
    report(p, s);
    // The user closes the program while the save reports its progress.
    if (s == "Saving Video..." && closedInside) closedInside = w.close();
  };
  QTest::qWait(1500);
  Key("Escape");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 30000));
  EXPECT_FALSE(closedInside);  // the close waited for the save
  EXPECT_EQ(camtest::StreamKinds(rec + "1.avi"), (QStringList{"video", "audio"}));
  EXPECT_GT(camtest::DurationSeconds(rec + "1.avi"), 1.0);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

// The main window is destroyed while the save reports its progress (the
// program's end without the close that waits): the recording thread's last
// reports still reach the host while its camera shuts down, and the
// recording is left saved or kept for the start-up recovery.
TEST_F(SoundRecordingTest, DestroyingTheWindowDuringTheSaveEndsCleanly) {
  auto w = std::make_unique<TFrmMain>();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_TRUE(StartFromTheButton(*w));
  TFrmMainWithSound* host = Host(*w);
  bool saving = false;
  auto report = host->OnSaveReport;
  host->OnSaveReport = [&saving, report](int p, const QString& s) {
    report(p, s);
    if (s == "Saving Video...") saving = true;
  };
  QTest::qWait(1500);
  Key("Escape");
  ASSERT_TRUE(QTest::qWaitFor([&] { return saving; }, 30000));
  w.reset();
  bool noted = false;
  for (QDirIterator it(rec, {"quillo-recording*.note"}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
       it.hasNext();) {
    it.next();
    noted = true;
  }
  const bool saved = QFileInfo::exists(rec + "1.avi") &&
                     camtest::StreamKinds(rec + "1.avi").contains(QStringLiteral("video"));
  EXPECT_TRUE(saved || noted) << "the recording was neither saved nor kept for its recovery";
}

// The disk fills during the save: the save fails with the merge's message,
// the recording is kept, and afterwards the progress window is gone and the
// program can be closed (a failed save sends no progress report of its own).
TEST_F(SoundRecordingTest, AFailedSaveKeepsTheFilesAndLeavesAProgramThatCloses) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct Lift {
    rlimit r;
    ~Lift() { setrlimit(RLIMIT_FSIZE, &r); }
  } lift{saved};
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(StartFromTheButton(w));
  TFrmMainWithSound* host = Host(w);
  // The disk is full from the stop on: the temporary files are finished,
  // the save that follows can't write its file.
  quillo::TScreenCamera* camera = host->ScrCamera();
  // (The camera goes with the main window, so the handler stays its own.)
  auto stop = camera->OnStop;
  camera->OnStop = [saved, stop](quillo::TScreenCamera* c) {
    stop(c);
    rlimit r = saved;
    r.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &r);
  };
  QTest::qWait(1500);
  Key("Escape");
  ASSERT_TRUE(BackWithin(w, 30000));
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_GE(messages.size(), 2) << messages.join("; ").toStdString();
  EXPECT_EQ(messages[0], "Error: writing files!");
  const QString keptMessage = messages.filter(QStringLiteral("文件已保留在 ")).value(0);
  ASSERT_FALSE(keptMessage.isEmpty()) << messages.join("; ").toStdString();
  const QString keptVideo = keptMessage.section(' ', -3, -3);
  EXPECT_EQ(camtest::StreamKinds(keptVideo), QStringList{"video"}) << keptVideo.toStdString();
  EXPECT_FALSE(QFileInfo::exists(rec + "1.avi"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !host->SaveProgress()->isVisible(); }, 3000));
  EXPECT_TRUE(host->AllowClose);
  EXPECT_FALSE(host->Busy());
  // The user closes the program: it ends, and what was kept stays.
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 10000));
  EXPECT_TRUE(QFileInfo::exists(keptVideo));
  QFile::remove(keptVideo);
  QFile::remove(keptMessage.section(' ', -1));
}

// A failure that escapes the camera's attempt in the middle of a recording
// (a handler of the camera that throws): the program comes out of its
// recording state, says what failed, keeps what was recorded, and the next
// recording works.
TEST_F(SoundRecordingTest, AnExceptionDuringTheRecordingBringsTheProgramBack) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(StartFromTheButton(w));
  TFrmMainWithSound* host = Host(w);
  quillo::TScreenCamera* camera = host->ScrCamera();
  const quillo::TSCEvent update = camera->OnUpdate;
  RestoreOnExit<quillo::TSCEvent> restore{camera, camera->OnUpdate, update};
  camera->OnUpdate = [update](quillo::TScreenCamera* c) {
    update(c);
    if (c->CapturedFrames > 15) throw std::runtime_error("处理程序出错");
  };
  ASSERT_TRUE(BackWithin(w, 30000));
  EXPECT_TRUE(messages.contains(QStringLiteral("处理程序出错"))) << messages.join("; ").toStdString();
  const QString keptMessage = messages.filter(QStringLiteral("文件已保留在 ")).value(0);
  ASSERT_FALSE(keptMessage.isEmpty()) << messages.join("; ").toStdString();
  const QString keptVideo = keptMessage.section(' ', -3, -3);
  EXPECT_EQ(camtest::StreamKinds(keptVideo), QStringList{"video"}) << keptVideo.toStdString();
  EXPECT_FALSE(QFileInfo::exists(rec + "1.avi"));
  EXPECT_FALSE(camera->Recording.load());
  EXPECT_FALSE(host->Busy());
  EXPECT_TRUE(host->RecBut->isEnabled()) << "the host still shows a recording";
  QFile::remove(keptVideo);
  QFile::remove(keptMessage.section(' ', -1));
  // The next recording starts, stops and is saved.
  camera->OnUpdate = update;
  messages.clear();
  ASSERT_TRUE(StartFromTheButton(w));
  QTest::qWait(1200);
  Key("Escape");
  ASSERT_TRUE(BackWithin(w, 30000));
  EXPECT_EQ(camtest::StreamKinds(rec + "1.avi"), (QStringList{"video", "audio"}))
      << messages.join("; ").toStdString();
}

TEST_F(SoundRecordingTest, ClosingWhileRecordingSavesTheRecording) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(StartFromTheButton(w));
  QTest::qWait(1200);
  EXPECT_FALSE(w.close());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 30000));
  EXPECT_EQ(camtest::StreamKinds(rec + "1.avi"), (QStringList{"video", "audio"}));
  EXPECT_GT(camtest::DurationSeconds(rec + "1.avi"), 0.8);
}

TEST_F(SoundRecordingTest, WithoutASoundServerTheRecordingEndsWithAMessageAndTheWindowComesBack) {
  NoServer none;
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::mouseClick(w.BtnSartRec, Qt::LeftButton);
  ASSERT_TRUE(BackWithin(w, 20000));
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_FALSE(Host(w)->ScrCamera()->Recording.load());
  EXPECT_FALSE(QFileInfo::exists(rec + "1.avi"));
  // The program goes on: the dialog opens with no input to offer.
  TFrmMainWithSound* host = Host(w);
  EXPECT_EQ(host->FrmOption()->AudioInput->count(), 0);
}

// The settings command with the toggle on opens the camera's dialog (making
// the host first), which already shows the first recording's settings;
// closed without confirming, the first recording with sound still has its
// sound, with the first listed compressor, and asks nothing. With the toggle
// off the silent recorder's dialog opens.
TEST_F(SoundRecordingTest, SettingsClosedBeforeTheFirstRecordingKeepTheSound) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(Host(w), nullptr);
  QString opened;
  int compressors = -1, formats = -1, shown = -2;
  bool soundTicked = false;
  QTimer::singleShot(500, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* dlg = qobject_cast<quillo::TfrmOption*>(modal)) {
      compressors = dlg->VideoCompressor->count();
      formats = dlg->AudioFormat->count();
      shown = dlg->VideoCompressor->currentIndex();
      soundTicked = dlg->AudioRecord->isChecked() && dlg->AudioFormat->isEnabled();
      QTest::mouseClick(dlg->BtnClose, Qt::LeftButton);
    }
    if (modal) opened = modal->objectName();
    if (modal && modal->isVisible()) modal->close();
  });
  w.MnRectSet->trigger();
  EXPECT_EQ(opened, "frmOption");
  EXPECT_GT(compressors, 1);
  EXPECT_EQ(formats, 20);
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(soundTicked);
  ASSERT_NE(Host(w), nullptr);

  QStringList questions;
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    questions << r.text;
    return plat::IDYES;
  });
  ASSERT_TRUE(StartFromTheButton(w));
  QTest::qWait(800);
  Key("Escape");
  ASSERT_TRUE(BackWithin(w, 30000));
  EXPECT_TRUE(questions.isEmpty()) << questions.join("; ").toStdString();
  EXPECT_EQ(camtest::StreamKinds(rec + "1.avi"), (QStringList{"video", "audio"}));
  EXPECT_EQ(camtest::VideoField(rec + "1.avi", "codec_name"), "h264");

  w.CbSoundClick();
  ASSERT_EQ(w.CbSound->Tag, 0);
  opened.clear();
  QTimer::singleShot(500, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened = modal->objectName();
      modal->close();
    }
  });
  w.MnRectSet->trigger();
  EXPECT_EQ(opened, "OptionDlg");
}

}  // namespace
