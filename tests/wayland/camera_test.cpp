// The screen camera with sound through the portal, beside the mock backend.
// Mode vanish: the stream goes away while the camera records; the recording
// stops by itself, keeps its picture and sound in the saved file and says
// why (the source's sentence) and where the part was saved. Modes still and
// late: frames go to the positions of the times the desktop made them, a
// position without a new frame repeats the last one, and the picture lasts
// until the stop, as the sound does.
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/capture/frame_source.h"
#include "tests/camera/camera_support.h"

namespace {

using namespace camtest;

std::string Mode() {
  const char* mode = std::getenv("QUILLO_MOCK_PORTAL");
  return mode ? mode : "";
}

// The positions of the video's chunks that hold a picture (the empty ones
// repeat the picture before), in the stream's time base: one a position.
std::vector<int> PicturePositions(const QString& file) {
  std::vector<int> positions;
  const QString out = QString::fromUtf8(Run(
      "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,size", "-of",
                  "csv=p=0", file}));
  for (const QString& line : out.split('\n')) {
    const QStringList f = line.trimmed().split(',');
    if (f.size() == 2 && f[1].toInt() > 0) positions.push_back(f[0].toInt());
  }
  return positions;
}

// The camera as the host sets it for a full recording with sound of the
// mock's 640x480 picture, at 50 positions a second.
void SetUpPortalCamera(CameraFixture& f) {
  plat::SetCaptureBackend(plat::CaptureBackend::Portal);
  auto& cam = *f.camera;
  FixRegion(cam, QRect(0, 0, 640, 480));
  cam.RecordCursor = false;
  cam.SetRecord_MSPF(20);
  cam.SetPlayBack_FPS(50);
  cam.UseAudioRecord = true;
}

// What any recording beside the mock must show: the stream's size, written
// plus dropped positions = the file's, a picture and a sound that end
// together (the stop's picture closes the video), no message.
void ExpectWholeRecording(CameraFixture& f, const QString& target,
                          const std::vector<int>& positions) {
  EXPECT_TRUE(f.errors.isEmpty()) << f.errors.join(" | ").toStdString();
  ASSERT_EQ(StreamKinds(target), (QStringList{"video", "audio"}));
  EXPECT_EQ(VideoField(target, "width"), "640");
  ASSERT_FALSE(positions.empty());
  const int count = VideoField(target, "nb_frames").toInt();
  EXPECT_EQ(positions.back() + 1, count) << "the file does not end with the stop's picture";
  EXPECT_EQ(f.camera->CapturedFrames + f.camera->DroppedFrames, count);
  EXPECT_EQ(static_cast<int>(positions.size()), f.camera->CapturedFrames.load());
  const double soundSeconds = static_cast<double>(DecodeSound(target).size()) / 8000.0;
  // The sound input closes after the capture has ended, so the sound may
  // run on by the stop's latency (longer on a loaded machine); a video that
  // stops at its last new picture would be seconds short.
  const double pictureSeconds = count / 50.0;
  EXPECT_LE(pictureSeconds, soundSeconds + 0.2) << "the picture outlasts the sound";
  EXPECT_GE(pictureSeconds, soundSeconds - 0.6) << "picture and sound end apart";
}

TEST(PortalCamera, VanishingStreamKeepsPictureAndSoundAndSaysSo) {
  const char* mode = std::getenv("QUILLO_MOCK_PORTAL");
  if (!mode || std::string(mode) != "vanish") GTEST_SKIP() << "runs beside the mock in mode vanish";
  CameraFixture f;
  SetUpPortalCamera(f);
  auto& cam = *f.camera;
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

TEST(PortalCamera, StillScreenIsWrittenAtItsStartAndAtTheStop) {
  if (Mode() != "still") GTEST_SKIP() << "runs beside the mock in mode still";
  CameraFixture f;
  SetUpPortalCamera(f);
  const QString target = f.dir.filePath("still.avi");
  ASSERT_TRUE(f.camera->StartRecording(target));
  ASSERT_TRUE(f.WaitForFrames());
  QTest::qWait(2000);
  EXPECT_TRUE(f.camera->Recording) << "a still screen is no error";
  const auto stopAt = std::chrono::steady_clock::now();
  f.camera->StopRecording();
  f.camera->WaitForRecordingThread();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(3)) << "the stop stalled";

  // The one frame at position 0, repeated by empty chunks, and once more at
  // the stop's position: 2 s at 50 positions a second.
  const std::vector<int> at = PicturePositions(target);
  ASSERT_EQ(at.size(), 2u) << "a grab without a new frame was written again";
  EXPECT_EQ(at[0], 0);
  EXPECT_GE(at[1], 95);
  ExpectWholeRecording(f, target, at);
  const QImage last = DecodeFrame(target, 1, 640, 480);  // the second picture decoded
  ASSERT_FALSE(last.isNull());
  EXPECT_NEAR(last.pixelColor(600, 400).blue(), 0xee, 12);
}

TEST(PortalCamera, FramesGoWhereTheDesktopMadeThem) {
  if (Mode() != "late") GTEST_SKIP() << "runs beside the mock in mode late";
  CameraFixture f;
  SetUpPortalCamera(f);
  const QString target = f.dir.filePath("late.avi");
  ASSERT_TRUE(f.RecordFor(target, 3000));
  const std::vector<int> at = PicturePositions(target);
  ASSERT_GE(at.size(), 40u);
  // Each frame says it was made 500 ms before it came: at the stop the
  // newest one queued belongs 25 positions back (one frame period either
  // way), the positions after it repeat it, and the stop's picture closes
  // the file. Placed when they were taken from the stream they would fill
  // the positions up to the stop.
  const int gap = at.back() - at[at.size() - 2];
  EXPECT_GE(gap, 25 - 3) << "the frames were placed when they came, not when they were made";
  EXPECT_LE(gap, 25 + 3);
  // 30 frames a second, each at its own position: 2 of 5 positions empty.
  // (Frames made before the start come one a position at first, until the
  // positions of their own times pass the last one queued: the last second.)
  const size_t n = at.size();
  EXPECT_NEAR(at[n - 2] - at[n - 12], 10 * 50 / 30, 3);
  ExpectWholeRecording(f, target, at);
}

}  // namespace

int main(int argc, char** argv) {
  // No X server beside the mock: the camera's windows are not shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
