// The in-window player with real libmpv drawing into a real widget on the X
// screen. Clips are made here with ffmpeg's test sources in the codecs the
// recorder writes.
#include "platform/mpv/media_player.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <functional>
#include <memory>

namespace {

using plat::MediaPlayer;
using Mode = plat::MediaPlayer::Mode;

// Serves the UI thread's events (mpv's queued calls among them) until `done`
// holds or `ms` have passed.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void Serve(int ms) {
  WaitUntil([] { return false; }, ms);
}

// A display window that counts the double clicks it gets.
class ClickCountingWidget : public QWidget {
 public:
  int doubleClicks = 0;

 protected:
  void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
};

class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    display_ = std::make_unique<ClickCountingWidget>();
    display_->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    display_->setGeometry(40, 40, 320, 240);
    display_->show();
    ASSERT_TRUE(WaitUntil([&] { return display_->isVisible(); }));
    Serve(100);
  }

  // Makes `name` in the test folder from an ffmpeg lavfi source; returns its path.
  QString MakeClip(const QString& name, const QString& source, const QString& codec,
                   const QStringList& more = {}) {
    const QString path = dir_.filePath(name);
    QProcess ff;
    QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", source};
    if (!codec.isEmpty()) args << "-c:v" << codec;
    args << more << path;
    ff.start("ffmpeg", args);
    EXPECT_TRUE(ff.waitForFinished(60000)) << "ffmpeg did not finish";
    EXPECT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(path));
    return path;
  }

  QString Clip320(int seconds) {
    return MakeClip(QString("clip%1.avi").arg(seconds),
                    QString("testsrc=size=320x240:rate=10:duration=%1").arg(seconds), "msvideo1");
  }

  // The screen's pixels where the display widget is, raised first in case
  // another window of a test running beside this one covers it.
  QImage GrabDisplay() {
    display_->raise();
    const QPoint at = display_->mapToGlobal(QPoint(0, 0));
    return QApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), display_->width(), display_->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  QTemporaryDir dir_;
  std::unique_ptr<ClickCountingWidget> display_;
};

struct SizeCase {
  const char* name;
  const char* source;
  const char* codec;
  QSize size;
};

TEST_F(MediaPlayerTest, OpenReportsNaturalSizeAndLengthRightAway) {
  const SizeCase cases[] = {
      {"msvc.avi", "testsrc=size=320x240:rate=10:duration=1", "msvideo1", {320, 240}},
      {"mjpg.avi", "testsrc=size=176x144:rate=10:duration=1", "mjpeg", {176, 144}},
      {"wide.avi", "testsrc=size=404x304:rate=10:duration=1", "msvideo1", {404, 304}},
  };
  MediaPlayer player;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = MakeClip(c.name, c.source, c.codec);
    ASSERT_TRUE(player.Open(file, display_.get())) << player.LastError().toStdString();
    EXPECT_TRUE(player.IsOpen());
    EXPECT_EQ(player.NaturalSize(), c.size);
    EXPECT_EQ(player.DisplayRect(), QRect(QPoint(0, 0), c.size));
    EXPECT_NEAR(player.LengthMs(), 1000, 150);
    EXPECT_EQ(player.GetMode(), Mode::Stopped);
    EXPECT_EQ(player.PositionMs(), 0);
    EXPECT_EQ(player.FileName(), file);
  }
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_EQ(player.GetMode(), Mode::NotOpen);
  EXPECT_FALSE(player.DisplayRect().isValid());
}

// The clip has a sound track: without a sound server it plays the picture
// alone, with one (scripts/test starts a null sink) both.
TEST_F(MediaPlayerTest, PlaysToTheEndSignalsAndPlayStartsAgain) {
  const QString file = MakeClip(
      "sound.avi", "testsrc=size=320x240:rate=10:duration=1[out0];sine=duration=1[out1]",
      "msvideo1", {"-c:a", "pcm_s16le"});
  MediaPlayer player;
  ASSERT_TRUE(player.Open(file, display_.get())) << player.LastError().toStdString();
  QSignalSpy finished(&player, &MediaPlayer::PlaybackFinished);
  ASSERT_TRUE(player.Play());
  EXPECT_EQ(player.GetMode(), Mode::Playing);
  ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
  EXPECT_EQ(player.GetMode(), Mode::Stopped);
  EXPECT_GE(player.PositionMs(), 800);  // the last frame stays

  // At the end, Play starts from the beginning and reaches the end again.
  ASSERT_TRUE(player.Play());
  EXPECT_LT(player.PositionMs(), 200);
  EXPECT_EQ(player.GetMode(), Mode::Playing);
  ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }));
  Serve(200);
  EXPECT_EQ(finished.count(), 2);
}

