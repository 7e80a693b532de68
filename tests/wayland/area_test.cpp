// Area recording through the program's own windows on the headless Wayland
// desktop: the main window and the area window on XWayland, the picture
// through the portal. The area window is placed over the test window's
// top-left corner; the recording must be the area cut out of the monitor's
// stream at that place (desktop pixels read as stream pixels), silent and
// with sound, and the main window must not be in it.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/frm_area_select.h"
#include "app/frm_main.h"
#include "app/frm_tool.h"
#include "app/stop_control.h"
#include "camera/screen_camera.h"
#include "camera_host/frm_main_with_sound.h"
#include "platform/capture/frame_source.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using quillo::TFrmMain;

// The stage's desktop: background #336699, the test window #cc3322 at
// 100,100 with a size of 400x300.
constexpr QRgb kBackground = 0x336699;
constexpr QRgb kWindow = 0xcc3322;
const QRect kArea(50, 60, 320, 240);

QString FfprobeField(const QString& file, const char* stream, const char* field) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                      QStringLiteral("stream=%1").arg(field), "-of", "csv=p=0", file});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The middle one of the file's decoded frames, as RGB. A still screen gives
// few frames of their own (the positions between repeat them).
QImage MiddleFrame(const QString& file, int w, int h) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  p.waitForFinished(60000);
  const QByteArray raw = p.readAllStandardOutput();
  const qsizetype size = qsizetype{w} * h * 3;
  if (size == 0 || raw.size() < size) return {};
  const qsizetype middle = raw.size() / size / 2;
  return QImage(reinterpret_cast<const uchar*>(raw.constData() + middle * size), w, h, w * 3,
                QImage::Format_RGB888)
      .copy();
}

bool SoundServerRuns() {
  QProcess p;
  p.start("pactl", {"list", "short", "sinks"});
  return p.waitForFinished(10000) && p.exitCode() == 0 && p.readAllStandardOutput().contains("rec_sink");
}

// Microsoft Video 1 keeps 5 bits a channel.
void ExpectColour(const QImage& frame, int x, int y, QRgb want, const char* what) {
  const QRgb got = frame.pixel(x, y);
  EXPECT_NEAR(qRed(got), qRed(want), 12) << what << " at " << x << "," << y;
  EXPECT_NEAR(qGreen(got), qGreen(want), 12) << what << " at " << x << "," << y;
  EXPECT_NEAR(qBlue(got), qBlue(want), 12) << what << " at " << x << "," << y;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done()) return true;
    QTest::qWait(50);
  }
  return done();
}

class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    rec = dir.filePath("rec") + "/";
    QDir().mkpath(rec);
    TFrmMain::SetSettingsFileOverride(dir.filePath("defualt.ini"));
    presenter = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      messages << r.text;
      return plat::IDOK;
    });
  }
  void TearDown() override {
    plat::SetMessageBoxPresenter(presenter);
    TFrmMain::SetSettingsFileOverride(QString());
  }
  void WriteSettings(bool sound) {
    QFile ini(dir.filePath("defualt.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[default]\nPicPath=" + rec.toUtf8() + "\nsound=" + (sound ? "1" : "0") + "\n");
  }
  // Opens the area window and places it over `at`, as a user's drag does
  // (sway moves it; Qt hears of it), or `refused`: asks for `at` as typed
  // values do, which sway answers by putting the window into the middle of
  // the screen without a word, so the program believes a place the window
  // is not at. The test window is then moved beside the area window's real
  // place. Confirms; the area window's rectangle on the screen goes to
  // `onScreen` and the one the program knows is returned (what is recorded).
  QRect ConfirmArea(TFrmMain& w, bool refused, QRect& onScreen, const QRect& at = kArea) {
    w.BtnAreaDidoreDIVClick();
    auto* area = w.findChild<quillo::TFrmAreaSelect*>();
    if (!area || !QTest::qWaitForWindowExposed(area)) return {};
    area->setGeometry(QRect(at.topLeft() + QPoint(300, 300), at.size()));
    QTest::qWait(500);
    if (refused) {
      area->setGeometry(at);
      QTest::qWait(500);
    } else {
      const QString move = QStringLiteral("[title=\"^请拖拉\"] move position %1 %2")
                               .arg(at.left())
                               .arg(at.top());
      WaitFor([&] {
        QProcess::execute("swaymsg", {"-q", move});
        QTest::qWait(200);
        return area->LiveFrameGeometry() == at;
      }, 5000);
    }
    onScreen = area->LiveFrameGeometry();
    window = QRect(onScreen.topLeft() + QPoint(50, 40), QSize(400, 300));
    QProcess::execute("swaymsg", {"-q", QStringLiteral("[app_id=\"quillo-test-window\"] move position %1 %2")
                                            .arg(window.left())
                                            .arg(window.top())});
    QTest::qWait(500);
    area->BtnConfirmClick();
    return area->AreaInXPixels();
  }
  // The file's size and a frame from its middle: the background left of and
  // above the test window, the window's colour inside it.
  void ExpectAreaPicture(const QString& file, const QRect& outer) {
    const int w = FfprobeField(file, "v:0", "width").toInt();
    const int h = FfprobeField(file, "v:0", "height").toInt();
    // The outer rectangle, made a multiple of 4 for 'MSVC' where it is not.
    EXPECT_EQ(w, (outer.width() + 3) / 4 * 4);
    EXPECT_EQ(h, (outer.height() + 3) / 4 * 4);
    const QImage frame = MiddleFrame(file, w, h);
    ASSERT_FALSE(frame.isNull()) << "no frame of " << w << "x" << h;
    const QPoint o = outer.topLeft();
    ExpectColour(frame, 10, 10, kBackground, "background");
    ExpectColour(frame, window.left() - o.x() + 20, window.top() - o.y() + 20, kWindow, "test window");
    ExpectColour(frame, w - 10, h - 10, kWindow, "test window, far corner");
    // sway puts new windows into the middle of the screen: the tool window
    // must not be there when the area is.
    ExpectColour(frame, w / 2, h / 2, kWindow, "test window, middle");
  }

  QRect window;  // where the test window is
  QTemporaryDir dir;
  QString rec;
  QStringList messages;
  plat::MessageBoxPresenter presenter;
};

