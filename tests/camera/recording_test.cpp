// Real recordings of the screen camera under Xvfb with sound from the
// PulseAudio null sink: the merged files are probed with ffprobe and decoded
// with ffmpeg.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <csignal>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "camera/camera_files.h"
#include "recovery/recording_note.h"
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
    FixRegion(*camera, QRect(100, 100, 320, 240));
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
  EXPECT_EQ(starts.load(), 1);
  EXPECT_GE(stops.load(), 1);
  EXPECT_FALSE(QFileInfo::exists(camera->TempVideoFile));
  EXPECT_FALSE(QFileInfo::exists(camera->TempAudioFile));
  EXPECT_FALSE(camera->Recording.load());
  // The modes of any file the program creates, not those of a private
  // temporary file.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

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


// With FilterColor 1 the screen's colours are inverted; the owner's drawing
// after the filters keeps its colours, before them it is inverted with the
// picture. Without sound the file holds the video alone.
TEST_F(Recording, InvertedColoursOverlayAndNoSound) {
  auto window = ColourWindow(QRect(100, 100, 320, 240), QColor(200, 30, 40));
  MovePointer(1500, 900);
  camera->SetFilterColor(1);
  camera->OvelayDrawing = true;
  camera->OnOverlay = [](TScreenCamera*, QPainter& p, int, int) {
    p.fillRect(0, 0, 40, 40, QColor(0, 0, 255));
  };
  struct Case {
    bool before;
    QColor overlay;
  };
  for (const Case& c : {Case{false, QColor(0, 0, 255)}, Case{true, QColor(255, 255, 0)}}) {
    camera->EffectToOvelayDraw = c.before;
    const QString target = Target(c.before ? "before.avi" : "after.avi");
    ASSERT_TRUE(RecordFor(target, 600));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(StreamKinds(target), QStringList{"video"});
    const QImage frame = DecodeFrame(target, 3, 320, 240);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(Near(frame.pixelColor(200, 200), QColor(55, 225, 215)))
        << frame.pixelColor(200, 200).name().toStdString();
    EXPECT_TRUE(Near(frame.pixelColor(20, 20), c.overlay))
        << c.before << " " << frame.pixelColor(20, 20).name().toStdString();
  }
}

