// The capture cycle and the writing thread apart: a slow writer (the hook
// before each write sleeps, as a slow compressor would) no longer costs the
// capture its positions; a full queue drops positions and counts them; a
// stop writes out what is queued; a failed write keeps what was written.
// Real recordings under Xvfb, the files probed with ffprobe.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <chrono>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <thread>

#include "camera/recording_attempt.h"
#include "tests/camera/camera_support.h"

using namespace camtest;
using quillo::TScreenCamera;

namespace {

// The positions the writing thread was handed, in order.
struct WriteLog {
  std::mutex lock;
  std::vector<int64_t> indices;
  std::atomic<int> count{0};
  void Add(int64_t index) {
    std::lock_guard guard(lock);
    indices.push_back(index);
    ++count;
  }
};

class Queue : public ::testing::Test, public CameraFixture {
 protected:
  void SetUp() override {
    window = ColourWindow(QRect(100, 100, 320, 240), QColor(30, 160, 60));
    FixRegion(*camera, QRect(100, 100, 320, 240));
    camera->DrawAreaCapture = false;
    camera->SelectedCompressor = CatalogueIndex("MSVC");
    camera->SetPlayBack_FPS(25);
    camera->SetRecord_MSPF(40);  // a slot of 40 ms
    ASSERT_GE(camera->SelectedCompressor, 0);
  }
  void TearDown() override { quillo::camera::SetBeforeWriteHook({}); }

  // Each write waits `ms` first when `every` divides its position.
  void SlowWriter(int ms, int every = 1) {
    quillo::camera::SetBeforeWriteHook([this, ms, every](int64_t index) {
      log.Add(index);
      if (index % every == 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
  }

  // The file holds one frame or one empty frame for every position up to
  // the last written, and the writing thread wrote positions in order.
  void ExpectIndexHolds(const QString& file) {
    const int written = camera->CapturedFrames, dropped = camera->DroppedFrames;
    EXPECT_EQ(VideoField(file, "nb_frames").toInt(), written + dropped);
    std::lock_guard guard(log.lock);
    EXPECT_EQ(static_cast<int>(log.indices.size()), written);
    ASSERT_FALSE(log.indices.empty());
    EXPECT_EQ(log.indices.back() + 1, written + dropped);
    for (size_t i = 1; i < log.indices.size(); ++i)
      EXPECT_LT(log.indices[i - 1], log.indices[i]) << "at " << i;
  }
  QString Target(const QString& name) { return dir.path() + "/" + name; }

  std::unique_ptr<QWidget> window;
  WriteLog log;
};

TEST_F(Queue, AWriterThatStallsNowAndThenCostsNoPosition) {
  // Every fourth write takes over two slots: the capture, waiting for the
  // writer, lost two positions of every four; the queue absorbs it.
  SlowWriter(90, 4);
  const QString target = Target("stalls.avi");
  ASSERT_TRUE(RecordFor(target, 3000));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  const int written = camera->CapturedFrames, dropped = camera->DroppedFrames;
  EXPECT_GE(written, 60);
  // A grab of a loaded machine may still miss a slot now and then.
  EXPECT_LE(dropped, written / 20) << written << " written";
  ExpectIndexHolds(target);
}

TEST_F(Queue, AFullQueueDropsPositionsAndTheFileKeepsItsIndex) {
  // Each write takes two and a half slots: the queue stays full.
  SlowWriter(100);
  const QString target = Target("full.avi");
  ASSERT_TRUE(RecordFor(target, 2000));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  const int written = camera->CapturedFrames, dropped = camera->DroppedFrames;
  EXPECT_GT(dropped, written) << written << " written";
  ExpectIndexHolds(target);
  // The empty positions play as the frame before: the length stays right.
  const auto frames = DecodeAllFrames(target, 32, 24);
  // (ffmpeg's constant-rate output may repeat the last frame once more.)
  EXPECT_NEAR(static_cast<int>(frames.size()), written + dropped, 1);
  EXPECT_NEAR(DurationSeconds(target), (written + dropped) / 25.0, 0.1);
}

TEST_F(Queue, AStopWritesEveryQueuedFrameIntoTheFile) {
  SlowWriter(100);
  const QString target = Target("drain.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  QElapsedTimer t;
  t.start();
  while (log.count < 6 && camera->RecordingThreadRuns() && t.elapsed() < 10000) QTest::qWait(5);
  camera->StopRecording();
  const int atStop = log.count;
  camera->WaitForRecordingThread();
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  // The queue was full (three frames) at the stop: they are in the file.
  EXPECT_GE(log.count - atStop, 2) << atStop << " at the stop";
  ExpectIndexHolds(target);
  EXPECT_EQ(savings.value(savings.size() - 1), "Saving Success...");
}

TEST_F(Queue, AFailedWriteOnTheWritingThreadKeepsWhatWasWritten) {
  // The queue is full when the disk fills: the frames still queued are not
  // written after the failed one, what was written is saved.
  SlowWriter(60);
  camtest::FullDisk disk;
  const QString target = Target("failed.avi");
  camera->OnSaving = [&](TScreenCamera*, int percent, const QString& caption, bool&) {
    if (percent == 0) disk.Lift();
    if (percent == 100) savings << caption;
  };
  disk.Limit(48 * 1024);
  ASSERT_TRUE(camera->StartRecording(target));
  QElapsedTimer t;
  t.start();
  while (camera->RecordingThreadRuns() && t.elapsed() < 20000) QTest::qWait(20);
  camera->WaitForRecordingThread();
  ASSERT_EQ(errors.size(), 2) << errors.join("; ").toStdString();
  EXPECT_EQ(errors[0], "Error on write data to AVI stream.");
  EXPECT_TRUE(errors[1].contains(target)) << errors[1].toStdString();
  EXPECT_TRUE(questions.isEmpty()) << questions.join("; ").toStdString();
  EXPECT_FALSE(camera->Recording.load());
  const int written = camera->CapturedFrames;
  EXPECT_GT(written, 0);
  // Every write the hook saw succeeded but the last.
  EXPECT_EQ(log.count.load(), written + 1);
  EXPECT_EQ(StreamKinds(target), QStringList{"video"});
  EXPECT_GE(VideoField(target, "nb_frames").toInt(), written);
  EXPECT_FALSE(DecodeFrame(target, written - 1, 320, 240).isNull());
}

}  // namespace