TEST_F(AreaTest, SilentAreaIsCutAtItsPlace) {
  WriteSettings(false);
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QRect onScreen;
  const QRect outer = ConfirmArea(w, true, onScreen);
  // Recorded where the user sees the area window.
  ASSERT_EQ(outer, onScreen);
  ASSERT_TRUE(WaitFor([&] { return w.Recorder()->Recording.load(); }, 10000))
      << messages.join(" | ").toStdString();
  QTest::qWait(2500);
  w.WMHotKey(1);
  ASSERT_TRUE(WaitFor([&] { return !w.Recorder()->Recording.load(); }, 5000));
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
  ExpectAreaPicture(rec + "1.avi", outer);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

// An area that leaves the shared monitor is recorded (black beyond its
// edge) and the user is told so, by either engine: under the stop control's
// button while the recording runs, in the status line that names the file
// after it.
TEST_F(AreaTest, AreaOffTheMonitorIsToldWhileAndAfterRecording) {
  for (const bool sound : {false, true}) {
    SCOPED_TRACE(sound ? "with sound" : "silent");
    if (sound && !SoundServerRuns()) continue;
    QDir(rec).removeRecursively();
    QDir().mkpath(rec);
    messages.clear();
    WriteSettings(sound);
    TFrmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto recording = [&w] { return w.Recorder()->Recording.load() || w.CameraRecording(); };
    // As the program shows it during a recording through the portal.
    quillo::TStopControl control(recording, [] {});
    QRect onScreen;
    const QRect at(1700, 900, 320, 240);  // the output is 1920x1080
    ASSERT_EQ(ConfirmArea(w, false, onScreen, at), at);
    ASSERT_TRUE(WaitFor(recording, 10000)) << messages.join(" | ").toStdString();
    const QString over = QStringLiteral("超出了共享的显示器");
    EXPECT_TRUE(WaitFor([&] { return control.isVisible() && control.LblNotice->text().contains(over); },
                        5000))
        << control.LblNotice->text().toStdString();
    w.WMHotKey(1);
    if (sound) {
      quillo::TScreenCamera* cam = w.SoundHost()->ScrCamera();
      ASSERT_TRUE(WaitFor([&] { return !cam->RecordingThreadRuns() && !w.SoundHost()->Busy(); }, 30000));
    } else {
      ASSERT_TRUE(WaitFor([&] { return !w.Recorder()->Recording.load(); }, 5000));
      if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
    }
    EXPECT_TRUE(WaitFor([&] { return w.LblHint->text().contains(over); }, 5000))
        << w.LblHint->text().toStdString();
    EXPECT_TRUE(w.LblHint->text().contains(rec + "1.avi")) << w.LblHint->text().toStdString();
    EXPECT_EQ(FfprobeField(rec + "1.avi", "v:0", "width").toInt(), at.width());
    // No box: one during the recording would be recorded.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
  }
}

TEST_F(AreaTest, AreaWithSoundIsCutAtItsPlaceAndHasSound) {
  if (!SoundServerRuns()) GTEST_SKIP() << "needs the stage's sound server (with_sound.sh)";
  WriteSettings(true);
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QProcess speech;
  speech.start("sh", {"-c", "sleep 1; espeak-ng --stdout 'one two three four five six' | "
                            "paplay -d rec_sink"});
  ASSERT_TRUE(speech.waitForStarted());
  QRect onScreen;
  const QRect outer = ConfirmArea(w, false, onScreen);
  ASSERT_EQ(outer, kArea);
  ASSERT_TRUE(WaitFor([&] { return w.CameraRecording(); }, 10000))
      << messages.join(" | ").toStdString();
  // The main window is hidden while the camera records: not in the picture.
  EXPECT_FALSE(w.isVisible());
  QTest::qWait(3000);
  w.WMHotKey(1);
  quillo::TScreenCamera* cam = w.SoundHost()->ScrCamera();
  ASSERT_TRUE(WaitFor([&] { return !cam->RecordingThreadRuns() && !w.SoundHost()->Busy(); }, 30000));
  speech.waitForFinished(10000);
  const QString file = rec + "1.avi";
  EXPECT_EQ(FfprobeField(file, "a:0", "codec_type"), "audio");
  ExpectAreaPicture(file, outer);
  // Shown again once the recording is saved.
  EXPECT_TRUE(WaitFor([&] { return w.isVisible(); }, 3000));
  // No question about the compressor: the list holds the catalogue.
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  plat::SetCaptureBackend(plat::CaptureBackend::Portal);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
