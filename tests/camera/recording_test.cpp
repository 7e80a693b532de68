// Real recordings of the screen camera under Xvfb with sound from the
// PulseAudio null sink: the merged files are probed with ffprobe and decoded
// with ffmpeg.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "camera/camera_files.h"
#include "tests/camera/camera_support.h"

using namespace camtest;
using quillo::TScreenCamera;

namespace {

// Speech played into the null sink the recorder listens to, from now on.
std::unique_ptr<QProcess> Speak(const QString& words) {
  auto p = std::make_unique<QProcess>();
  p->start("sh", {"-c", "espeak-ng --stdout \"$0\" | paplay -d rec_sink", words});
  p->waitForStarted();
  return p;
}

void MovePointer(int x, int y) {
  QProcess::execute("xdotool", {"mousemove", QString::number(x), QString::number(y)});
}

bool Near(QColor a, QColor b, int tolerance = 24) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

class Recording : public ::testing::Test, public CameraFixture {
 protected:
  void SetUp() override {
    camera->ScreenRegion = quillo::FixedStable;
    camera->ScreenLeft = 100;
    camera->ScreenTop = 100;
    camera->ScreenWidth = 320;
    camera->ScreenHeight = 240;
    camera->DrawAreaCapture = false;  // the frame window stays out of the pictures
    camera->SelectedCompressor = CatalogueIndex("MSVC");
    camera->SetPlayBack_FPS(25);
    camera->SetRecord_MSPF(40);
    ASSERT_GE(camera->SelectedCompressor, 0);
  }
  QString Target(const QString& name) { return dir.path() + "/" + name; }
};

TEST_F(Recording, WithSoundTheFileHasVideoThenSoundBothDecodeColoursAndCursorRight) {
  auto window = ColourWindow(QRect(100, 100, 320, 240), QColor(200, 30, 40));
  MovePointer(260, 220);
  camera->UseAudioRecord = true;
  const QString target = Target("1.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  ASSERT_TRUE(WaitForFrames());
  auto speech = Speak("one two three four five six seven");
  QTest::qWait(2500);
  camera->StopRecording();
  camera->WaitForRecordingThread();
  speech->waitForFinished();

  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_TRUE(questions.isEmpty()) << questions.join("; ").toStdString();
  EXPECT_EQ(StreamKinds(target), (QStringList{"video", "audio"}));
  EXPECT_EQ(VideoField(target, "codec_name"), "msvideo1");
  ASSERT_FALSE(savings.isEmpty());
  EXPECT_EQ(savings.last(), "Saving Success...");
  EXPECT_EQ(starts, 1);
  EXPECT_GE(stops, 1);
  EXPECT_FALSE(QFileInfo::exists(camera->TempVideoFile));
  EXPECT_FALSE(QFileInfo::exists(camera->TempAudioFile));
  EXPECT_FALSE(camera->Recording.load());

  const QImage frame = DecodeFrame(target, 10, 320, 240);
  ASSERT_FALSE(frame.isNull());
  EXPECT_TRUE(Near(frame.pixelColor(20, 20), QColor(200, 30, 40))) << frame.pixelColor(20, 20).name().toStdString();
  // The arrow's tip sits at the pointer (160, 120 inside the region): the
  // pixels just right of and below it are the cursor's, not the window's.
  int cursorPixels = 0;
  for (int y = 121; y < 135; ++y)
    for (int x = 161; x < 166; ++x)
      if (!Near(frame.pixelColor(x, y), QColor(200, 30, 40), 60)) ++cursorPixels;
  EXPECT_GT(cursorPixels, 10);

  const std::vector<int16_t> sound = DecodeSound(target);
  EXPECT_GT(sound.size(), 8000u * 2);
  EXPECT_GT(Rms(sound), 300.0);
}

}  // namespace
