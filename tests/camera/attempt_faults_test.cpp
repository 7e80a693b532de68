// Faults inside one recording attempt, each made to happen for real on a
// recording of the Xvfb screen with sound from the null sink: an event
// handler that throws at each stage of the attempt, a disk that is full when
// the temporary AVI file is finished, a sound file whose writes fail. Every
// one ends with one OnStop and the application restored, says what failed,
// calls nothing a success, and loses none of the recorded frames.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "camera/camera_files.h"
#include "camera/recording_attempt.h"
#include "recovery/recording_note.h"
#include "tests/camera/camera_support.h"

using namespace camtest;
using quillo::TScreenCamera;

namespace {

const char kThrown[] = "处理程序出错";

class AttemptFaults : public ::testing::Test, public CameraFixture {
 protected:
  void SetUp() override {
    FixRegion(*camera, QRect(100, 100, 320, 240));
    camera->DrawAreaCapture = false;
    camera->SelectedCompressor = CatalogueIndex("MSVC");
    camera->SetPlayBack_FPS(25);
    camera->SetRecord_MSPF(40);
    camera->SetUpdateRate(100);
    ASSERT_GE(camera->SelectedCompressor, 0);
  }
  void TearDown() override {
    quillo::camera::SetBeforeFinishHook({});
    for (const QString& f : KeptFiles()) QFile::remove(f);
    quillo::RemoveRecordingNote(quillo::CameraNoteFile(camera.get()));
  }
  QString Target(const QString& name) { return dir.path() + "/" + name; }

  // Lets a started recording record `ms` once frames come (when they come),
  // stops it if it still runs and waits for the thread.
  void RunToTheEnd(int ms) {
    if (WaitForFrames()) QTest::qWait(ms);
    if (camera->Recording) camera->StopRecording();
    camera->WaitForRecordingThread();
  }
  void Record(const QString& target, int ms) {
    ASSERT_TRUE(camera->StartRecording(target));
    RunToTheEnd(ms);
  }
  // The files the kept-files message names ("... 文件已保留在 A 和 B").
  QStringList KeptFiles() const {
    const QString kept = errors.filter(QStringLiteral("文件已保留在 ")).value(0);
    if (kept.isEmpty()) return {};
    return kept.section(QStringLiteral("文件已保留在 "), 1).split(QStringLiteral(" 和 "));
  }
  // Partial saves (".quillo-save-*") left anywhere under the test's folder.
  QStringList PartialSaves() const {
    QStringList found;
    for (QDirIterator it(dir.path(), {".quillo-save-*"}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
      found << it.next();
    return found;
  }
  std::string Said() const {
    return "errors: " + errors.join("; ").toStdString() + " | savings: " +
           savings.join("; ").toStdString();
  }
};

// The descriptors this process holds open on `file`.
std::vector<int> OpenDescriptorsOf(const QString& file) {
  const QString wanted = QFileInfo(file).canonicalFilePath();
  std::vector<int> found;
  for (const QFileInfo& link : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files))
    if (link.symLinkTarget() == wanted) found.push_back(link.fileName().toInt());
  return found;
}

}  // namespace

// A handler that throws, at each stage of the attempt (before the first
// frame, during the capture, during the merge, in the stop itself, and an
// error handler that throws as well): the attempt still ends with OnStop once
// and the application's windows back, and the thrown text is said. Frames
// cut off by the failure are kept and named, never saved half nor called a
// success; a throw before any frame keeps nothing (also after an earlier
// recording of this camera had frames); a throw in the stop, when the
// capture is over, does not keep the whole recording from its save.
TEST_F(AttemptFaults, AThrowingHandlerStillEndsWithOneStopAndTheRestore) {
  QWidget app;
  app.setWindowTitle(QStringLiteral("应用窗口"));
  app.resize(300, 200);
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  camera->MinimizeAppOnStart = true;
  camera->RestoreAppOnStop = true;
  camera->UseAudioRecord = true;
  enum Outcome { Kept, Nothing, Saved };
  struct Case {
    const char* stage;
    Outcome outcome;
    std::function<void()> arm;
  };
  auto thrower = [] { throw std::runtime_error(kThrown); };
  auto throwDuringTheCapture = [&] {
    camera->OnUpdate = [&](TScreenCamera* c) {
      if (c->CapturedFrames > 5) thrower();
    };
  };
  const Case cases[] = {
      {"capture", Kept, throwDuringTheCapture},
      {"start", Nothing, [&] { camera->OnStart = [&](TScreenCamera*) { thrower(); }; }},
      {"save", Kept,
       [&] { camera->OnSaving = [&](TScreenCamera*, int, const QString&, bool&) { thrower(); }; }},
      {"stop", Saved,
       [&] {
         camera->OnStop = [&](TScreenCamera*) {
           ++stops;
           thrower();
         };
       }},
      {"error", Kept,
       [&] {
         throwDuringTheCapture();
         camera->OnError = [&](TScreenCamera*, const QString& m) {
           errors << m;
           thrower();
         };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    // The fixture's handlers again, then the thrower.
    camera->OnStart = [this](TScreenCamera*) { ++starts; };
    camera->OnStop = [this](TScreenCamera*) { ++stops; };
    camera->OnUpdate = nullptr;
    camera->OnError = [this](TScreenCamera*, const QString& m) { errors << m; };
    camera->OnSaving = [this](TScreenCamera*, int percent, const QString& caption, bool&) {
      if (percent == 100) savings << caption;
    };
    errors.clear();
    savings.clear();
    stops = 0;
    c.arm();
    const QString target = Target(QStringLiteral("%1.avi").arg(c.stage));
    ASSERT_TRUE(camera->StartRecording(target));
    EXPECT_TRUE(app.isMinimized()) << "the recording's start minimises the application";
    RunToTheEnd(800);
    EXPECT_FALSE(camera->RecordingThreadRuns());
    EXPECT_FALSE(camera->Recording.load());
    EXPECT_EQ(stops.load(), 1) << Said();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.isMinimized(); }, 3000))
        << "the application was not restored";
    EXPECT_TRUE(errors.contains(QString::fromUtf8(kThrown))) << Said();
    EXPECT_TRUE(PartialSaves().isEmpty()) << PartialSaves().join(", ").toStdString();
    const QStringList kept = KeptFiles();
    if (c.outcome == Saved) {
      EXPECT_EQ(StreamKinds(target), (QStringList{"video", "audio"})) << Said();
      EXPECT_TRUE(kept.isEmpty()) << Said();
    } else {
      EXPECT_FALSE(savings.contains("Saving Success...")) << Said();
      EXPECT_FALSE(QFileInfo::exists(target)) << "a recording cut by a failure was saved";
    }
    if (c.outcome == Kept) {
      ASSERT_EQ(kept.size(), 2) << Said();
      EXPECT_EQ(StreamKinds(kept[0]), QStringList{"video"}) << kept[0].toStdString();
      EXPECT_GT(VideoField(kept[0], "nb_frames").toInt(), 5);
      EXPECT_TRUE(kept[1].endsWith(".wav")) << kept[1].toStdString();
      EXPECT_TRUE(QFileInfo::exists(kept[1]));
    }
    if (c.outcome == Nothing) {
      EXPECT_TRUE(kept.isEmpty()) << "nothing was recorded, yet files were kept: " << Said();
      EXPECT_FALSE(QFileInfo::exists(camera->TempVideoFile));
      EXPECT_FALSE(QFileInfo::exists(camera->TempAudioFile));
    }
    for (const QString& f : kept) QFile::remove(f);
    quillo::RemoveRecordingNote(quillo::CameraNoteFile(camera.get()));
  }
}

