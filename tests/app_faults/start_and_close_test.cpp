// A full-screen start: the main window stays out of the picture, closing the
// window meanwhile ends cleanly, and the window comes back at its bounds.
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include "faults_fixture.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using faults::WaitFor;
using quillo::TFrmMain;

class StartAndClose : public faults::MainWindowFixture {};

QSize ProbedSize(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height", "-of", "csv=p=0", file});
  p.waitForFinished(10000);
  const QStringList wh = QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(',');
  return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

TEST_F(StartAndClose, TheWindowIsNotSeenWhenTheRecordingStartsAndComesBackAtItsBounds) {
  TFrmMain w;
  w.showMaximized();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Watches the window through the whole start: shown and not minimised is seen.
  bool seen = false;
  QString seenState;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (watch.property("started").toBool() && w.isVisible() && !w.isMinimized() &&
        !w.Recorder()->Recording.load() && !seen) {
      seen = true;
      seenState = QStringLiteral("state %1 at %2,%3 %4x%5")
                      .arg(int(w.windowState())).arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height());
    }
  });
  QTimer::singleShot(600, [&] { watch.setProperty("started", true); });  // after minimising
  watch.start();
  w.BtnSartRecClick();
  ASSERT_TRUE(WaitFor([&] { return w.Recorder()->Recording.load(); }, 3000));
  EXPECT_FALSE(seen) << "the main window showed again before the recording started: "
                     << seenState.toStdString();
  EXPECT_FALSE(w.isVisible());
  QTest::qWait(800);
  watch.stop();
  w.StopRecordingAndRestore();
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
  // The whole screen was recorded.
  const QSize screen = w.screen()->geometry().size();
  EXPECT_EQ(ProbedSize(rec + "1.avi"), QSize(screen.width() / 4 * 4, screen.height() / 4 * 4));
  // Back in the normal state at left 10, top 8, 955 x 720, frame included.
  EXPECT_TRUE(WaitFor([&] { return w.frameGeometry() == QRect(10, 8, 955, 720); }))
      << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
      << w.frameGeometry().width() << "x" << w.frameGeometry().height();
  EXPECT_GE(w.frameGeometry().top(), 0);

  // The next recording brings it back to the same place.
  w.BtnSartRecClick();
  ASSERT_TRUE(WaitFor([&] { return w.Recorder()->Recording.load(); }, 3000));
  QTest::qWait(300);
  w.StopRecordingAndRestore();
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();
  EXPECT_TRUE(WaitFor([&] { return w.isVisible() && w.frameGeometry() == QRect(10, 8, 955, 720); }))
      << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
      << w.frameGeometry().width() << "x" << w.frameGeometry().height();
}

TEST_F(StartAndClose, ClosingTheWindowDuringTheStartsPausesEndsCleanly) {
  // Full screen and area: the close arrives during the 200 ms and during the
  // 1000 ms pauses (a window manager's close request, say).
  for (int at : {100, 700}) {
    for (bool area : {false, true}) {
      const QString file = rec + "1.avi";
      QFile::remove(file);
      bool closedEarly = true;
      {
        TFrmMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        QTimer::singleShot(at, &w, [&w] { w.close(); });
        if (area) {
          w.BtnAreaDidoreDIVClick();
          QTest::qWait(50);
          w.StartAreaRecording();
        } else {
          w.BtnSartRecClick();
        }
        // The start went on with a whole window; the close followed it.
        closedEarly = w.Recorder() == nullptr;
        EXPECT_TRUE(WaitFor([&] { return w.Recorder() == nullptr; }, 3000))
            << "the close sequence ran after the start (" << at << " ms, area " << area << ")";
        EXPECT_FALSE(w.isVisible());
      }
      EXPECT_FALSE(closedEarly) << at << " ms, area " << area;
      // The start ended where the close arrived: nothing was recorded.
      EXPECT_FALSE(QFileInfo::exists(file)) << at << " ms, area " << area;
      EXPECT_TRUE(QFileInfo::exists(dir.filePath("defualt.ini"))) << "settings saved";
    }
  }
}

}  // namespace
