// The main window's configured stop key, given to the camera, stops a
// recording with sound as Esc does; each of the two keys is tried on a
// recording of its own, pressed on the real X screen with xdotool.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "camera/sound_flag.h"
#include "platform/x11/hotkeys.h"
#include "tests/camera/camera_support.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

struct SoundFlag {
  SoundFlag() { quillo::SoundRecording = true; }
  ~SoundFlag() { quillo::SoundRecording = false; }
};

}  // namespace

TEST(ConfiguredStopKey, StopsARecordingWithSoundAndEscStillDoes) {
  camtest::CameraFixture fx;
  const SoundFlag sound;
  quillo::TScreenCamera& camera = *fx.camera;
  camera.DrawAreaCapture = false;
  camtest::FixRegion(camera, QRect(0, 0, 320, 240));
  camera.SetConfiguredStopKey(plat::MOD_CONTROL, 'G', "Ctrl + G");
  for (const char* key : {"ctrl+g", "Escape"}) {
    SCOPED_TRACE(key);
    const QString file = fx.dir.filePath(QStringLiteral("%1.avi").arg(key).replace('+', '-'));
    ASSERT_TRUE(camera.StartRecording(file));
    ASSERT_TRUE(fx.WaitForFrames());
    QProcess::execute("xdotool", {"key", key});
    EXPECT_TRUE(WaitFor([&] { return !camera.Recording.load(); }, 5000)) << "the key did not stop it";
    camera.StopRecording();
    ASSERT_TRUE(WaitFor([&] { return !camera.RecordingThreadRuns(); }, 20000));
    EXPECT_TRUE(QFileInfo::exists(file));
  }
  EXPECT_TRUE(fx.errors.isEmpty()) << fx.errors.join("; ").toStdString();
}
