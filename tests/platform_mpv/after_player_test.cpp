// What the in-window player leaves behind in the process once it is closed.
// mpv's X11 output takes over Xlib's process-wide error handler while it runs
// and FFmpeg's log callback too; the rest of the program must work as before
// after one clip was opened and closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/ffmpeg/vfw.h"
#include "platform/mpv/media_player.h"
#include "platform/x11/window_at.h"

// Last: Xlib's macros must not meet Qt's headers.
#include <X11/Xlib.h>

using namespace plat;

namespace {

void Serve(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

int g_customErrors = 0;
int CountingHandler(Display*, XErrorEvent*) {
  ++g_customErrors;
  return 0;
}

class AfterPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    display_ = std::make_unique<QWidget>();
    display_->setWindowFlags(Qt::FramelessWindowHint);
    display_->setGeometry(60, 60, 320, 240);
    display_->show();
    Serve(100);
    clip_ = dir_.filePath("clip.avi");
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=10:duration=1", "-c:v", "msvideo1", clip_});
    ASSERT_TRUE(ff.waitForFinished(60000));
    ASSERT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
  }

  // Opens the clip in the display widget, lets mpv draw, and closes it.
  void PlayOnce() {
    MediaPlayer player;
    ASSERT_TRUE(player.Open(clip_, display_.get())) << player.LastError().toStdString();
    ASSERT_TRUE(player.Play());
    Serve(300);
    player.Close();
  }

  QTemporaryDir dir_;
  std::unique_ptr<QWidget> display_;
  QString clip_;
};

// A trapped X error (the picker asked about a window that is gone) is caught
// after the player has come and gone; with Xlib's default handler left behind
// it would end this process.
TEST_F(AfterPlayerTest, TrappedXErrorsStayTrapped) {
  WindowPicker picker;
  const NativeWindowId bogus = 0x3fffff0;  // no client owns this id
  const auto before = picker.At(5, 5, {bogus});
  PlayOnce();
  PlayOnce();
  const auto after = picker.At(5, 5, {bogus});
  EXPECT_EQ(after.window, before.window);
}

// The player puts back the X error handler it found, whichever it was.
TEST_F(AfterPlayerTest, TheProcessErrorHandlerIsPutBack) {
  const XErrorHandler outer = XSetErrorHandler(CountingHandler);
  PlayOnce();
  const XErrorHandler found = XSetErrorHandler(outer);
  EXPECT_EQ(found, &CountingHandler);
}

// Encoder errors still carry libavcodec's own words, not the generic text
// FFmpeg falls back to when its log is not ours.
TEST_F(AfterPlayerTest, EncoderErrorsKeepTheLibrarysText) {
  const FOURCC h264 = mmioFOURCC('H', '2', '6', '4');
  if (!ICOpen(ICTYPE_VIDEO, h264, ICMODE_QUERY)) GTEST_SKIP() << "no H.264 encoder here";
  EncoderSettings s;
  s.width = 321;
  s.height = 241;
  s.depth = 24;
  s.threads = 1;
  std::string before;
  EXPECT_FALSE(CreateCatalogueEncoder(h264, s, before));  // the log is ours from here
  EXPECT_NE(before.find("divisible by 2"), std::string::npos) << before;
  PlayOnce();
  std::string after;
  EXPECT_FALSE(CreateCatalogueEncoder(h264, s, after));
  EXPECT_NE(after.find("divisible by 2"), std::string::npos) << after;
}

}  // namespace
