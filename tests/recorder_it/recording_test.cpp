// Real recordings of a known picture on the X screen, reopened with ffprobe
// and decoded with ffmpeg.
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <thread>

#include "platform/ffmpeg/vfw.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using quillo::TScreenCamNS;

const QColor kBars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green,
                        Qt::magenta, Qt::red, Qt::blue, Qt::black};

// Eight vertical colour bars over the given rectangle, above everything.
class Bars : public QWidget {
 public:
  explicit Bars(const QRect& r)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                             Qt::WindowStaysOnTopHint) {
    setGeometry(r);
    show();
    raise();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (int i = 0; i < 8; ++i)
      p.fillRect(QRect(i * width() / 8, 0, (i + 1) * width() / 8 - i * width() / 8, height()), kBars[i]);
  }
};

struct Probe {
  QString codec;
  int width = 0, height = 0;
  QString rate;
  int frames = 0;   // positions in the stream header
  int packets = 0;  // non-empty chunks (written frames)
  double duration = 0;
};

Probe RunProbe(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                      "stream=codec_name,width,height,r_frame_rate,nb_frames,nb_read_packets:format=duration",
                      "-of", "default=noprint_wrappers=1", file});
  p.waitForFinished(30000);
  Probe r;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    const QString k = line.section('=', 0, 0), v = line.section('=', 1);
    if (k == "codec_name") r.codec = v;
    if (k == "width") r.width = v.toInt();
    if (k == "height") r.height = v.toInt();
    if (k == "r_frame_rate") r.rate = v;
    if (k == "nb_read_packets") r.packets = v.toInt();
    if (k == "nb_frames") r.frames = v.toInt();
    if (k == "duration") r.duration = v.toDouble();
  }
  return r;
}

// The last frame, decoded by FFmpeg, as bytes blue, green, red, alpha, top row first.
QByteArray LastFrame(const QString& file, int w, int h) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-sseof", "-0.5", "-i", file, "-frames:v", "1", "-f", "rawvideo",
                     "-pix_fmt", "bgra", "-"});
  p.waitForFinished(60000);
  QByteArray out = p.readAllStandardOutput();
  if (out.size() < w * h * 4) {
    QProcess q;
    q.start("ffmpeg", {"-v", "error", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                       "bgra", "-"});
    q.waitForFinished(60000);
    out = q.readAllStandardOutput();
  }
  return out;
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    presenter = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      messages << r.text;
      return plat::IDNO;
    });
  }
  void TearDown() override { plat::SetMessageBoxPresenter(presenter); }

  // Records `area` (a window of its own) for `ms` and returns the file.
  QString Record(TScreenCamNS& cam, QWidget* area, const QString& name, int ms) {
    const QString file = dir.filePath(name);
    cam.ShowFrameWindow = true;
    cam.FollowArea = true;
    EXPECT_TRUE(cam.StartRecording(area, file));
    QTest::qWait(ms);
    cam.StopRecording();
    if (cam.RecordThread) cam.RecordThread->WaitFor();
    QTest::qWait(50);
    return file;
  }

  void ExpectBars(const QString& file, int w, int h, int tolerance, const std::string& what) {
    const QByteArray px = LastFrame(file, w, h);
    ASSERT_GE(px.size(), w * h * 4) << what;
    for (int i = 0; i < 8; ++i) {
      const int x = (2 * i + 1) * w / 16;
      for (int y : {h / 4, 3 * h / 4}) {
        const uchar* p = reinterpret_cast<const uchar*>(px.constData()) + (y * w + x) * 4;
        EXPECT_NEAR(p[2], kBars[i].red(), tolerance) << what << " bar " << i << " y " << y;
        EXPECT_NEAR(p[1], kBars[i].green(), tolerance) << what << " bar " << i << " y " << y;
        EXPECT_NEAR(p[0], kBars[i].blue(), tolerance) << what << " bar " << i << " y " << y;
      }
    }
  }

  QTemporaryDir dir;
  QWidget owner;
  QStringList messages;
  plat::MessageBoxPresenter presenter;
};

TEST_F(RecordingTest, FullScreenWithTheDefaultCompressor) {
  Bars bars(QRect(0, 0, 1920, 1080));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.DrawCursor = false;
  const QString file = Record(cam, &bars, "full.avi", 3000);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
  const Probe p = RunProbe(file);
  EXPECT_EQ(p.codec, "msvideo1");
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 1080);
  EXPECT_EQ(p.rate, "10/1");
  // The positions are the time axis: the last index + 1, about 30 for 3 s;
  // skipped positions are empty chunks, so only written frames are packets.
  EXPECT_EQ(p.frames, cam.FrameIndex.load() + 1);
  EXPECT_GE(p.frames, 25);
  EXPECT_LE(p.frames, 35);
  EXPECT_NEAR(p.duration, p.frames / 10.0, 0.15);
  EXPECT_EQ(p.packets, cam.WrittenFrames.load());
  EXPECT_EQ(p.frames, cam.WrittenFrames.load() + cam.DroppedFrames.load());
  ExpectBars(file, 1920, 1080, 24, "full screen");
}

