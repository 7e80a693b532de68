// The silent recorder through the portal, beside the mock backend: frames go
// to the positions of their own timestamps; a stream that vanishes stops the
// recording, which keeps its frames and says why; a still screen is written
// once and repeated until the stop, which comes at once; a cancelled dialog
// says so once.
#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdlib>

#include "platform/capture/frame_source.h"
#include "platform/portal/screencast_portal.h"
#include "platform/qt/message_box.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"

namespace {

using quillo::TScreenCamNS;

std::string Mode() {
  const char* m = std::getenv("QUILLO_MOCK_PORTAL");
  return m ? m : "";
}

struct Probe {
  int width = 0, height = 0, frames = 0;
};
Probe ProbeFile(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                      "stream=width,height,nb_read_packets", "-of", "default=noprint_wrappers=1",
                      file});
  p.waitForFinished(30000);
  Probe r;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    const QString k = line.section('=', 0, 0), v = line.section('=', 1);
    if (k == "width") r.width = v.toInt();
    if (k == "height") r.height = v.toInt();
    if (k == "nb_read_packets") r.frames = v.toInt();
  }
  return r;
}

// The positions that hold a frame of their own, from the packets' times
// (positions between them are empty chunks: players repeat the frame before).
std::vector<int> FramePositions(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,size",
                      "-of", "csv=p=0", file});
  p.waitForFinished(30000);
  std::vector<int> positions;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
    const QStringList f = line.trimmed().split(',');
    if (f.size() == 2 && f[1].toInt() > 0) positions.push_back(f[0].toInt());
  }
  return positions;
}

// The video stream's length in seconds (its positions over its rate).
double Duration(const QString& file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                      "-of", "csv=p=0", file});
  p.waitForFinished(30000);
  return p.readAllStandardOutput().trimmed().toDouble();
}

// One decoded frame as bytes blue, green, red, alpha.
QByteArray Frame(const QString& file, int index) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", file, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index),
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  p.waitForFinished(30000);
  return p.readAllStandardOutput();
}

// The position a stop `elapsedMs` after the start closes the file with.
int StopPosition(uint32_t elapsedMs, int periodMs) {
  return static_cast<int>((elapsedMs + periodMs / 2) / static_cast<uint32_t>(periodMs));
}

class PortalRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetCaptureBackend(plat::CaptureBackend::Portal);
    previous = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      messages << r.text;
      return plat::IDNO;
    });
    area.setGeometry(0, 0, 640, 480);
  }
  void TearDown() override { plat::SetMessageBoxPresenter(previous); }

  // Records for `ms` after the first written frame at period `period`, then
  // stops; the elapsed time of the stop on the recording's clock.
  uint32_t RecordFor(TScreenCamNS& cam, const QString& file, int period, int ms) {
    cam.MsPerFrame = period;
    EXPECT_TRUE(cam.StartRecording(&area, file));
    const auto start = std::chrono::steady_clock::now();
    while (cam.WrittenFrames == 0 && cam.Recording &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      QTest::qWait(20);
    QTest::qWait(ms);
    const uint32_t stoppedAt = cam.Clock() - cam.StartTick;
    cam.StopRecording();
    if (cam.RecordThread) cam.RecordThread->WaitFor();
    return stoppedAt;
  }

  QTemporaryDir dir{QDir::currentPath() + "/quillo-wl-rec.XXXXXX"};
  QWidget area;
  QStringList messages;
  plat::MessageBoxPresenter previous;
};

