// Start-up recovery: the note of a recording with sound, its merge with a
// merge of the test's own, and the repair of a recording folder. Killed
// recordings are made by child processes that end without finishing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include "audio/wave_stream_adapter.h"
#include "platform/ffmpeg/avi_repair.h"
#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/avifile.h"
#include "recovery/recording_note.h"
#include "recovery/sound_merge.h"
#include "recovery/startup_recovery.h"
#include "tests/platform_ffmpeg/avi_test_util.h"

using namespace quillo;

namespace {

std::string Bytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child writes six frames (and, for `wav`, a second of sound) and ends
// without finishing either file.
void RecordAndDie(const QString& avi, const QString& wav = {}) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    using namespace plat;
    static PAVIFILE file;
    static PAVISTREAM stream, compressed;
    auto first = testpic::MakeBars(160, 120, 24, 0);
    if (AVIFileOpen(file, avi.toStdString(), OF_WRITE | OF_CREATE) != AVIERR_OK) _exit(2);
    AVIFileCreateStream(file, stream, testavi::VideoHeader(*first, 10));
    AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('M', 'S', 'V', 'C'));
    AVIMakeCompressedStream(compressed, stream, &options);
    AVIStreamSetFormat(compressed, 0, first->Data(), static_cast<int32_t>(first->FormatSize()));
    for (int i = 0; i < 6; ++i)
      if (AVIStreamWrite(compressed, i, 1, first->Bits(), static_cast<int32_t>(first->Header()->biSizeImage), 0) !=
          AVIERR_OK)
        _exit(3);
    if (!wav.isEmpty()) {
      static audio::TFileStream out(wav.toStdString(), audio::TFileStream::Mode::Create);
      static audio::TWaveStreamAdapter adapter(out);
      audio::WaveFormatRecord r;
      audio::PCMFormatToWaveFormat(r.get(), audio::Mono16bit8000Hz);
      adapter.BeginWrite(r);
      std::vector<uint8_t> samples(16000, 3);
      adapter.Write(samples.data(), samples.size());
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// True once another process holds the file locked (the lock is taken by a child).
bool WaitForLock(const QString& name) {
  for (int i = 0; i < 200; ++i) {
    const int fd = ::open(name.toLocal8Bit().constData(), O_RDONLY);
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    ::close(fd);
    if (locked) return true;
    usleep(10000);
  }
  return false;
}

struct Fixture {
  QTemporaryDir temp, folder;
  QString video() const { return temp.filePath("tmpVideoStream.avi"); }
  QString sound() const { return temp.filePath("tmpAudioStream.wav"); }
  QString target() const { return folder.filePath("5.avi"); }
  QString note() const { return RecordingNoteFile(temp.path()); }
  void Killed() {
    ASSERT_NO_FATAL_FAILURE(RecordAndDie(video(), sound()));
    ASSERT_TRUE(WriteRecordingNote(note(), {target(), video(), sound()}));
  }
};

}  // namespace

