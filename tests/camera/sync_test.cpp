// Picture and sound start together: a clip with white flashes and beeps at
// the same instants is played by mpv (which keeps its own picture and sound
// in step) on the screen and into the null sink while the camera records;
// in the merged file each beep must begin within 40 ms of its flash.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <cmath>
#include <iostream>

#include "tests/camera/camera_support.h"

using namespace camtest;

namespace {

constexpr int kMspf = 10;  // one frame every 10 ms: the flash is placed to 10 ms

// Times in seconds at which a flash begins: the first frame of each run of
// at least 50 ms of bright frames.
std::vector<double> FlashTimes(const std::vector<QImage>& frames) {
  std::vector<double> out;
  const size_t minRun = 50 / kMspf;
  size_t run = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    // The middle of the player's picture (frames of 640 x 480 scaled to 32 x 24).
    const QImage& f = frames[i];
    int sum = 0, n = 0;
    for (int y = 10; y < 12; ++y)
      for (int x = 12; x < 14; ++x, ++n) sum += qGray(f.pixel(x, y));
    run = n && sum / n > 128 ? run + 1 : 0;
    if (run == minRun) out.push_back(double(i + 1 - minRun) * kMspf / 1000.0);
  }
  return out;
}

// Times in seconds at which a beep begins (8000 samples a second): the first
// loud sample of at least 100 ms of loud 10 ms windows, so a click is none.
std::vector<double> BeepTimes(const std::vector<int16_t>& s) {
  std::vector<double> out;
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  const int threshold = peak / 4;
  constexpr size_t kWindow = 80, kMinWindows = 10;
  size_t loudWindows = 0;
  for (size_t w = 0; (w + 1) * kWindow <= s.size(); ++w) {
    int windowPeak = 0;
    for (size_t i = w * kWindow; i < (w + 1) * kWindow; ++i)
      windowPeak = std::max(windowPeak, std::abs(int(s[i])));
    loudWindows = windowPeak > threshold ? loudWindows + 1 : 0;
    if (loudWindows == kMinWindows) {
      size_t first = (w + 1 - kMinWindows) * kWindow;
      while (std::abs(int(s[first])) <= threshold) ++first;
      out.push_back(double(first) / 8000.0);
    }
  }
  return out;
}

// QUILLO_SYNC_SECONDS sets the clip's length (6.5 s by default; the second
// flash comes 2 s before its end), for measuring a long recording by hand.
TEST(CameraSync, EachBeepLandsWithin40msOfItsFlash) {
  CameraFixture f;
  auto& cam = *f.camera;
  const QString clip = f.dir.filePath("clip.mkv");
  const double length = qEnvironmentVariableIsSet("QUILLO_SYNC_SECONDS")
                            ? qEnvironmentVariable("QUILLO_SYNC_SECONDS").toDouble()
                            : 6.5;
  const double second = length - 2.0;
  const QString enable =
      QString("between(t,2,2.2)+between(t,%1,%2)").arg(second).arg(second + 0.2);
  ASSERT_EQ(QProcess::execute(
                "ffmpeg",
                {"-v", "error", "-y", "-f", "lavfi", "-i", QString("color=c=black:s=320x240:r=50:d=%1").arg(length),
                 "-f", "lavfi", "-i", QString("sine=frequency=1000:sample_rate=48000:d=%1").arg(length),
                 "-filter_complex",
                 "[0:v]drawbox=x=0:y=0:w=320:h=240:color=white:t=fill:enable='" + enable +
                     "'[v];[1:a]volume=volume='if(" + enable + ",1,0)':eval=frame[a]",
                 "-map", "[v]", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
                 "pcm_s16le", clip}),
            0);
  FixRegion(cam, QRect(0, 0, 640, 480));
  cam.DrawAreaCapture = false;
  cam.RecordCursor = false;
  cam.SelectedCompressor = f.CatalogueIndex("MSVC");
  cam.SetPlayBack_FPS(1000 / kMspf);
  cam.SetRecord_MSPF(kMspf);
  cam.UseAudioRecord = true;
  const QString target = f.dir.filePath("sync.avi");
  ASSERT_TRUE(cam.StartRecording(target));
  ASSERT_TRUE(f.WaitForFrames());
  QProcess player;
  player.start("mpv", {"--no-config", "--really-quiet", "--vo=x11", "--hwdec=no",
                       "--no-border", "--ontop", "--geometry=320x240+100+100",
                       "--audio-device=pulse/rec_sink", "--keep-open=no", clip});
  ASSERT_TRUE(player.waitForStarted());
  ASSERT_TRUE(player.waitForFinished(static_cast<int>(length * 1000) + 30000));
  QTest::qWait(300);
  cam.StopRecording();
  cam.WaitForRecordingThread();
  ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join("; ").toStdString();

  const std::vector<double> flashes = FlashTimes(DecodeAllFrames(target, 32, 24));
  const std::vector<double> beeps = BeepTimes(DecodeSound(target));
  ASSERT_EQ(flashes.size(), 2u);
  ASSERT_EQ(beeps.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const double offsetMs = (beeps[i] - flashes[i]) * 1000.0;
    std::cout << "flash " << i << " at " << flashes[i] << " s, beep at " << beeps[i]
              << " s: sound " << offsetMs << " ms after the picture\n";
    EXPECT_LE(std::abs(offsetMs), 40.0);
  }
}

}  // namespace