TEST_F(MediaPlayerTest, PauseHoldsThePositionResumeGoesOnStopRewinds) {
  MediaPlayer player;
  ASSERT_TRUE(player.Open(Clip320(6), display_.get())) << player.LastError().toStdString();
  EXPECT_FALSE(player.Pause());   // nothing plays yet
  EXPECT_FALSE(player.Resume());  // nothing is paused
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 400; }));

  ASSERT_TRUE(player.Pause());
  EXPECT_EQ(player.GetMode(), Mode::Paused);
  Serve(100);
  const qint64 held = player.PositionMs();
  Serve(500);
  EXPECT_EQ(player.PositionMs(), held);

  ASSERT_TRUE(player.Resume());
  EXPECT_EQ(player.GetMode(), Mode::Playing);
  ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= held + 300; }));

  ASSERT_TRUE(player.Stop());
  EXPECT_EQ(player.GetMode(), Mode::Stopped);
  EXPECT_EQ(player.PositionMs(), 0);
  Serve(500);  // the seek has finished: mpv's own position is the start too
  EXPECT_EQ(player.PositionMs(), 0);
  EXPECT_EQ(player.GetMode(), Mode::Stopped);

  // Play after Stop goes on from the start.
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 200; }));
  EXPECT_LT(player.PositionMs(), held + 300);
}

TEST_F(MediaPlayerTest, UnplayableFilesFailCleanlyAndTheNextGoodFileOpens) {
  const QString text = dir_.filePath("notes.avi");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("This is a text file, not a video.\n");
  }
  const QString empty = dir_.filePath("empty.avi");
  QFile(empty).open(QIODevice::WriteOnly);
  const QString sound = MakeClip("tone.wav", "sine=frequency=440:duration=1", "");
  const QString missing = dir_.filePath("missing.avi");
  const QString good = Clip320(1);

  MediaPlayer player;
  QSignalSpy finished(&player, &MediaPlayer::PlaybackFinished);
  for (const QString& bad : {text, empty, sound, missing, dir_.path()}) {
    SCOPED_TRACE(bad.toStdString());
    // A good file is open before each bad one: a failed Open leaves nothing open.
    ASSERT_TRUE(player.Open(good, display_.get())) << player.LastError().toStdString();
    EXPECT_FALSE(player.Open(bad, display_.get()));
    EXPECT_FALSE(player.LastError().isEmpty());
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(player.GetMode(), Mode::NotOpen);
    EXPECT_FALSE(player.NaturalSize().isValid());
    EXPECT_FALSE(player.Play());
    EXPECT_FALSE(player.Stop());
  }
  EXPECT_FALSE(player.Open(good, nullptr));

  ASSERT_TRUE(player.Open(good, display_.get())) << player.LastError().toStdString();
  EXPECT_TRUE(player.LastError().isEmpty());
  EXPECT_EQ(player.NaturalSize(), QSize(320, 240));
  ASSERT_TRUE(player.Play());
  EXPECT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
}

TEST_F(MediaPlayerTest, DestroyingOrClosingWhilePlayingIsClean) {
  const QString file = Clip320(6);
  {
    auto player = std::make_unique<MediaPlayer>();
    ASSERT_TRUE(player->Open(file, display_.get()));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitUntil([&] { return player->PositionMs() >= 300; }));
    player.reset();  // mpv's threads are still running here
    Serve(200);      // no queued call may reach the destroyed player
  }

  MediaPlayer player;
  ASSERT_TRUE(player.Open(file, display_.get()));
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 300; }));
  player.Close();
  EXPECT_FALSE(player.IsOpen());
  Serve(200);

  // The display window going away while playing closes the player.
  ASSERT_TRUE(player.Open(file, display_.get()));
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 300; }));
  display_.reset();
  EXPECT_FALSE(player.IsOpen());
  Serve(200);
}

