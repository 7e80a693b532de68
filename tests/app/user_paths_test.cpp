// What a user meets on the main window's everyday paths when something goes
// wrong: quick double presses, folders that can't be written or made, a disk
// that fills, a bare folder name with sound, the area window and its tool
// window, and the recording settings kept from one run to the next. Real
// windows, real recordings, real files.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "app/frm_area_select.h"
#include "app/frm_main.h"
#include "app/frm_tool.h"
#include "app/shared_state.h"
#include "camera_host/frm_main_with_sound.h"
#include "camera_host/frm_option.h"
#include "camera/screen_camera.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/mpv/media_player.h"
#include "platform/qt/ini_file.h"
#include "platform/qt/message_box.h"
#include "platform/qt/system_paths.h"
#include "recorder/option_dlg.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"
#include "recovery/startup_recovery.h"
#include "tests/support/main_window_fixture.h"

namespace {

using quillo::TFrmMain;

void Key(const char* keys) {
  QProcess::execute("xdotool", {"key", keys});
  QTest::qWait(400);
}

QString Probe(const QString& file, const QString& entries) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_packets", "-show_entries", entries, "-of",
                      "default=noprint_wrappers=1:nokey=1", file});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Runs `fn` on the next modal dialog of type T once it is up.
template <typename T>
void OnModal(std::function<void(T*)> fn) {
  auto* timer = new QTimer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible()) {
      timer->stop();
      timer->deleteLater();
      fn(d);
    }
  });
  timer->start();
}

class UserPathsTest : public quillotest::MainWindowFixture {
 protected:
  // Writes the whole settings file, for tests that set their own folder.
  void WriteIni(const QByteArray& text) {
    QFile ini(dir.filePath("defualt.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
  }
  static bool Within(int ms, const std::function<bool()>& done) {
    for (int t = 0; t < ms; t += 50) {
      if (done()) return true;
      QTest::qWait(50);
    }
    return done();
  }
  static void WaitForRecorder(TFrmMain& w) {
    if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
    QTest::qWait(200);  // the thread's "done" notice
  }
  QStringList Avis() { return QDir(rec).entryList({"*.avi"}, QDir::Files, QDir::Name); }
};

// Two presses 150 ms apart, as xdotool clicks them: one recording, and what
// the status line and title name is that file.
TEST_F(UserPathsTest, TwoQuickPressesMakeOneRecordingAndNameIt) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(300);
  const QPoint at = w.BtnSartRec->mapToGlobal(w.BtnSartRec->rect().center());
  QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                                "--repeat", "2", "--delay", "150", "1"});
  ASSERT_TRUE(Within(4000, [&] { return w.Recorder()->Recording.load() && w.isHidden(); }));
  QTest::qWait(1500);  // a second start, if any, would be under way by now
  Key("Escape");
  ASSERT_TRUE(Within(3000, [&] { return w.isVisible(); }));
  WaitForRecorder(w);
  EXPECT_EQ(Avis(), QStringList{"1.avi"});
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("自动生成录像文件:") + rec + "1.avi");
  EXPECT_EQ(w.windowTitle(), QString::fromUtf8("当前文件：") + rec + "1.avi");
  QTest::qWait(1500);  // nothing else starts afterwards
  EXPECT_FALSE(w.Recorder()->Recording.load());
  EXPECT_EQ(Avis(), QStringList{"1.avi"});
}

// A folder where no file can be made: the box, then the window is back by
// itself, and the status line names no file as made.
TEST_F(UserPathsTest, AnUnwritableFolderBringsTheWindowBackAndNamesNoFile) {
  WriteIni("[default]\nPicPath=/proc/\n");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.BtnSartRecClick();
  ASSERT_TRUE(Within(5000, [&] { return w.isVisible() && !w.Recorder()->Recording.load(); }))
      << "the window comes back without the stop key";
  EXPECT_TRUE(messages.contains(QString::fromUtf8("创建视频文件时出错"))) << messages.join(";").toStdString();
  EXPECT_FALSE(QFileInfo::exists("/proc/1.avi"));
  EXPECT_FALSE(w.LblHint->text().startsWith(QString::fromUtf8("自动生成录像文件"))) << w.LblHint->text().toStdString();
  EXPECT_FALSE(w.windowTitle().contains("/proc/1.avi")) << w.windowTitle().toStdString();
  // The stop key was given back: Esc reaches nobody's recording now, and a
  // new start still works once the folder is a good one.
  w.EdtRECPath->setText(rec);
  w.EdtRECPathKeyDown();
  messages.clear();
  w.BtnSartRecClick();
  ASSERT_TRUE(Within(3000, [&] { return w.Recorder()->Recording.load(); }));
  Key("Escape");
  ASSERT_TRUE(Within(3000, [&] { return w.isVisible(); }));
  WaitForRecorder(w);
  EXPECT_TRUE(QFileInfo(rec + "1.avi").size() > 0);
}