TEST(RecordingNote, RoundTripAndWhatIsNotANote) {
  QTemporaryDir dir;
  const QString file = RecordingNoteFile(dir.path());
  ASSERT_TRUE(WriteRecordingNote(file, {"/rec/录像 1.avi", "/t/v.avi", "/t/a.wav"}));
  const auto n = ReadRecordingNote(file);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->target, QString::fromUtf8("/rec/录像 1.avi"));
  EXPECT_EQ(n->video, "/t/v.avi");
  EXPECT_EQ(n->sound, "/t/a.wav");
  EXPECT_FALSE(ReadRecordingNoteSoundStart(file)) << "a note without the sound's start reads as unknown";
  // The sound's start, once known; a value that can't be one is unknown, and
  // the rest of the note still holds.
  const QByteArray head = "quillo-recording-note 1\ntarget=/a\nvideo=/b\nsound=/c\n";
  for (const auto& [line, want] : std::vector<std::pair<QByteArray, std::optional<double>>>{
           {"soundStartMs=62.5", 62.5}, {"soundStartMs=-30", -30.0}, {"soundStartMs=abc", std::nullopt},
           {"soundStartMs=nan", std::nullopt}, {"soundStartMs=inf", std::nullopt},
           {"soundStartMs=1e9", std::nullopt}}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(head + line + "\n");
    f.close();
    EXPECT_TRUE(ReadRecordingNote(file)) << line.toStdString();
    EXPECT_EQ(ReadRecordingNoteSoundStart(file), want) << line.toStdString();
  }
  ASSERT_TRUE(WriteRecordingNote(file, {"/a", "/b", "/c"}, 41.25));
  EXPECT_EQ(ReadRecordingNoteSoundStart(file), 41.25);
  EXPECT_EQ(ReadRecordingNote(file)->sound, "/c");
  EXPECT_FALSE(WriteRecordingNote(file, {"/a", "/b", "/c"}, std::nan("")));
  EXPECT_FALSE(WriteRecordingNote(file, {"/rec/a\nvideo=/etc/passwd", "/t/v.avi", "/t/a.wav"}))
      << "a line break would smuggle in a key";
  for (const QByteArray& bad : {QByteArray("target=/a\nvideo=/b\nsound=/c\n"),
                                QByteArray("quillo-recording-note 1\ntarget=/a\n"),
                                QByteArray(100000, 'x')}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bad);
    f.close();
    EXPECT_FALSE(ReadRecordingNote(file)) << bad.left(40).toStdString();
  }
  EXPECT_TRUE(RemoveRecordingNote(file));
  EXPECT_FALSE(QFile::exists(file));
}

// The merge is handed the repaired parts; once it has saved the target the
// note goes, and nothing else is touched.
TEST(SoundRecovery, ARepairedRecordingIsMergedIntoItsTarget) {
  Fixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.Killed());
  int calls = 0;
  const RecoveryReport r = RecoverSoundRecording(fx.temp.path(), [&](const QString& v, const QString& s,
                                                                      const QString& t, double ms) {
    ++calls;
    EXPECT_EQ(ms, 0) << "the note has no sound start: nothing is dropped";
    EXPECT_EQ(v, fx.video());
    EXPECT_EQ(s, fx.sound());
    EXPECT_EQ(t, fx.target());
    // The parts are whole by now.
    EXPECT_EQ(plat::RepairUnfinishedAvi(v.toStdString()).result, plat::AviRepairResult::Whole);
    const std::string wav = Bytes(s);
    EXPECT_EQ(static_cast<uint8_t>(wav[42]) | (static_cast<uint8_t>(wav[43]) << 8), 16000);
    return QFile::copy(v, t) ? t : QString();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.repaired, QStringList{fx.target()});
  EXPECT_TRUE(QFile::exists(fx.target()));
  EXPECT_FALSE(QFile::exists(fx.note()));
  EXPECT_FALSE(QFile::exists(fx.video()) || QFile::exists(fx.sound())) << "merged parts go";
  EXPECT_TRUE(RecoverSoundRecording(fx.temp.path(), nullptr).repaired.isEmpty()) << "done once";
}

