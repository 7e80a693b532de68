// The silent recorder through the portal, beside the mock backend: a stream
// that vanishes stops the recording, which keeps its frames and says why; a
// still screen records the one frame it got at every position and stops at
// once when asked.
#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/capture/frame_source.h"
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

// One decoded frame as bytes blue, green, red, alpha.
QByteArray Frame(const QString& file, int index) {
  QProcess p;
  p.start("ffmpeg", {"-v", "error", "-i", file, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index),
                     "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  p.waitForFinished(30000);
  return p.readAllStandardOutput();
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

TEST_F(PortalRecording, StillScreenRecordsItsFrameAndStopsAtOnce) {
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
  const auto stopAt = std::chrono::steady_clock::now();
  cam.StopRecording();
  if (cam.RecordThread) cam.RecordThread->WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2)) << "the stop stalled";
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
  const Probe p = ProbeFile(file);
  EXPECT_EQ(p.width, 640);
  EXPECT_GE(p.frames, 15);
  const QByteArray f = Frame(file, p.frames - 1);
  ASSERT_GE(f.size(), 640 * 480 * 4);
  EXPECT_NEAR(static_cast<uint8_t>(f[(400 * 640 + 600) * 4 + 0]), 0xee, 12);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