// The disk is full just when the temporary AVI file is finished (its index
// and header): the release's failure is said with the merge's text for a
// failed write, the recording is not called a success, and the frames it
// holds are still saved, with the user told that it is the part before the
// failure.
TEST_F(AttemptFaults, ATemporaryFileThatCannotBeFinishedIsAFailure) {
  auto window = ColourWindow(QRect(100, 100, 320, 240), QColor(40, 90, 200));
  FullDisk disk;
  quillo::camera::SetBeforeFinishHook(
      [&disk](const QString& video) { disk.Limit(static_cast<rlim_t>(QFileInfo(video).size())); });
  // The disk has room again for the merge.
  camera->OnStop = [this, &disk](TScreenCamera*) {
    disk.Lift();
    ++stops;
  };
  const QString target = Target("unfinished.avi");
  Record(target, 1200);
  disk.Lift();
  ASSERT_FALSE(errors.isEmpty());
  EXPECT_EQ(errors[0], "Error: writing files!") << Said();
  EXPECT_FALSE(savings.contains("Saving Success...")) << Said();
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(questions.isEmpty()) << questions.join("; ").toStdString();
  ASSERT_EQ(StreamKinds(target), QStringList{"video"}) << Said();
  EXPECT_TRUE(errors.last().contains(target)) << Said();
  EXPECT_GT(VideoField(target, "nb_frames").toInt(), 5);
  EXPECT_FALSE(DecodeFrame(target, 0, 320, 240).isNull());
}

// The sound file's writes fail halfway (its descriptor now leads to a full
// device): the failure is said, nothing is saved or called a success, and
// the picture and the sound recorded so far are kept and named.
TEST_F(AttemptFaults, ASoundFileThatFailsIsReportedAndTheRecordingKept) {
  camera->UseAudioRecord = true;
  const QString target = Target("sound.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  ASSERT_TRUE(WaitForFrames());
  QTest::qWait(500);
  const std::vector<int> wav = OpenDescriptorsOf(camera->TempAudioFile);
  ASSERT_FALSE(wav.empty()) << "the sound file is not open";
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (int fd : wav) ASSERT_EQ(::dup2(full, fd), fd);
  ::close(full);
  QTest::qWait(800);
  camera->StopRecording();
  camera->WaitForRecordingThread();
  EXPECT_TRUE(errors.contains("Error: writing files!")) << Said();
  EXPECT_FALSE(savings.contains("Saving Success...")) << Said();
  EXPECT_EQ(stops.load(), 1);
  EXPECT_FALSE(QFileInfo::exists(target));
  const QStringList kept = KeptFiles();
  ASSERT_EQ(kept.size(), 2) << Said();
  EXPECT_EQ(StreamKinds(kept[0]), QStringList{"video"});
  EXPECT_FALSE(DecodeFrame(kept[0], 0, 320, 240).isNull());
  EXPECT_TRUE(kept[1].endsWith(".wav"));
  EXPECT_GT(QFileInfo(kept[1]).size(), 44) << "the sound before the failure is kept";
}