// A merge that fails keeps both parts where the user finds them; a file that
// already has the target's name is never replaced, and then the note stays.
TEST(SoundRecovery, AFailedMergeKeepsThePartsAndNeverReplacesAFile) {
  {
    Fixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.Killed());
    const RecoveryReport r = RecoverSoundRecording(
        fx.temp.path(), [](const QString&, const QString&, const QString&, double) { return QString(); });
    EXPECT_EQ(r.repaired.size(), 2);
    EXPECT_EQ(plat::RepairUnfinishedAvi(fx.target().toStdString()).result, plat::AviRepairResult::Whole);
    EXPECT_EQ(Bytes(fx.folder.filePath("5.wav")).substr(0, 4), "RIFF");
    // Both parts have their copies beside the target: the temporary ones go.
    EXPECT_FALSE(QFile::exists(fx.note()));
    EXPECT_FALSE(QFile::exists(fx.sound()));
    EXPECT_FALSE(QFile::exists(fx.video()));
  }
  {
    Fixture fx;
    ASSERT_NO_FATAL_FAILURE(fx.Killed());
    std::ofstream(fx.target().toStdString()) << "an older recording";
    const RecoveryReport r = RecoverSoundRecording(fx.temp.path(), nullptr);
    EXPECT_EQ(r.failed, QStringList{fx.target()});
    EXPECT_EQ(Bytes(fx.target()), "an older recording");
    EXPECT_TRUE(QFile::exists(fx.note())) << "kept for a later start";
  }
}

// Every unfinished AVI of the folder, whatever the case of its extension, is
// repaired; other files stay as they are.
TEST(FolderRecovery, UnfinishedRecordingsAreRepairedOthersUntouched) {
  QTemporaryDir dir;
  ASSERT_NO_FATAL_FAILURE(RecordAndDie(dir.filePath("1.avi")));
  ASSERT_NO_FATAL_FAILURE(RecordAndDie(dir.filePath("2.AVI")));
  std::ofstream(dir.filePath("3.avi").toStdString()) << "not a video";
  QDir().mkdir(dir.filePath("4.avi"));
  const RecoveryReport r = RepairRecordingsInFolder(dir.path() + "/");
  EXPECT_EQ(r.repaired.size(), 2) << r.repaired.join(", ").toStdString();
  EXPECT_TRUE(r.failed.isEmpty());
  EXPECT_EQ(Bytes(dir.filePath("3.avi")), "not a video");
  EXPECT_EQ(plat::RepairUnfinishedAvi(dir.filePath("1.avi").toStdString()).result, plat::AviRepairResult::Whole);
}