// Counts pixels near `want` (each channel within `tol`).
int CountNear(const QImage& img, const QRect& r, QColor want, int tol = 40) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
          std::abs(c.blue() - want.blue()) <= tol) {
        ++n;
      }
    }
  }
  return n;
}

TEST_F(MediaPlayerTest, TheFrameShowsInTheDisplayWidgetAndInItsDisplayRect) {
  const QColor orange(0xF0, 0x90, 0x20);
  const QString file =
      MakeClip("orange.avi", "color=c=0xF09020:size=320x240:rate=10:duration=2", "msvideo1");
  MediaPlayer player;
  ASSERT_TRUE(player.Open(file, display_.get())) << player.LastError().toStdString();
  const QRect whole(0, 0, 320, 240);
  const QRect middle(140, 100, 40, 40);
  // The first frame shows while stopped, before Play.
  EXPECT_TRUE(WaitUntil([&] {
    return CountNear(GrabDisplay(), middle, orange) == middle.width() * middle.height();
  })) << "the first frame does not fill the widget";

  // Drawn into the left half only: the right half is the black background.
  player.SetDisplayRect(QRect(0, 0, 160, 240));
  EXPECT_EQ(player.DisplayRect(), QRect(0, 0, 160, 240));
  const QRect left(60, 100, 40, 40);
  const QRect right(240, 100, 40, 40);
  EXPECT_TRUE(WaitUntil([&] {
    const QImage img = GrabDisplay();
    return CountNear(img, left, orange) == 1600 && CountNear(img, right, Qt::black, 10) == 1600;
  })) << "the display rectangle is not honoured";

  player.SetDisplayRect(QRect());
  ASSERT_TRUE(player.Play());
  EXPECT_TRUE(WaitUntil([&] { return CountNear(GrabDisplay(), whole, orange) > 320 * 230; }));
}

// The caller shows a panel that had no native window yet and opens at once,
// without serving Qt in between: mpv must still find the window.
TEST_F(MediaPlayerTest, OpensOnAPanelShownRightBefore) {
  const QColor orange(0xF0, 0x90, 0x20);
  const QString file =
      MakeClip("orange.avi", "color=c=0xF09020:size=320x240:rate=10:duration=2", "msvideo1");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    QWidget top;
    top.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    top.setGeometry(400, 40, 400, 300);
    top.show();
    ASSERT_TRUE(WaitUntil([&] { return top.isVisible(); }));
    Serve(50);
    QWidget panel(&top);
    panel.hide();
    panel.setGeometry(10, 10, 320, 240);
    panel.show();
    MediaPlayer player;
    ASSERT_TRUE(player.Open(file, &panel)) << player.LastError().toStdString();
    EXPECT_EQ(player.NaturalSize(), QSize(320, 240));
    const QPoint at = panel.mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(WaitUntil([&] {
      top.raise();
      const QImage img = QApplication::primaryScreen()
                             ->grabWindow(0, at.x(), at.y(), 320, 240)
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
      return CountNear(img, QRect(140, 100, 40, 40), orange) == 1600;
    }));
  }
}

// The window's double click leaves the enlarged view, so clicks on the
// picture must reach the widget and not stay in mpv's window.
TEST_F(MediaPlayerTest, ClicksOnThePictureReachTheDisplayWidget) {
  MediaPlayer player;
  ASSERT_TRUE(player.Open(Clip320(6), display_.get())) << player.LastError().toStdString();
  ASSERT_TRUE(player.Play());
  ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 200; }));
  display_->raise();
  const QPoint at = display_->mapToGlobal(QPoint(160, 120));
  QProcess xdo;
  // No --sync: it waits forever when the pointer is already there.
  xdo.start("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep",
                        "0.2", "click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(xdo.waitForFinished(10000));
  ASSERT_EQ(xdo.exitCode(), 0) << xdo.readAllStandardError().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return display_->doubleClicks == 1; }));
}

}  // namespace
