// The screen camera with sound through the portal, beside the mock backend
// in mode vanish: the stream goes away while the camera records; the
// recording stops by itself, keeps its picture and sound in the saved file
// and says why (the source's sentence) and where the part was saved.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/capture/frame_source.h"
#include "tests/camera/camera_support.h"

namespace {

using namespace camtest;

TEST(PortalCamera, VanishingStreamKeepsPictureAndSoundAndSaysSo) {
  const char* mode = std::getenv("QUILLO_MOCK_PORTAL");
  if (!mode || std::string(mode) != "vanish") GTEST_SKIP() << "runs beside the mock in mode vanish";
  plat::SetCaptureBackend(plat::CaptureBackend::Portal);
  CameraFixture f;
  auto& cam = *f.camera;
  cam.ScreenRegion = quillo::FixedStable;
  cam.ScreenLeft = 0;
  cam.ScreenTop = 0;
  cam.ScreenWidth = 640;
  cam.ScreenHeight = 480;
  cam.RecordCursor = false;
  cam.SetRecord_MSPF(20);
  cam.SetPlayBack_FPS(50);
  cam.UseAudioRecord = true;
  // Speech into the null sink the camera records from, for the whole time.
  QProcess speech;
  speech.start("sh", {"-c", "espeak-ng --stdout 'one two three four five six seven eight' | "
                            "paplay -d rec_sink"});
  ASSERT_TRUE(speech.waitForStarted());
  const QString target = f.dir.filePath("vanish.avi");
  ASSERT_TRUE(cam.StartRecording(target));
  // The mock's source goes about a second after its first frame.
  const auto start = std::chrono::steady_clock::now();
  while (cam.RecordingThreadRuns() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    QTest::qWait(20);
  EXPECT_FALSE(cam.RecordingThreadRuns()) << "the recording went on after the stream ended";
  cam.StopRecording();
  cam.WaitForRecordingThread();
  speech.waitForFinished(10000);

  // The source's sentence, then where the part was saved; no capture error
  // of the camera's own and no offer of another compressor (the compressor
  // is not to blame). Beside the mock there is no X server, so no catalogue:
  // the start asks once to take the default compressor.
  ASSERT_EQ(f.errors.size(), 2) << f.errors.join(" | ").toStdString();
  EXPECT_TRUE(f.errors[0].contains(QStringLiteral("已结束"))) << f.errors[0].toStdString();
  EXPECT_TRUE(f.errors[1].contains(QStringLiteral("录像在出错前录下的部分已保存为")) &&
              f.errors[1].contains(target))
      << f.errors[1].toStdString();
  EXPECT_LE(f.questions.size(), 1) << f.questions.join(" | ").toStdString();
  for (const QString& q : f.questions) EXPECT_FALSE(q.contains("Not recording")) << q.toStdString();

  ASSERT_EQ(StreamKinds(target), (QStringList{"video", "audio"}));
  EXPECT_EQ(VideoField(target, "width"), "640");
  EXPECT_EQ(VideoField(target, "height"), "480");
  const QImage frame = DecodeFrame(target, 3, 640, 480);
  ASSERT_FALSE(frame.isNull());
  const QColor c = frame.pixelColor(100, 100);
  EXPECT_NEAR(c.red(), 0x11, 12);
  EXPECT_NEAR(c.green(), 0x88, 12);
  EXPECT_NEAR(c.blue(), 0xee, 12);
  const std::vector<int16_t> sound = DecodeSound(target);
  EXPECT_GE(sound.size(), 8000u / 2) << "less than half a second of sound kept";
  EXPECT_GT(Rms(sound), 300.0) << "the kept sound is silent";
}

}  // namespace

int main(int argc, char** argv) {
  // No X server beside the mock: the camera's windows are not shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
