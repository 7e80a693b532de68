// What the portal's crop has to tell the user reaches the window the user
// sees: beside the mock (a 640x480 stream), the silent recorder records an
// area that leaves the stream, and the stop control shown during the
// recording carries the notice under its button; once the recording ended
// the notice waits, once, for the window that names the file. An area
// inside the stream says nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/stop_control.h"
#include "platform/capture/capture_notice.h"
#include "platform/capture/frame_source.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using quillo::TScreenCamNS;
using quillo::TStopControl;

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done()) return true;
    QTest::qWait(20);
  }
  return done();
}

class CropNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetCaptureBackend(plat::CaptureBackend::Portal);
    previous = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      messages << r.text;
      return plat::IDNO;
    });
  }
  void TearDown() override { plat::SetMessageBoxPresenter(previous); }

  // Records `rect` (desktop pixels) until frames are written, then waits up
  // to `ms` for the stop control's notice to satisfy `seen`, stops and
  // waits for the file. The notice shown meanwhile goes to `shown`.
  void Record(const QRect& rect, int ms, const std::function<bool(const QString&)>& seen) {
    TScreenCamNS cam(nullptr);
    TStopControl control([&cam] { return cam.Recording.load(); }, [&cam] { cam.StopRecording(); });
    QWidget area;
    area.setGeometry(rect);
    ASSERT_TRUE(cam.StartRecording(&area, dir.filePath("1.avi")));
    ASSERT_TRUE(WaitFor([&] { return cam.WrittenFrames > 0 && control.isVisible(); }, 10000))
        << messages.join(" | ").toStdString();
    WaitFor([&] { return seen(control.LblNotice->text()); }, ms);
    shown = control.LblNotice->text();
    shownVisible = control.LblNotice->isVisible();
    cam.StopRecording();
    if (cam.RecordThread) cam.RecordThread->WaitFor();
    ASSERT_TRUE(WaitFor([&] { return !control.isVisible(); }, 2000));
    EXPECT_TRUE(control.LblNotice->text().isEmpty()) << "the next recording would start with it";
  }

  QTemporaryDir dir{QDir::currentPath() + "/quillo-wl-notice.XXXXXX"};
  QStringList messages;
  QString shown;
  bool shownVisible = false;
  plat::MessageBoxPresenter previous;
};

TEST_F(CropNotice, AreaOffTheStreamIsToldWhileAndAfterRecording) {
  // 100x100 at 600,440: 40x40 of it inside the 640x480 stream.
  Record(QRect(600, 440, 100, 100), 5000, [](const QString& t) { return !t.isEmpty(); });
  EXPECT_TRUE(shownVisible);
  EXPECT_TRUE(shown.contains(QStringLiteral("超出了共享的显示器"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("100x100+600+440"))) << shown.toStdString();
  // Not a box during the recording: it would be recorded.
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
  EXPECT_TRUE(plat::CaptureNoticeNow().empty()) << "the capture has ended";
  const QString after = QString::fromStdString(plat::TakeCaptureNotice());
  EXPECT_EQ(after, shown);
  EXPECT_TRUE(plat::TakeCaptureNotice().empty()) << "said once";
}

TEST_F(CropNotice, AreaInsideTheStreamSaysNothing) {
  // A notice of an earlier recording is not this one's.
  plat::BeginCaptureNotices();
  plat::PublishCaptureNotice("旧的提示");
  plat::EndCaptureNotices();
  Record(QRect(100, 100, 320, 240), 1500, [](const QString&) { return false; });
  EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
  EXPECT_FALSE(shownVisible);
  EXPECT_TRUE(plat::TakeCaptureNotice().empty());
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