// A pause of two seconds leaves no gap: the file is as long as the time
// recorded, and the frames after the pause follow on without dropped ones.
TEST_F(Recording, APauseLeavesNoGap) {
  const QString target = Target("pause.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  ASSERT_TRUE(WaitForFrames());
  int pauses = 0, resumes = 0;
  camera->OnPause = [&](TScreenCamera*) { ++pauses; };
  camera->OnResume = [&](TScreenCamera*) { ++resumes; };
  QTest::qWait(1000);
  camera->PauseRecording();
  QTest::qWait(300);
  const int framesAtPause = camera->CapturedFrames;
  QTest::qWait(1700);
  camera->ResumeRecording();
  QTest::qWait(1000);
  camera->StopRecording();
  camera->WaitForRecordingThread();
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(pauses, 1);
  EXPECT_EQ(resumes, 1);
  EXPECT_LE(camera->DroppedFrames.load(), 3);
  const double seconds = DurationSeconds(target);
  EXPECT_GT(seconds, 1.7);
  EXPECT_LT(seconds, 2.7);
  EXPECT_GE(framesAtPause, 20);
  EXPECT_LE(framesAtPause, 34);
}

// The timed stop ends the recording in its second, without StopRecording.
TEST_F(Recording, ATimedStopEndsTheRecordingInItsSecond) {
  camera->TimedStop.Seconds = 2;
  camera->TimedStop.Enabled = 1;
  const QString target = Target("timed.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  QElapsedTimer t;
  t.start();
  while (camera->RecordingThreadRuns() && t.elapsed() < 15000) QTest::qWait(20);
  camera->WaitForRecordingThread();
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(camera->StopReason.load(), 1);
  const double seconds = DurationSeconds(target);
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 3.0);
  EXPECT_FALSE(camera->Recording.load());
}

// The compressor questions, answered through the message box seam.
TEST_F(Recording, CompressorQuestions) {
  struct Case {
    int selected;
    int answer;
    QString question;
    bool recorded;
  };
  const QString none = "You no selected compressor, use default compressor?";
  const QString failing = "Error: Not recording AVI file using current compressor.\r\nUse default compressor?";
  for (const Case& c : {Case{-1, plat::IDNO, none, false}, Case{-1, plat::IDYES, none, true},
                        Case{99, plat::IDYES, failing, true}, Case{99, plat::IDNO, failing, false}}) {
    errors.clear();
    questions.clear();
    answer = c.answer;
    camera->SelectedCompressor = c.selected;
    const QString target = Target(QString("q%1%2.avi").arg(c.selected).arg(c.answer));
    ASSERT_TRUE(camera->StartRecording(target));
    QTest::qWait(600);
    EXPECT_EQ(camera->Recording.load(), c.recorded) << "a No ends the recording by itself";
    if (!c.recorded) {
      EXPECT_EQ(camera->StopReason.load(), 2);
    }
    camera->StopRecording();
    camera->WaitForRecordingThread();
    EXPECT_EQ(questions, QStringList{c.question}) << c.selected << "/" << c.answer;
    EXPECT_EQ(QFileInfo::exists(target), c.recorded);
    if (c.recorded) {
      EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
      EXPECT_EQ(VideoField(target, "codec_name"), "msvideo1");
      EXPECT_EQ(camera->CodecName(), "MS Video Codec");
    } else {
      EXPECT_EQ(errors, QStringList{"User aborted!"});
    }
    EXPECT_FALSE(QFileInfo::exists(camera->TempVideoFile));
  }
}

// Microsoft Video 1 takes only sizes divisible by 4: 301 x 301 records at 304 x 304.
TEST_F(Recording, TheSizeIsAdjustedForTheCompressor) {
  camera->ScreenWidth = 301;
  camera->ScreenHeight = 301;
  const QString target = Target("301.avi");
  ASSERT_TRUE(RecordFor(target, 400));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(camera->ScreenWidth.load(), 304);
  EXPECT_EQ(camera->ScreenHeight.load(), 304);
  EXPECT_EQ(VideoField(target, "width"), "304");
  EXPECT_EQ(VideoField(target, "height"), "304");
}

// A cancelled save and a target another program holds locked both keep the
// file that was there.
TEST_F(Recording, AnExistingTargetStaysWhenTheSaveIsCancelledOrItIsLocked) {
  const QString target = Target("old.avi");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("an older recording");
  }
  camera->OnSaving = [](TScreenCamera*, int percent, const QString&, bool& go) {
    if (percent > 0) go = false;
  };
  ASSERT_TRUE(RecordFor(target, 800));
  EXPECT_EQ(errors, QStringList{"Error: user abort!"});
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "an older recording");
  f.close();
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.avi"});

  errors.clear();
  camera->OnSaving = nullptr;
  const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_TRUE(RecordFor(target, 400));
  ::close(fd);
  ASSERT_EQ(errors.size(), 2);
  EXPECT_EQ(errors[0], "Can not delete existing video file.");
  // What was recorded is kept, and the user is told where.
  EXPECT_TRUE(errors[1].startsWith(QStringLiteral("录像未能保存，文件已保留在 ")));
  const QString kept = errors[1].mid(errors[1].lastIndexOf(' ') + 1);
  EXPECT_TRUE(QFileInfo(kept).fileName().contains("tmpVideoStream-") && kept.endsWith(".avi")) << kept.toStdString();
  EXPECT_EQ(StreamKinds(kept), QStringList{"video"});
  QFile::remove(kept);
  EXPECT_FALSE(QFileInfo::exists(camera->TempVideoFile));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "an older recording");
}

// A target without a folder, or in a folder that does not exist, records nothing.
// The picture's temporary file can't be read back at the save: nothing is
// saved as a recording (not the sound alone), nothing is called a success,
// and both temporary files are kept and named.
TEST_F(Recording, AVideoThatCannotBeReadBackIsNotSavedAsSoundAlone) {
  camera->UseAudioRecord = true;
  camera->OnStop = [this](TScreenCamera* c) {
    ++stops;
    QFile video(c->TempVideoFile);
    if (video.open(QIODevice::WriteOnly | QIODevice::Truncate)) video.write("not an AVI any more");
  };
  const QString target = Target("nopicture.avi");
  ASSERT_TRUE(RecordFor(target, 600));
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(savings.contains("Saving Success...")) << savings.join("; ").toStdString();
  const QString kept = errors.filter(QStringLiteral("文件已保留在 ")).value(0);
  ASSERT_FALSE(kept.isEmpty()) << errors.join("; ").toStdString();
  const QString keptSound = kept.section(' ', -1);
  EXPECT_TRUE(keptSound.endsWith(".wav")) << kept.toStdString();
  EXPECT_TRUE(QFileInfo::exists(keptSound));
  QFile::remove(kept.section(' ', -3, -3));
  QFile::remove(keptSound);
  quillo::RemoveRecordingNote(quillo::CameraNoteFile(camera.get()));
}