TEST_F(RecordingTest, DefaultRecordingPlaysInMpv) {
  Bars bars(QRect(100, 100, 640, 480));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  const QString file = Record(cam, &bars, "mpv.avi", 1200);
  QProcess mpv;
  mpv.setProcessChannelMode(QProcess::MergedChannels);
  mpv.start("mpv", {"--no-config", "--vo=null", "--ao=null", "--untimed", file});
  ASSERT_TRUE(mpv.waitForFinished(30000));
  const QString out = QString::fromUtf8(mpv.readAll());
  EXPECT_EQ(mpv.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("msvideo1")) << out.toStdString();
  EXPECT_TRUE(out.contains("VO: [null] 640x480")) << out.toStdString();
  EXPECT_TRUE(out.contains("(End of file)")) << out.toStdString();
}

TEST_F(RecordingTest, AreaWithEveryCatalogueEntry) {
  Bars bars(QRect(200, 150, 401, 301));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.DrawCursor = false;
  cam.EnumerateCompressors();
  ASSERT_GT(cam.CompressorCount, 0);
  for (int i = 0; i < cam.CompressorCount; ++i) {
    const plat::FOURCC handler = cam.Compressors[static_cast<size_t>(i)].fccHandler;
    const std::string name = plat::FourccText(handler);
    cam.CompressorIndex = i;
    messages.clear();
    const QString file = Record(cam, &bars, QString("area%1.avi").arg(i), 1500);
    EXPECT_TRUE(messages.isEmpty()) << name << ": " << messages.join("; ").toStdString();
    const Probe p = RunProbe(file);
    EXPECT_FALSE(p.codec.isEmpty()) << name;
    EXPECT_EQ(p.rate, "10/1") << name;
    EXPECT_EQ(p.width, cam.FrameWidth.load()) << name;
    EXPECT_EQ(p.height, cam.FrameHeight.load()) << name;
    EXPECT_EQ(p.frames, cam.FrameIndex.load() + 1) << name;
    EXPECT_EQ(p.packets, cam.WrittenFrames.load()) << name;
    EXPECT_GE(p.frames, 10) << name;
    if (handler == plat::mmioFOURCC('M', 'S', 'V', 'C')) {
      EXPECT_EQ(p.width, 404);
      EXPECT_EQ(p.height, 304);
    }
    // Only the bars' own 401 x 301 pixels are known; check inside them.
    ExpectBars(file, p.width, p.height, 40, name);
  }
}

TEST_F(RecordingTest, SizeAdjustmentRoundsDownAtTheScreensEdge) {
  Bars bars(QRect(100, 100, 401, 301));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.DrawCursor = false;
  cam.DisplayWidth = 402;
  cam.DisplayHeight = 302;
  Record(cam, &bars, "edge.avi", 600);
  EXPECT_EQ(cam.FrameWidth.load(), 400);
  EXPECT_EQ(cam.FrameHeight.load(), 300);
  const Probe p = RunProbe(dir.filePath("edge.avi"));
  EXPECT_EQ(p.width, 400);
  EXPECT_EQ(p.height, 300);
}

TEST_F(RecordingTest, FakeClockDropsFramesAndStopEndsTheSleep) {
  Bars bars(QRect(0, 0, 320, 240));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.DrawCursor = false;
  cam.ShowFrameWindow = false;
  // The loop reads the clock once for the start tick, then at the start and
  // at the end of every cycle (calls 2k and 2k + 1 for cycle k). Time moves
  // only by sleeping, except that cycle 2 takes 2.6 periods.
  std::atomic<uint32_t> now{1000};
  std::atomic<int> calls{0}, sleeps{0};
  cam.Clock = [&] {
    if (++calls == 5) now += 260;
    return now.load();
  };
  cam.Sleep = [&](uint32_t ms) {
    ++sleeps;
    now += ms;
    if (calls.load() >= 6) cam.StopRecording();  // during cycle 3's first slice
  };
  const QString file = dir.filePath("fake.avi");
  ASSERT_TRUE(cam.StartRecording(&bars, file));
  cam.RecordThread->WaitFor();
  QTest::qWait(50);
  // Cycle 1 at 0 ms writes index 0 and sleeps ten slices of 10 ms; cycle 2
  // at 100 ms writes index 1 and ends at 360 ms without sleeping; cycle 3 at
  // 360 ms writes index 4 with 2 dropped, and the stop in its first slice
  // skips the other nine slices.
  EXPECT_EQ(cam.DroppedFrames.load(), 2);
  EXPECT_EQ(cam.WrittenFrames.load(), 3);
  EXPECT_EQ(cam.FrameIndex.load(), 4);
  EXPECT_EQ(sleeps.load(), 11);
  const Probe p = RunProbe(file);
  EXPECT_EQ(p.frames, 5);
  EXPECT_EQ(p.packets, 3);
  EXPECT_NEAR(p.duration, 0.5, 0.01);
}

TEST_F(RecordingTest, UnwritableFolderShowsTheMessageAndWritesNothing) {
  Bars bars(QRect(0, 0, 320, 240));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.ShowFrameWindow = false;
  Record(cam, &bars, "missing/sub/x.avi", 300);
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("创建视频文件时出错")});
  EXPECT_FALSE(QFile::exists(dir.filePath("missing/sub/x.avi")));
  EXPECT_FALSE(cam.Recording.load());
}