// The real merge: video then sound in a new file; a file that has the
// target's name stays as it was and the recording takes the next free name.
TEST(SoundRecovery, TheMergeNeverReplacesAFileAndTakesTheNextFreeName) {
  Fixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.Killed());
  std::ofstream(fx.target().toStdString()) << "an older recording";
  std::ofstream(fx.folder.filePath("5 (2).avi").toStdString()) << "another";
  const RecoveryReport r = RecoverSoundRecording(fx.temp.path(), MergeSoundRecording);
  const QString saved = fx.folder.filePath("5 (3).avi");
  EXPECT_EQ(r.repaired, QStringList{saved});
  EXPECT_EQ(Bytes(fx.target()), "an older recording");
  EXPECT_EQ(Bytes(fx.folder.filePath("5 (2).avi")), "another");
  plat::AVIFileInit();
  for (int i = 0; i < 2; ++i) {
    plat::PAVIFILE file;
    plat::PAVISTREAM stream;
    plat::AVISTREAMINFO info{};
    ASSERT_EQ(plat::AVIFileOpen(file, saved.toStdString(), plat::OF_READ), plat::AVIERR_OK);
    ASSERT_EQ(plat::AVIFileGetStream(file, stream, 0, i), plat::AVIERR_OK);
    plat::AVIStreamInfo(stream, info);
    EXPECT_EQ(info.fccType, i == 0 ? plat::streamtypeVIDEO : plat::streamtypeAUDIO);
    EXPECT_EQ(info.dwLength, i == 0 ? 6u : 8000u);
    plat::AVIStreamRelease(stream);
    plat::AVIFileRelease(file);
  }
  plat::AVIFileExit();
  EXPECT_FALSE(QFile::exists(fx.note()) || QFile::exists(fx.video()) || QFile::exists(fx.sound()));
  EXPECT_TRUE(QDir(fx.folder.path()).entryList({".quillo-recover-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// A recording another copy of the program is still writing (its files
// locked) is left whole with its note, whatever the merge.
TEST(SoundRecovery, FilesInUseAreLeftAlone) {
  Fixture fx;
  ASSERT_NO_FATAL_FAILURE(fx.Killed());
  const std::string before = Bytes(fx.video());
  const int fd = ::open(fx.sound().toLocal8Bit().constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const pid_t holder = fork();  // the lock is another process's
  if (holder == 0) {
    ::flock(fd, LOCK_EX);
    ::pause();
    _exit(0);
  }
  ::close(fd);
  ASSERT_TRUE(WaitForLock(fx.sound()));
  int calls = 0;
  const RecoveryReport r = RecoverSoundRecording(fx.temp.path(), [&](const QString&, const QString&, const QString&, double) {
    ++calls;
    return QString();
  });
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(r.repaired.isEmpty() && r.failed.isEmpty());
  EXPECT_EQ(Bytes(fx.video()), before) << "not repaired under its writer";
  EXPECT_TRUE(QFile::exists(fx.note()));
  EXPECT_FALSE(QFile::exists(fx.target()));
}

// The real merge drops the sound the note says came before the first picture
// (or puts silence before it): a sound silent for its first 100 ms and loud
// after has its first loud sample where the offset puts it, to the sample.
TEST(SoundRecovery, TheMergeStartsTheSoundWhereTheNoteSays) {
  struct Case {
    std::optional<double> soundStartMs;
    int firstLoud;  // sample (8 kHz) of the merged sound
  };
  for (const Case& c : {Case{100.0, 0}, Case{-50.0, 1200}, Case{std::nullopt, 800}}) {
    Fixture fx;
    ASSERT_NO_FATAL_FAILURE(RecordAndDie(fx.video()));
    {
      std::vector<int16_t> samples(4000, 10000);  // half a second under 0.6 s of picture
      std::fill(samples.begin(), samples.begin() + 800, 0);
      const uint32_t data = samples.size() * 2;
      auto le = [](uint32_t v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
        return out;
      };
      std::ofstream wav(fx.sound().toStdString(), std::ios::binary);
      wav << "RIFF" << le(36 + data, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(8000, 4)
          << le(16000, 4) << le(2, 2) << le(16, 2) << "data" << le(data, 4);
      wav.write(reinterpret_cast<const char*>(samples.data()), data);
    }
    ASSERT_TRUE(WriteRecordingNote(fx.note(), {fx.target(), fx.video(), fx.sound()}, c.soundStartMs));
    ASSERT_EQ(RecoverSoundRecording(fx.temp.path(), MergeSoundRecording).repaired, QStringList{fx.target()});
    // The sound's chunks in the order the first "movi" list stores them.
    const std::string avi = Bytes(fx.target());
    auto u32 = [&](size_t at) {
      uint32_t v = 0;
      std::memcpy(&v, avi.data() + at, 4);
      return v;
    };
    const size_t movi = avi.find("movi");
    ASSERT_NE(movi, std::string::npos);
    const size_t end = std::min(avi.size(), movi + u32(movi - 4));
    std::vector<int16_t> merged;
    for (size_t at = movi + 4; at + 8 <= end; at += 8 + ((u32(at + 4) + 1) & ~1u)) {
      const uint32_t size = u32(at + 4);
      ASSERT_LE(at + 8 + size, end);
      if (avi.compare(at, 4, "01wb") != 0) continue;
      const size_t first = merged.size();
      merged.resize(first + size / 2);
      std::memcpy(merged.data() + first, avi.data() + at + 8, size / 2 * 2);
    }
    const auto loud = std::find_if(merged.begin(), merged.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(loud, merged.end());
    EXPECT_EQ(loud - merged.begin(), c.firstLoud) << c.soundStartMs.value_or(0) << " ms";
    EXPECT_EQ(merged.size(), 4800u) << "padded with silence to the picture's end";
  }
}