// The disk fills while frames are written (a file size limit stands in for
// it): the window comes back, the user is told where the frames are, and the
// file, repaired as the next start does, plays them.
TEST_F(UserPathsTest, ADiskThatFillsKeepsTheFramesAndSaysWhere) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  quillo::TScreenCamNS* r = w.Recorder();
  r->EnumerateCompressors();
  for (int i = 0; i < r->CompressorCount; ++i)
    if (r->Compressors[static_cast<size_t>(i)].fccHandler == plat::mmioFOURCC('D', 'I', 'B', ' ')) r->CompressorIndex = i;
  ASSERT_GE(r->CompressorIndex, 0);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  // Room for about three full-screen frames of 32 bits.
  const rlim_t frame = static_cast<rlim_t>(w.Recorder()->DisplayWidth) * w.Recorder()->DisplayHeight * 4;
  rlimit l = old;
  l.rlim_cur = frame * 3 + frame / 2;
  setrlimit(RLIMIT_FSIZE, &l);
  w.BtnSartRecClick();
  const bool back = Within(15000, [&] { return w.isVisible() && !w.Recorder()->Recording.load(); });
  WaitForRecorder(w);
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_TRUE(back) << "the window comes back by itself";
  ASSERT_TRUE(QFileInfo::exists(rec + "1.avi"));
  const QString kept = messages.filter(rec + "1.avi").join(";");
  EXPECT_FALSE(kept.isEmpty()) << "the user is told where the frames are: " << messages.join(";").toStdString();
  EXPECT_FALSE(w.LblHint->text().startsWith(QString::fromUtf8("自动生成录像文件")) &&
               w.Recorder()->LastOutcome != quillo::TRecordOutcome::Cut)
      << w.LblHint->text().toStdString();
  EXPECT_GT(w.Recorder()->WrittenFrames.load(), 0);
  quillo::RepairRecordingsInFolder(rec);
  EXPECT_GE(Probe(rec + "1.avi", "stream=nb_read_packets").toInt(), 1) << "the frames play";
}

// A folder that can't be made: the list no longer shows the old folder's
// files, and the message says why.
TEST_F(UserPathsTest, AFolderThatCannotBeMadeEmptiesTheListAndSaysWhy) {
  QFile(rec + "1.avi").open(QIODevice::WriteOnly);
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.LbVideoList->count(), 1);
  w.EdtRECPath->setText("/proc/quillo-test");
  w.EdtRECPathExit();
  EXPECT_EQ(w.LbVideoList->count(), 0) << "leaving the edit";
  w.EdtRECPathKeyDown();
  EXPECT_EQ(w.LbVideoList->count(), 0) << "Enter";
  EXPECT_TRUE(w.LblHint->text().startsWith(QString::fromUtf8("无法创建文件夹/proc/quillo-test/："))) << w.LblHint->text().toStdString();
  w.BtnSartRecClick();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("无法创建文件夹/proc/quillo-test/："))) << messages[0].toStdString();
  EXPECT_GT(messages[0].section("\n", 0, 0).size(), QString::fromUtf8("无法创建文件夹/proc/quillo-test/：").size())
      << "the reason is given";
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.Recorder()->Recording.load());
}

// The area window: typed positions keep the area on the desktop, and a stop
// by Esc takes the tool window away as the tool window's own stop does.
TEST_F(UserPathsTest, TheAreaStaysOnTheDesktopAndEscTakesTheToolWindow) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.BtnAreaDidoreDIVClick();
  QTest::qWait(500);
  auto* area = w.findChild<quillo::TFrmAreaSelect*>();
  ASSERT_NE(area, nullptr);
  const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
  area->EdtLeft->setText("5000");
  area->EdtLeftKeyDown();
  area->EdtTop->setText("-300");
  area->EdtTopKeyDown();
  QTest::qWait(500);
  EXPECT_TRUE(desk.contains(area->frameGeometry())) << area->frameGeometry().x() << "," << area->frameGeometry().y();
  EXPECT_EQ(area->frameGeometry().right(), desk.right());
  EXPECT_EQ(area->frameGeometry().top(), desk.top());
  area->EdtLeft->setText("300");
  area->EdtLeftKeyDown();
  area->EdtTop->setText("200");
  area->EdtTopKeyDown();
  QTest::qWait(300);
  area->BtnConfirmClick();
  ASSERT_TRUE(Within(4000, [&] { return w.Recorder()->Recording.load(); }));
  auto* tool = w.findChild<quillo::TFrmTool*>();
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(Within(2000, [&] { return tool->isVisible(); }));
  Key("Escape");
  ASSERT_TRUE(Within(3000, [&] { return w.isVisible(); }));
  EXPECT_TRUE(tool->isHidden()) << "the tool window goes with the stop key's stop";
  WaitForRecorder(w);
  EXPECT_TRUE(QFileInfo(rec + "1.avi").size() > 0);
}