// A disk that fills during a recording: the write fails after frames were
// written, which is a file error (another compressor would only make the
// file anew over them), and the frames written so far stay readable. The
// small disk is a tmpfs of 2 MB (needs the right to mount).
TEST_F(RecordingTest, DiskFullKeepsTheFramesWrittenSoFar) {
  QTemporaryDir mountPoint;
  ASSERT_TRUE(mountPoint.isValid());
  if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", mountPoint.path()}) != 0)
    GTEST_SKIP() << "no right to mount a small disk here";
  struct Unmount {
    QString path;
    ~Unmount() { QProcess::execute("umount", {path}); }
  } unmount{mountPoint.path()};

  Bars bars(QRect(0, 0, 320, 240));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.ShowFrameWindow = false;
  cam.EnumerateCompressors();
  int raw = -1;
  for (int i = 0; i < cam.CompressorCount; ++i)
    if (cam.Compressors[static_cast<size_t>(i)].fccHandler == plat::mmioFOURCC('D', 'I', 'B', ' ')) raw = i;
  ASSERT_GE(raw, 0);
  cam.CompressorIndex = raw;  // 300 KB a frame: the disk is full after six
  const QString file = mountPoint.path() + "/full.avi";
  ASSERT_TRUE(cam.StartRecording(&bars, file));
  for (int t = 0; t < 100 && cam.Recording; ++t) QTest::qWait(100);
  ASSERT_FALSE(cam.Recording.load()) << "the failed write ends the recording";
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("创建视频文件时出错")});
  // The frame the full disk cut is cut off the file again; that room usually
  // takes the index, so the repair at once makes the file whole. Without it
  // the file is kept for the repair at the next start. Either way it plays.
  const quillo::TRecordOutcome outcome = cam.LastOutcome.load();
  EXPECT_TRUE(outcome == quillo::TRecordOutcome::Cut || outcome == quillo::TRecordOutcome::Unfinished)
      << static_cast<int>(outcome);
  const Probe probe = RunProbe(file);
  EXPECT_EQ(probe.width, 320);
  EXPECT_GE(probe.packets, 3) << "frames written before the disk filled";
  EXPECT_LT(cam.WrittenFrames.load(), 8);
  ExpectBars(file, 320, 240, 0, "after the disk filled");
}

// The disk fills when the file is finished (the index and the header's
// lengths go out last): that is a failed recording with the file message,
// not a saved one, and no second attempt makes the file anew.
TEST_F(RecordingTest, AFileThatCannotBeFinishedIsAFailure) {
  Bars bars(QRect(0, 0, 320, 240));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.ShowFrameWindow = false;
  cam.EnumerateCompressors();
  for (int i = 0; i < cam.CompressorCount; ++i)
    if (cam.Compressors[static_cast<size_t>(i)].fccHandler == plat::mmioFOURCC('M', 'J', 'P', 'G'))
      cam.CompressorIndex = i;
  ASSERT_GE(cam.CompressorIndex, 0);
  const QString file = dir.filePath("cut.avi");
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);
  int errors = 0;
  cam.OnRecordError = [&](TScreenCamNS*) { ++errors; };
  // Runs on the recording thread once the capture loop is over.
  cam.OnRecordStop = [&](TScreenCamNS*) {
    rlimit l = old;
    l.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(file.toStdString()));
    setrlimit(RLIMIT_FSIZE, &l);
  };
  ASSERT_TRUE(cam.StartRecording(&bars, file));
  QTest::qWait(600);
  cam.StopRecording();
  cam.RecordThread->WaitFor();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("创建视频文件时出错")});
  EXPECT_EQ(errors, 1);
  EXPECT_GT(cam.WrittenFrames.load(), 0) << "the frames were written; only the end failed";
}

// A Stop and a Start in quick succession: the first thread's late "done"
// notice must not end the second recording, even when the second thread
// object is given the first one's address.
TEST_F(RecordingTest, AQuickStopAndStartKeepsTheNewRecording) {
  Bars bars(QRect(0, 0, 320, 240));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bars));
  TScreenCamNS cam(&owner);
  cam.ShowFrameWindow = false;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(cam.StartRecording(&bars, dir.filePath(QString("q%1.avi").arg(round))));
    QTest::qWait(300);
    cam.StopRecording();
    // The thread ends without the event loop running, so its notice waits.
    for (int t = 0; t < 500 && !cam.RecordThread->Finished(); ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(cam.RecordThread->Finished());
    ASSERT_TRUE(cam.StartRecording(&bars, dir.filePath(QString("r%1.avi").arg(round))));
    QTest::qWait(300);  // the old notice arrives now
    EXPECT_TRUE(cam.Recording.load());
    cam.StopRecording();
    cam.RecordThread->WaitFor();
    QTest::qWait(50);
    EXPECT_GE(RunProbe(dir.filePath(QString("r%1.avi").arg(round))).frames, 2);
  }
}

}  // namespace