TEST_F(PortalRecording, VanishingStreamStopsAndKeepsTheFrames) {
  if (Mode() != "vanish") GTEST_SKIP() << "runs beside the mock in mode vanish";
  TScreenCamNS cam(nullptr);
  const QString file = dir.filePath("1.avi");
  ASSERT_TRUE(cam.StartRecording(&area, file));
  // The recording stops by itself when the source goes (after about 1 s).
  const auto start = std::chrono::steady_clock::now();
  while (cam.Recording && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    QTest::qWait(50);
  EXPECT_FALSE(cam.Recording) << "the recording went on after the stream ended";
  cam.StopRecording();
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
  EXPECT_TRUE(messages[0].contains(QStringLiteral("已结束"))) << messages[0].toStdString();
  const Probe p = ProbeFile(file);
  EXPECT_EQ(p.width, 640);
  EXPECT_EQ(p.height, 480);
  EXPECT_GE(p.frames, 5) << "the frames before the end are kept";
  const QByteArray f = Frame(file, 3);
  ASSERT_GE(f.size(), 640 * 480 * 4);
  EXPECT_NEAR(static_cast<uint8_t>(f[(100 * 640 + 100) * 4 + 0]), 0xee, 12);
  EXPECT_NEAR(static_cast<uint8_t>(f[(100 * 640 + 100) * 4 + 2]), 0x11, 12);
}

TEST_F(PortalRecording, StillScreenIsWrittenOnceAndLastsUntilTheStop) {
  if (Mode() != "still") GTEST_SKIP() << "runs beside the mock in mode still";
  TScreenCamNS cam(nullptr);
  cam.MsPerFrame = 100;
  const QString file = dir.filePath("1.avi");
  ASSERT_TRUE(cam.StartRecording(&area, file));
  // Recording once the first frame is written (the portal's steps first).
  const auto start = std::chrono::steady_clock::now();
  while (cam.WrittenFrames == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    QTest::qWait(20);
  QTest::qWait(2000);
  EXPECT_TRUE(cam.Recording) << "a still screen is no error";
  const uint32_t stoppedAt = cam.Clock() - cam.StartTick;
  const auto stopAt = std::chrono::steady_clock::now();
  cam.StopRecording();
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2)) << "the stop stalled";
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
  const Probe p = ProbeFile(file);
  EXPECT_EQ(p.width, 640);
  // The one frame at position 0, repeated by empty chunks, and once more at
  // the stop's position so the file lasts as long as the recording.
  const std::vector<int> at = FramePositions(file);
  ASSERT_EQ(at.size(), 2u) << "a frame without a new picture was compressed again";
  EXPECT_EQ(at[0], 0);
  EXPECT_NEAR(at[1], StopPosition(stoppedAt, 100), 1);
  EXPECT_EQ(cam.WrittenFrames.load(), 2);
  EXPECT_NEAR(Duration(file), (at[1] + 1) / 10.0, 0.15) << "the positions between are not repeats";
  const QByteArray f = Frame(file, 1);
  ASSERT_GE(f.size(), 640 * 480 * 4);
  EXPECT_NEAR(static_cast<uint8_t>(f[(400 * 640 + 600) * 4 + 0]), 0xee, 12);
}

TEST_F(PortalRecording, FramesFillThePositionsOfTheirTimestamps) {
  if (Mode() != "BGRx") GTEST_SKIP() << "runs beside the mock in mode BGRx";
  TScreenCamNS cam(nullptr);
  const QString file = dir.filePath("1.avi");
  const uint32_t stoppedAt = RecordFor(cam, file, 100, 2000);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
  const std::vector<int> at = FramePositions(file);
  ASSERT_FALSE(at.empty());
  // 30 frames a second for 10 positions a second: every position has a new
  // frame of its own, and the file ends at the stop's position.
  EXPECT_NEAR(at.back(), StopPosition(stoppedAt, 100), 1);
  EXPECT_EQ(static_cast<int>(at.size()), cam.WrittenFrames.load());
  EXPECT_GE(static_cast<int>(at.size()), at.back() + 1 - 3);
  EXPECT_EQ(at.back() + 1, cam.WrittenFrames.load() + cam.DroppedFrames.load());
}

TEST_F(PortalRecording, LateTimestampsPlaceFramesWhenTheyWereMade) {
  if (Mode() != "late") GTEST_SKIP() << "runs beside the mock in mode late";
  TScreenCamNS cam(nullptr);
  const QString file = dir.filePath("1.avi");
  const uint32_t stoppedAt = RecordFor(cam, file, 100, 2000);
  const std::vector<int> at = FramePositions(file);
  ASSERT_GE(at.size(), 10u);
  EXPECT_NEAR(at.back(), StopPosition(stoppedAt, 100), 1);
  // Each frame was made 500 ms before it came: at the stop the newest one
  // belongs about five positions back, so the positions after it repeat it
  // (empty chunks) up to the stop's own, which closes the file. Timed by
  // their arrival they would all have frames of their own.
  const int beforeLast = at[at.size() - 2];
  EXPECT_GE(at.back() - beforeLast - 1, 3) << "positions before the stop's had frames of their own";
  EXPECT_LE(at.back() - beforeLast - 1, 7);
}

TEST_F(PortalRecording, CancelledDialogSaysSoOnce) {
  if (Mode() != "cancel") GTEST_SKIP() << "runs beside the mock in mode cancel";
  TScreenCamNS cam(nullptr);
  const QString file = dir.filePath("1.avi");
  ASSERT_TRUE(cam.StartRecording(&area, file));
  const auto start = std::chrono::steady_clock::now();
  while (cam.RecordThread && !cam.RecordThread->Finished() &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    QTest::qWait(20);
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  EXPECT_FALSE(cam.Recording);
  ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
  EXPECT_EQ(messages[0].toStdString(),
            plat::PortalStatusMessage(plat::PortalStatus::Cancelled, QString()).toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