// With sound on, an area recording has a sound track and the area's size.
TEST_F(UserPathsTest, AnAreaRecordingWithSoundHasSound) {
  WriteSettings("sound=1\n");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(w.CbSound->Tag, 1);
  w.BtnAreaDidoreDIVClick();
  QTest::qWait(500);
  auto* area = w.findChild<quillo::TFrmAreaSelect*>();
  ASSERT_NE(area, nullptr);
  area->move(200, 150);
  QTest::qWait(400);
  const QRect outer = area->frameGeometry();
  area->BtnConfirmClick();
  ASSERT_TRUE(Within(8000, [&] { return w.SoundHost()->ScrCamera()->Recording.load(); }));
  QTest::qWait(1500);
  Key("Escape");
  ASSERT_TRUE(Within(30000, [&] { return QFileInfo::exists(rec + "1.avi") && !w.SoundHost()->Busy() &&
                                         !w.SoundHost()->ScrCamera()->RecordingThreadRuns(); }));
  QTest::qWait(500);
  auto* tool = w.findChild<quillo::TFrmTool*>();
  if (tool) {
    EXPECT_TRUE(tool->isHidden());
  }
  EXPECT_EQ(Probe(rec + "1.avi", "stream=codec_type").split('\n').filter("audio").size(), 1)
      << "a sound track";
  const QStringList size = Probe(rec + "1.avi", "stream=width,height").split('\n');
  ASSERT_GE(size.size(), 2);
  EXPECT_NEAR(size[0].toInt(), outer.width(), 8);
  EXPECT_NEAR(size[1].toInt(), outer.height(), 8);
}

// Sound on, manual naming, a bare folder name typed and the start pressed
// without leaving the edit: the file goes into that folder of the program's folder.
TEST_F(UserPathsTest, ABareFolderNameOnTheSoundPathIsTheProgramsSubfolder) {
  const QString bare = QStringLiteral("relrec-%1").arg(QCoreApplication::applicationPid());
  const QString folder = plat::ProgramFolder() + bare + "/";
  struct Remove {
    QString path;
    ~Remove() { QDir(path).removeRecursively(); }
  } remove{folder};
  WriteSettings("sound=1\nautoSaveToPath=0\nPicName=take\n");
  // Started from elsewhere: the working folder is not the program's.
  QTemporaryDir elsewhere;
  const QString before = QDir::currentPath();
  QDir::setCurrent(elsewhere.path());
  struct Back {
    QString path;
    ~Back() { QDir::setCurrent(path); }
  } back{before};
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.EdtRECPath->setText(bare);
  w.BtnSartRecClick();
  ASSERT_TRUE(Within(8000, [&] { return w.SoundHost()->ScrCamera()->Recording.load(); }))
      << messages.join(";").toStdString();
  QTest::qWait(1200);
  Key("Escape");
  ASSERT_TRUE(Within(30000, [&] { return QFileInfo::exists(folder + "take.avi") && !w.SoundHost()->Busy() &&
                                         !w.SoundHost()->ScrCamera()->RecordingThreadRuns(); }))
      << messages.join(";").toStdString();
  EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(bare + "/take.avi")));
}