// A target whose folder is missing, or that can't take a file of its name
// (the kernel's own folder, a name longer than a folder entry), is refused
// before anything is recorded.
TEST_F(Recording, TargetsThatCannotBeWrittenAreRefusedAtTheStart) {
  const QString tooLong = Target(QString(300, QLatin1Char('n')) + ".avi");
  for (const QString& target :
       {QString("1.avi"), Target("missing/1.avi"), QString("/proc/1.avi"), tooLong}) {
    errors.clear();
    stops = starts = 0;
    ASSERT_TRUE(camera->StartRecording(target));
    camera->WaitForRecordingThread();
    EXPECT_EQ(errors, QStringList{"Not exist file path."}) << target.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(starts.load(), 0) << target.toStdString();
    EXPECT_EQ(stops.load(), 1);
    EXPECT_FALSE(camera->Recording.load());
  }
}

// The millisecond clock wraps 2 s into the recording: the video goes on,
// the elapsed time grows and the timed stop fires.
TEST_F(Recording, TheClockWrapsDuringARecording) {
  QElapsedTimer real;
  real.start();
  camera->Now = [&real] { return static_cast<uint32_t>(0xFFFFFFFFu - 2000u + real.elapsed()); };
  camera->TimedStop.Seconds = 4;
  camera->TimedStop.Enabled = 1;
  const QString target = Target("wrap.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  QElapsedTimer t;
  t.start();
  while (camera->RecordingThreadRuns() && t.elapsed() < 12000) QTest::qWait(20);
  const bool stoppedByItself = !camera->RecordingThreadRuns();
  camera->StopRecording();
  camera->WaitForRecordingThread();
  EXPECT_TRUE(stoppedByItself);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_GE(DurationSeconds(target), 3.8);
  EXPECT_LT(DurationSeconds(target), 5.0);
  EXPECT_GE(camera->CapturedFrames.load(), 60);
}

// The region changes size while it is recorded (a monitor that becomes
// primary resizes a full-screen region): every frame keeps the size of the
// first, nothing is lost and no error is reported.
TEST_F(Recording, ARegionThatChangesSizeKeepsTheFrameSize) {
  auto window = ColourWindow(QRect(100, 100, 320, 240), QColor(200, 30, 40));
  MovePointer(1500, 900);
  const QString target = Target("resized.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  ASSERT_TRUE(WaitForFrames());
  QTest::qWait(400);
  camera->ScreenWidth = 200;
  camera->ScreenHeight = 160;
  QTest::qWait(400);
  camera->ScreenWidth = 400;
  camera->ScreenHeight = 320;
  QTest::qWait(400);
  camera->StopRecording();
  camera->WaitForRecordingThread();
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(VideoField(target, "width"), "320");
  EXPECT_EQ(VideoField(target, "height"), "240");
  EXPECT_GE(DurationSeconds(target), 1.1);
  // The last frame, taken after the region grew, is the window's colour
  // throughout: no sheared rows.
  const std::vector<QImage> frames = DecodeAllFrames(target, 320, 240);
  ASSERT_FALSE(frames.empty());
  const QImage& last = frames.back();
  for (const QPoint p : {QPoint(5, 5), QPoint(160, 120), QPoint(310, 230), QPoint(5, 230)})
    EXPECT_TRUE(Near(last.pixelColor(p), QColor(200, 30, 40)))
        << p.x() << "," << p.y() << " " << last.pixelColor(p).name().toStdString();
}

// A file that appears at the target while the recording runs (another copy
// of the program saved there) is never replaced: an automatic name moves on
// to the next free number, a typed one goes beside it, and the user is told.
TEST_F(Recording, AFileThatAppearsAtTheTargetIsNotReplaced) {
  struct Case {
    QString name, expected;
  };
  for (const Case& c : {Case{"1.avi", "2.avi"}, Case{"clip.avi", "clip (2).avi"}}) {
    errors.clear();
    const QString target = Target(c.name);
    const int startsBefore = starts;
    ASSERT_TRUE(camera->StartRecording(target));
    // This recording's frames (the count of the last one stays until they come).
    ASSERT_TRUE(QTest::qWaitFor([&] { return starts > startsBefore; }, 10000));
    ASSERT_TRUE(WaitForFrames());
    {
      QFile other(target);
      ASSERT_TRUE(other.open(QIODevice::WriteOnly));
      other.write("another program's recording");
    }
    QTest::qWait(300);
    camera->StopRecording();
    camera->WaitForRecordingThread();
    QFile other(target);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("another program's recording")) << c.name.toStdString();
    EXPECT_EQ(StreamKinds(Target(c.expected)), QStringList{"video"}) << c.expected.toStdString();
    ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
    EXPECT_TRUE(errors[0].contains(Target(c.expected))) << errors[0].toStdString();
  }
}

// Regions partly off the desktop record black there; empty ones record nothing.
TEST_F(Recording, RegionsOffTheDesktop) {
  auto window = ColourWindow(QRect(1700, 900, 220, 180), QColor(30, 200, 40));
  MovePointer(100, 1000);
  camera->ScreenLeft = 1800;
  camera->ScreenTop = 980;
  const QString target = Target("edge.avi");
  ASSERT_TRUE(RecordFor(target, 400));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  const QImage frame = DecodeFrame(target, 2, 320, 240);
  ASSERT_FALSE(frame.isNull());
  EXPECT_TRUE(Near(frame.pixelColor(50, 50), QColor(30, 200, 40)));
  EXPECT_TRUE(Near(frame.pixelColor(200, 200), QColor(0, 0, 0)));

  for (auto [w, h] : {std::pair{0, 240}, std::pair{320, -5}}) {
    errors.clear();
    camera->ScreenWidth = w;
    camera->ScreenHeight = h;
    const QString none = Target("none.avi");
    ASSERT_TRUE(camera->StartRecording(none));
    camera->WaitForRecordingThread();
    EXPECT_EQ(errors, QStringList{"Error capturing a frame from screen."});
    EXPECT_FALSE(QFileInfo::exists(none));
  }
}

// A sound input that can't be had ends the attempt with the recorder's own
// text: no question, no second attempt, no file.
TEST_F(Recording, ASoundInputThatCannotBeOpenedIsReported) {
  const QByteArray server = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", "unix:/nonexistent/quillo-test-socket");
  camera->UseAudioRecord = true;
  const QString target = Target("nosound.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  camera->WaitForRecordingThread();
  if (server.isEmpty())
    qunsetenv("PULSE_SERVER");
  else
    qputenv("PULSE_SERVER", server);
  ASSERT_EQ(errors.size(), 1) << errors.join("; ").toStdString();
  EXPECT_FALSE(errors[0].isEmpty());
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(starts.load(), 1);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(camera->StopReason.load(), 2);
  EXPECT_FALSE(camera->Recording.load());
}


// A target name with Chinese characters is written through "quillotmp-<tag>.avi"
// beside the temporary files and copied to its name; the copy made, the
// temporary one goes (each process has its own name, so they would pile up).
TEST_F(Recording, AChineseNameGoesThroughTheTemporaryCopy) {
  const QString target = Target(QString::fromUtf8("录像 1.avi"));
  ASSERT_TRUE(RecordFor(target, 400));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(StreamKinds(target), QStringList{"video"});
  const QDir temp = QFileInfo(camera->TempVideoFile).absoluteDir();
  EXPECT_TRUE(temp.entryList({"quillotmp*"}, QDir::Files).isEmpty()) << temp.path().toStdString();
}

// Destroying the camera while it records aborts the recording: no merge.
TEST_F(Recording, DestroyingTheCameraWhileItRecordsAbortsIt) {
  const QString target = Target("destroyed.avi");
  ASSERT_TRUE(camera->StartRecording(target));
  ASSERT_TRUE(WaitForFrames());
  const QString temp = camera->TempVideoFile;
  camera.reset();
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_GE(stops.load(), 1);
}

TEST_F(Recording, ADiskThatFillsKeepsWhatWasRecorded) {
  auto window = ColourWindow(QRect(100, 100, 320, 240), QColor(200, 30, 40));
  camtest::FullDisk disk;
  // Full while recording: the writes end, what was recorded is saved (the
  // disk has room again by the time of the merge).
  const QString target = Target("full.avi");
  camera->OnSaving = [&](TScreenCamera*, int percent, const QString&, bool&) {
    if (percent == 0) disk.Lift();
  };
  disk.Limit(48 * 1024);
  ASSERT_TRUE(camera->StartRecording(target));
  QElapsedTimer t;
  t.start();
  while (camera->RecordingThreadRuns() && t.elapsed() < 20000) QTest::qWait(20);
  camera->WaitForRecordingThread();
  // The failure is said, and so is where the part before it went.
  ASSERT_EQ(errors.size(), 2) << errors.join("; ").toStdString();
  EXPECT_EQ(errors[0], "Error on write data to AVI stream.");
  EXPECT_TRUE(errors[1].contains(target)) << errors[1].toStdString();
  EXPECT_FALSE(savings.contains("Saving Success...")) << savings.join("; ").toStdString();
  EXPECT_TRUE(questions.isEmpty()) << questions.join("; ").toStdString();
  EXPECT_EQ(StreamKinds(target), QStringList{"video"});
  EXPECT_FALSE(DecodeFrame(target, 0, 320, 240).isNull());

  // Full while merging: the target is not made, the recording is kept.
  errors.clear();
  const QString second = Target("full2.avi");
  camera->OnSaving = [&](TScreenCamera*, int percent, const QString&, bool&) {
    if (percent == 0) disk.Limit(16 * 1024);
  };
  ASSERT_TRUE(RecordFor(second, 600));
  disk.Lift();
  ASSERT_EQ(errors.size(), 2) << errors.join("; ").toStdString();
  EXPECT_EQ(errors[0], "Error: writing files!");
  EXPECT_FALSE(QFileInfo::exists(second));
  const QString kept = errors[1].mid(errors[1].lastIndexOf(' ') + 1);
  EXPECT_EQ(StreamKinds(kept), QStringList{"video"});
  EXPECT_FALSE(DecodeFrame(kept, 0, 320, 240).isNull());
  QFile::remove(kept);
}


// At 8 bits the frames carry the palette the frame filters use: a colour of
// the screen comes back as that palette's nearest entry.
TEST_F(Recording, EightBitFramesUseTheFiltersPalette) {
  auto window = ColourWindow(QRect(100, 100, 320, 240), QColor(200, 30, 40));
  MovePointer(1500, 900);
  camera->SetColors(effects::pf8bit);
  camera->SelectedCompressor = CatalogueIndex("DIB ");
  ASSERT_GE(camera->SelectedCompressor.load(), 0);
  const QString target = Target("eight.avi");
  ASSERT_TRUE(RecordFor(target, 400));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(VideoField(target, "pix_fmt"), "pal8");
  const uint32_t entry = effects::StandardPalette()[effects::NearestPaletteIndex(40, 30, 200)];
  const QImage frame = DecodeFrame(target, 2, 320, 240);
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(frame.pixelColor(50, 50), QColor((entry >> 16) & 0xFF, (entry >> 8) & 0xFF, entry & 0xFF))
      << frame.pixelColor(50, 50).name().toStdString();
}


// Two cameras (two instances of the program) use the same temporary files:
// the second can't start while the first writes them, and the first's
// recording is not harmed.
TEST_F(Recording, ASecondCameraLeavesTheFirstsTemporaryFilesAlone) {
  const QString first = Target("first.avi"), second = Target("second.avi");
  ASSERT_TRUE(camera->StartRecording(first));
  ASSERT_TRUE(WaitForFrames());
  CameraFixture other;
  other.camera->ScreenRegion = quillo::FixedStable;
  other.camera->SelectedCompressor = other.CatalogueIndex("MSVC");
  other.camera->DrawAreaCapture = false;
  ASSERT_TRUE(other.camera->StartRecording(second));
  other.camera->WaitForRecordingThread();
  ASSERT_FALSE(other.errors.isEmpty());
  EXPECT_EQ(other.errors[0], "Can not delete video temp file.");
  EXPECT_FALSE(QFileInfo::exists(second));
  QTest::qWait(300);
  camera->StopRecording();
  camera->WaitForRecordingThread();
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(StreamKinds(first), QStringList{"video"});
  EXPECT_GT(DurationSeconds(first), 0.2);
}

}  // namespace
