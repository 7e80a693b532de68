// The camera component's rules that have exact answers: the property
// setters, the elapsed-time split, the file helpers and the error tables.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "camera/camera_files.h"
#include "camera/record_avi_thread.h"
#include "recovery/recording_note.h"
#include "camera/screen_camera.h"

namespace {

using quillo::TScreenCamera;

TEST(CameraProperties, CreationValues) {
  TScreenCamera c([] {});
  EXPECT_EQ(c.ORB_Version(), "4.8.0.0");
  EXPECT_EQ(c.CurrentMonitor(), 1);
  EXPECT_EQ(c.UpdateRate(), 250);
  EXPECT_EQ(c.PlayBack_FPS(), 200);
  // Agrees with the playback rate above: 1000 ms / 200 frames = 5 ms a frame.
  EXPECT_EQ(c.Record_MSPF(), 5);
  EXPECT_EQ(c.KeyFramesEvery.load(), 20);
  EXPECT_EQ(c.CompressionQuality(), 10000);
  EXPECT_EQ(c.Colors(), effects::pf32bit);
  EXPECT_EQ(c.BitsPerPixel(), 32);
  // No compressor is chosen yet; a recording started like this asks whether to use the default
  // one.
  EXPECT_EQ(c.SelectedCompressor.load(), -1);
  EXPECT_EQ(c.ScreenRegion.load(), quillo::FixedMoving);
  EXPECT_EQ(c.ScreenWidth.load(), 300);
  EXPECT_EQ(c.ScreenHeight.load(), 300);
  EXPECT_TRUE(c.RecordCursor.load());
  EXPECT_TRUE(c.LineRectClear.load());
  EXPECT_EQ(c.CodecName(), "MS Video Codec");
  EXPECT_EQ(c.ElapsedTimeText(), "0 : 0 : 0 : 0");
  EXPECT_EQ(c.StopReason.load(), 0);
  EXPECT_GE(c.AudioFormatIndex.load(), 0) << "set from the recorder's default format";
  EXPECT_EQ(c.AudioFormatNames.size(), 20);
  EXPECT_GT(c.CompressorCount(), 0);
  EXPECT_EQ(c.CompressorNames.size(), c.CompressorCount());
  EXPECT_EQ(TScreenCamera::ActiveCamera(), &c);
}

TEST(CameraProperties, ActiveCameraIsTheLastCreatedAndNoneAfterIt) {
  auto a = std::make_unique<TScreenCamera>([] {});
  auto b = std::make_unique<TScreenCamera>([] {});
  EXPECT_EQ(TScreenCamera::ActiveCamera(), b.get());
  b.reset();
  // The older camera a is still alive, but the role doesn't fall back to it.
  EXPECT_EQ(TScreenCamera::ActiveCamera(), nullptr);
}

// Runs each setter in the table through its range: both ends are taken, then one step beyond
// either end must change nothing. The monitor number, the version and the colour formats follow
// apart, as their rules don't fit a fixed range.
TEST(CameraProperties, SettersKeepTheOldValueOutsideTheirRange) {
  TScreenCamera c([] {});
  struct Case {
    const char* name;
    std::function<void(int)> set;
    std::function<int()> get;
    int low, high;
  };
  const std::vector<Case> cases = {
      {"PlayBack_FPS", [&](int v) { c.SetPlayBack_FPS(v); }, [&] { return c.PlayBack_FPS(); }, 1, 1000},
      {"UpdateRate", [&](int v) { c.SetUpdateRate(v); }, [&] { return c.UpdateRate(); }, 1, 500},
      {"Record_MSPF", [&](int v) { c.SetRecord_MSPF(v); }, [&] { return c.Record_MSPF(); }, 1, 1000},
      {"CompressionQuality", [&](int v) { c.SetCompressionQuality(v); },
       [&] { return c.CompressionQuality(); }, 1, 10000},
      {"FilterColor", [&](int v) { c.SetFilterColor(v); }, [&] { return c.FilterColor(); }, 0, 1},
  };
  for (const Case& k : cases) {
    k.set(k.low);
    EXPECT_EQ(k.get(), k.low) << k.name;
    k.set(k.high);
    EXPECT_EQ(k.get(), k.high) << k.name;
    // The value is at the high end now, so a setter that clamped would show: for UpdateRate, 0
    // must leave 500, not become 1.
    k.set(k.low - 1);
    EXPECT_EQ(k.get(), k.high) << k.name;
    k.set(k.high + 1);
    EXPECT_EQ(k.get(), k.high) << k.name;
  }
  // The upper end depends on the machine's monitors, which are numbered from 1, so 0 and count + 1
  // are both refused.
  const int monitors = c.MonitorCount();
  ASSERT_GE(monitors, 1);
  c.SetCurrentMonitor(0);
  EXPECT_EQ(c.CurrentMonitor(), 1);
  c.SetCurrentMonitor(monitors + 1);
  EXPECT_EQ(c.CurrentMonitor(), 1);
  // The version has a setter, but the value given to it is ignored.
  c.SetORB_Version("1.0");
  EXPECT_EQ(c.ORB_Version(), "4.8.0.0");

  struct Colours {
    effects::TPixelFormat in, out;
    int bits;
  };
  // 15 bits are widened to 16, while pf1bit and pfDevice, which are not kept as they are, become
  // 32 bits.
  for (const Colours& k : {Colours{effects::pf8bit, effects::pf8bit, 8},
                           Colours{effects::pf15bit, effects::pf16bit, 16},
                           Colours{effects::pf16bit, effects::pf16bit, 16},
                           Colours{effects::pf24bit, effects::pf24bit, 24},
                           Colours{effects::pf1bit, effects::pf32bit, 32},
                           Colours{effects::pfDevice, effects::pf32bit, 32}}) {
    c.SetColors(k.in);
    EXPECT_EQ(c.Colors(), k.out) << k.in;
    EXPECT_EQ(c.BitsPerPixel(), k.bits) << k.in;
  }
}

TEST(CameraProperties, SplitElapsedTime) {
  // 3723050 ms = 1 x 3600000 + 2 x 60000 + 3 x 1000 + 50.
  const quillo::TElapsedParts p = quillo::SplitElapsedTime(3723050);
  EXPECT_EQ(p.Hours, 1);
  EXPECT_EQ(p.Minutes, 2);
  EXPECT_EQ(p.Seconds, 3);
  EXPECT_EQ(p.Milliseconds, 50);
  EXPECT_EQ(quillo::ElapsedText(p), "1 : 2 : 3 : 50");
  // Fractions are cut off, not rounded: taking 59999.9 up to 60000 would give "0 : 1 : 0 : 0".
  EXPECT_EQ(quillo::ElapsedText(quillo::SplitElapsedTime(59999.9)), "0 : 0 : 59 : 999");
}

TEST(CameraFiles, PathTests) {
  QTemporaryDir dir;
  EXPECT_TRUE(quillo::IsDirectory(dir.path()));
  EXPECT_FALSE(quillo::IsDirectory(dir.filePath("none")));
  EXPECT_FALSE(quillo::IsDirectory(""));
  EXPECT_FALSE(quillo::HasNonAsciiChars("/rec/1.avi"));
  EXPECT_TRUE(quillo::HasNonAsciiChars(QString::fromUtf8("/rec/录像.avi")));
  EXPECT_TRUE(quillo::HasNonAsciiChars(QString::fromUtf8("/rec/é.avi")));

  const QString file = dir.filePath("a.wav");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  EXPECT_FALSE(quillo::FileIsLocked(file));
  // A missing file counts as not locked, so false does not prove that the file exists.
  EXPECT_FALSE(quillo::FileIsLocked(dir.filePath("none")));
  // A flock lock belongs to the open file description, so this separate open can conflict with the
  // check even inside one process. Closing fd drops the lock, which the last check relies on.
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(quillo::FileIsLocked(file));
  ::close(fd);
  EXPECT_FALSE(quillo::FileIsLocked(file));
}

// DeleteFileWithProgress gets a path and no camera; its calls still reach c, the camera created
// last. The first of 50 tries reports 2 % and the last 100 %. The closing call of a finished or
// cancelled deletion is also at 100 % and is told apart by its empty caption.
TEST(CameraFiles, DeleteWithProgress) {
  QTemporaryDir dir;
  TScreenCamera c([] {});
  std::vector<std::pair<int, QString>> calls;
  bool cancelAt = false;
  c.OnDeleting = [&](TScreenCamera*, int percent, const QString& caption, bool& go) {
    calls.push_back({percent, caption});
    if (cancelAt) go = false;
  };
  auto make = [&](const QString& name) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return dir.filePath(name);
  };
  // Deleted at the first try, then reported done.
  const QString a = make("a.avi");
  EXPECT_TRUE(quillo::DeleteFileWithProgress(a));
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_EQ(calls, (std::vector<std::pair<int, QString>>{{2, "Deleting Temp File"}, {100, ""}}));
  // A missing file is done at once.
  calls.clear();
  EXPECT_TRUE(quillo::DeleteFileWithProgress(a));
  EXPECT_EQ(calls, (std::vector<std::pair<int, QString>>{{100, ""}}));
  // A cleared Continue stops at once, with one more call at 100 %.
  calls.clear();
  cancelAt = true;
  const QString b = make("b.avi");
  EXPECT_FALSE(quillo::DeleteFileWithProgress(b));
  // The callback is asked before the deletion, so a refusal at the first call leaves the file in
  // place. The locked case below uses it again.
  EXPECT_TRUE(QFile::exists(b));
  EXPECT_EQ(calls, (std::vector<std::pair<int, QString>>{{2, "Deleting Temp File"}, {100, ""}}));
  // A file another program holds locked is not deleted: 50 tries, false.
  calls.clear();
  cancelAt = false;
  const int fd = ::open(QFile::encodeName(b).constData(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_FALSE(quillo::DeleteFileWithProgress(b));
  ::close(fd);
  EXPECT_TRUE(QFile::exists(b));
  // Giving up adds no closing call with an empty caption: the last of the 50 is the last try's
  // own.
  ASSERT_EQ(calls.size(), 50u);
  EXPECT_EQ(calls.back(), (std::pair<int, QString>{100, "Deleting Temp File"}));
}

// Files a recovery note names are a recording not yet saved: the clean-up
// of the stop keys (and of the camera's end) leaves them; once no note names
// them they go.
TEST(CameraFiles, TheCleanUpLeavesWhatARecoveryNoteNames) {
  QTemporaryDir dir;
  TScreenCamera c([] {});
  c.TempVideoFile = dir.filePath("tmpVideoStream.avi");
  c.TempAudioFile = dir.filePath("tmpAudioStream.wav");
  for (const QString& name : {c.TempVideoFile, c.TempAudioFile}) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("recorded");
  }
  const QString note = quillo::CameraNoteFile(&c);
  ASSERT_TRUE(quillo::WriteRecordingNote(note, {dir.filePath("1.avi"), c.TempVideoFile, c.TempAudioFile}));
  // No key is registered here; the call matters for its side effect, the deletion of the camera's
  // temporary files.
  c.UnregisterHotkeys();
  EXPECT_TRUE(QFile::exists(c.TempVideoFile));
  EXPECT_TRUE(QFile::exists(c.TempAudioFile));
  // A half-written note guards them as well.
  {
    // The cut-off text names no file, so the note's presence must be enough to keep the recording.
    // The block ends before the next clean-up so that QFile closes and flushes the text first.
    QFile f(note);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("quillo-rec");
  }
  c.UnregisterHotkeys();
  EXPECT_TRUE(QFile::exists(c.TempVideoFile));
  ASSERT_TRUE(quillo::RemoveRecordingNote(note));
  c.UnregisterHotkeys();
  EXPECT_FALSE(QFile::exists(c.TempVideoFile));
  EXPECT_FALSE(QFile::exists(c.TempAudioFile));
}

TEST(CameraFiles, ErrorTables) {
  EXPECT_EQ(quillo::SaveErrorText(static_cast<int32_t>(0x800440C6u)), "Error: user abort!");
  EXPECT_EQ(quillo::SaveErrorText(static_cast<int32_t>(0x8004406Eu)), "Error: writing files!");
  EXPECT_EQ(quillo::SaveErrorText(static_cast<int32_t>(0x80044065u)), "Error: unsupported format!");
  EXPECT_EQ(quillo::SaveErrorText(static_cast<int32_t>(0x800440C7u)), "Error: generic!");
  // A code outside the table is printed as an unsigned number: 0x80041234 is 2147750452, where the
  // signed value would read -2147216844.
  EXPECT_EQ(quillo::SaveErrorText(static_cast<int32_t>(0x80041234u)), "Avi error number: 2147750452");
  EXPECT_EQ(quillo::OpenStreamErrorText(static_cast<int32_t>(0x8004406Fu)),
            "A disk error occurred while opening the stream file.");
  // Compares the first 25 characters, the length of the expected text, and leaves the rest of the
  // message open.
  EXPECT_EQ(quillo::OpenStreamErrorText(static_cast<int32_t>(0x80040154u)).left(25),
            "According to the registry");
  EXPECT_EQ(quillo::OpenStreamErrorText(-1), "Unknown error opening stream file");
}

TEST(CameraFiles, OpenStreamFromFileReportsWhatItCannotOpen) {
  QTemporaryDir dir;
  TScreenCamera c([] {});
  QStringList errors;
  c.OnError = [&](TScreenCamera*, const QString& m) { errors << m; };
  plat::PAVISTREAM s;
  quillo::OpenStreamFromFile(&c, dir.filePath("none.avi"), s);
  EXPECT_FALSE(s);
  EXPECT_TRUE(errors.isEmpty()) << "a missing file is not asked for";
  QFile f(dir.filePath("junk.avi"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // 4096 times x holds no AVI header, so the file exists but can't be parsed, and that is the case
  // that is reported.
  f.write(QByteArray(4096, 'x'));
  f.close();
  quillo::OpenStreamFromFile(&c, f.fileName(), s);
  EXPECT_FALSE(s);
  // The whole list is compared, so the junk file must be reported exactly once.
  EXPECT_EQ(errors, QStringList{"The file could not be read, indicating a corrupt file or an "
                                "unrecognized format."});
}

}  // namespace