// The silent recorder's parameters: the dialog shows the compressor that
// recordings use, and what the user chose comes back at the next start.
TEST_F(UserPathsTest, RecorderSettingsAreKeptAndTheDialogShowsTheCompressorInUse) {
  auto descriptionOf = [](quillo::TScreenCamNS* r, uint32_t handler) {
    for (int i = 0; i < r->CompressorCount; ++i)
      if (r->Compressors[static_cast<size_t>(i)].fccHandler == handler) {
        const auto& d = r->Compressors[static_cast<size_t>(i)].szDescription;
        return QString::fromUtf16(d, std::find(std::begin(d), std::end(d), u'\0') - std::begin(d));
      }
    return QString();
  };
  {
    TFrmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QString shown;
    OnModal<quillo::TOptionDlg>([&](quillo::TOptionDlg* d) {
      shown = d->ComboBoxCompressor->currentText();
      const int mjpg = d->ComboBoxCompressor->findText(descriptionOf(w.Recorder(), plat::mmioFOURCC('M', 'J', 'P', 'G')));
      d->ComboBoxCompressor->setCurrentIndex(mjpg);
      d->EditKeyFrames->setText("12");
      d->BitBtn1Click();
    });
    w.BtnRectSetClick();
    EXPECT_EQ(shown, descriptionOf(w.Recorder(), plat::mmioFOURCC('M', 'S', 'V', 'C')))
        << "recordings use 'MSVC' until another is chosen";
  }
  const QString ini = SettingsText();
  EXPECT_TRUE(ini.contains("[recorder]")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("Compressor=MJPG")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("KeyFrames=12")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("PicPath=" + rec)) << "the shell's keys stay";
  TFrmMain again;
  ASSERT_GE(again.Recorder()->CompressorIndex, 0);
  EXPECT_EQ(again.Recorder()->Compressors[static_cast<size_t>(again.Recorder()->CompressorIndex)].fccHandler,
            plat::mmioFOURCC('M', 'J', 'P', 'G'));
  EXPECT_EQ(again.Recorder()->KeyFrameInterval, 12);
}

// A file without the sections: the engines keep their design values and
// nothing is added to the file.
TEST_F(UserPathsTest, AFileWithoutTheSectionsChangesNothing) {
  {
    TFrmMain w;
    EXPECT_EQ(w.Recorder()->CompressorIndex, -1);
    EXPECT_EQ(w.Recorder()->KeyFrameInterval, 5);
  }
  EXPECT_FALSE(SettingsText().contains("[recorder]"));
  EXPECT_FALSE(SettingsText().contains("[camera]"));
}

// The camera's video and sound settings: stored ones are what the camera
// and its dialog have, also when the dialog comes before any recording.
TEST_F(UserPathsTest, CameraSettingsAreKept) {
  WriteSettings(
      "sound=1\n[camera]\nCompressor=MJPG\nQuality=7000\nKeyFrames=9\nSound=1\nAudioFormat=13\n");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QString shown;
  bool soundTicked = false;
  OnModal<quillo::TfrmOption>([&](quillo::TfrmOption* d) {
    shown = d->VideoCompressor->currentText();
    soundTicked = d->AudioRecord->isChecked();
    d->AudioFormat->setCurrentIndex(15);
    d->BtnRECSoundSetClick();
  });
  w.BtnRectSetClick();
  quillo::TScreenCamera* c = w.SoundHost()->ScrCamera();
  ASSERT_GE(c->SelectedCompressor.load(), 0);
  EXPECT_EQ(c->Compressor(c->SelectedCompressor).fccHandler, plat::mmioFOURCC('M', 'J', 'P', 'G'));
  EXPECT_EQ(shown, c->CompressorNames.value(c->SelectedCompressor));
  EXPECT_TRUE(soundTicked);
  EXPECT_EQ(c->KeyFramesEvery.load(), 9);
  EXPECT_EQ(c->CompressionQuality(), 7000);
  EXPECT_EQ(c->AudioFormatIndex.load(), 15);
  w.close();
  const QString ini = SettingsText();
  EXPECT_TRUE(ini.contains("AudioFormat=15")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("Compressor=MJPG")) << ini.toStdString();
}

}  // namespace

namespace {

// 打开录像 in the list's menu plays the selected recording, as a
// double-click does; a recording deleted or renamed is named no more.
TEST_F(UserPathsTest, TheListMenuPlaysAndAGoneFileIsNamedNoMore) {
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                         "-t", "1", "-c:v", "mjpeg", rec + "1.avi"}),
            0);
  QFile::copy(rec + "1.avi", rec + "2.avi");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  w.LbVideoList->setCurrentRow(0);
  w.N2->trigger();
  EXPECT_TRUE(w.MediaPlayer1->IsOpen());
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("开始播放") + rec + "1.avi");
  w.FullScreenBtn->Tag = 0;
  w.SetPlaybackView(false);  // the title names the file played
  ASSERT_EQ(w.windowTitle(), QString::fromUtf8("当前文件：") + rec + "1.avi");
  w.LbVideoList->setCurrentRow(0);
  w.LbVideoList->item(0)->setSelected(true);
  w.MnDeleteRECClick();
  EXPECT_FALSE(w.LblHint->text().contains(rec + "1.avi")) << w.LblHint->text().toStdString();
  EXPECT_FALSE(w.windowTitle().contains(rec + "1.avi")) << w.windowTitle().toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
}

}  // namespace
