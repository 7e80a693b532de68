// What a kill -9 costs a recording: at most its last second of picture and
// of sound, silent or with sound; and a recovered recording with sound whose
// two streams end together (the sound is padded with silence to the
// picture's end) and start together.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <QString>

#include "audio/wave_repair.h"
#include "program_runner.h"
#include "recovery/recording_note.h"

using namespace testprog;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// nAvgBytesPerSec of a WAV file's format (the recorder's 18-byte "fmt ").
double BytesPerSecond(const std::string& wav) {
  std::ifstream in(wav, std::ios::binary);
  unsigned char h[32] = {};
  in.read(reinterpret_cast<char*>(h), 32);
  return in ? double(h[28] | (h[29] << 8) | (h[30] << 16) | (uint32_t{h[31]} << 24)) : 0;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Polls every 5 ms until `done`; the time it first held.
template <typename F>
std::optional<Clock::time_point> FirstTime(F done, std::chrono::seconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (done()) return Clock::now();
    Sleep(5);
  }
  return std::nullopt;
}

// A number ffprobe prints for one stream of a file ("" when none).
double StreamValue(const std::string& file, const char* stream, const char* entry) {
  const Output o = Shell(std::string("ffprobe -v error -select_streams ") + stream + " -show_entries stream=" +
                         entry + " -of csv=p=0 '" + file + "'");
  double num = 0, den = 1;
  if (std::sscanf(o.text.c_str(), "%lf/%lf", &num, &den) == 2 && den != 0) return num / den;
  return std::atof(o.text.c_str());
}

// Seconds of the first sound stream, decoded to 8 kHz mono.
double DecodedSoundSeconds(const std::string& file) {
  const Output o = Shell("ffmpeg -v error -i '" + file + "' -map 0:a:0 -ac 1 -ar 8000 -f s16le - | wc -c");
  return std::atof(o.text.c_str()) / (8000 * 2);
}

// Seconds of picture the stream header of the first video stream counts.
double PictureSeconds(const std::string& file) {
  const Probe p = ProbeAvi(file);
  return p.headerFrames * StreamValue(file, "v:0", "time_base");
}

// The camera's recording note, wherever the program keeps its temporary
// files (found by its name under the folders it may use).
std::optional<std::filesystem::path> FindNoteFile(const std::vector<std::filesystem::path>& roots) {
  for (const auto& root : roots) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (const std::string name = it->path().filename().string();
          name.starts_with("quillo-recording") && name.ends_with(".note"))
        if (quillo::ReadRecordingNote(QString::fromStdString(it->path().string()))) return it->path();
  }
  return std::nullopt;
}

std::optional<quillo::RecordingNote> FindNote(const std::vector<std::filesystem::path>& roots) {
  const auto file = FindNoteFile(roots);
  return file ? quillo::ReadRecordingNote(QString::fromStdString(file->string())) : std::nullopt;
}

// Seconds into the first sound stream (decoded to 8 kHz mono) of its first
// loud sample; negative when it has none. The recording's input hears only
// what the test plays, so the first loud sample is the start of that sound.
double FirstLoudSecond(const std::string& file) {
  const Output o = Shell("ffmpeg -v error -i '" + file + "' -map 0:a:0 -ac 1 -ar 8000 -f s16le - | od -An -v -td2 -w2");
  std::istringstream in(o.text);
  long index = 0;
  for (int v; in >> v; ++index)
    if (std::abs(v) > 1000) return index / 8000.0;
  return -1;
}

// The program's temporary folder goes in XDG_RUNTIME_DIR (or in the
// recordings folder): a folder of this test's own, so no other test's
// temporary files are ever in it.
class OwnRuntimeDir {
 public:
  explicit OwnRuntimeDir(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~OwnRuntimeDir() {
    if (old_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
  }

 private:
  std::filesystem::path dir_;
  std::string old_;
};

void Restart(ProgramCopy& program) {
  program.Start();
  ASSERT_TRUE(WaitUntil([&] { return !FindWindow("Quillo").empty(); }, 30s));
  program.Signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(program.WaitForExit(30s, code));
  EXPECT_EQ(code, 0);
}

}  // namespace

// A silent recording: its file holds the picture up to the last second
// before the kill once the next start has repaired it.
TEST(RecoveryLoss, ASilentRecordingLosesAtMostItsLastSecond) {
  ProgramCopy program;
  const std::string file = program.File("1.avi");
  program.Start({"--start-recording"});
  const auto first = FirstTime([&] { return SizeOf(file) > 0; }, 30s);  // header and first frame
  ASSERT_TRUE(first) << "no recording";
  Sleep(3000);
  program.Signal(SIGKILL);
  const auto killed = Clock::now();
  int code = -1;
  program.WaitForExit(10s, code);
  ASSERT_NO_FATAL_FAILURE(Restart(program));

  const double recorded = Seconds(killed - *first), kept = PictureSeconds(file);
  std::fprintf(stderr, "silent: recorded %.3f s, kept %.3f s\n", recorded, kept);
  EXPECT_LE(recorded - kept, 1.0) << "more than the last second was lost";
  EXPECT_LE(kept, recorded + 0.2);
}

// With sound: the temporary picture and sound as the kill left them lose at
// most their last second each, and the merge at the next start gives two
// streams that start together and end within 0.3 s of each other.
TEST(RecoveryLoss, ARecordingWithSoundLosesAtMostItsLastSecondAndEndsTogether) {
  ProgramCopy program;
  const OwnRuntimeDir runtime(program.Folder() / "runtime");
  program.WriteSettings("[default]\nsound=1\n");
  const std::string target = program.File("1.avi");
  program.Start({"--start-recording"});
  std::optional<quillo::RecordingNote> note;
  ASSERT_TRUE(WaitUntil([&] { return (note = FindNote({program.Folder()})).has_value(); }, 30s))
      << "no recording note";
  const std::string video = note->video.toStdString(), sound = note->sound.toStdString();
  // When the first picture and the first sound buffer reached their files.
  // A buffer is written when it is full: its length in bytes says how long
  // before that its first sample was heard.
  std::optional<Clock::time_point> pictureStart, soundWritten;
  ASSERT_TRUE(FirstTime([&] {
    if (!pictureStart && SizeOf(video) > 0) pictureStart = Clock::now();
    if (!soundWritten && SizeOf(sound) > 46) soundWritten = Clock::now();
    return pictureStart && soundWritten;
  }, 30s)) << "no picture or no sound";
  const double rate = BytesPerSecond(sound);
  ASSERT_GT(rate, 0);
  const double firstBuffer = (SizeOf(sound) - 46) / rate;
  const auto soundStart = *soundWritten - std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(firstBuffer));
  // Killed 50 ms before a whole second of sound would be written: the worst
  // moment for a writer that writes once a second.
  std::this_thread::sleep_until(*soundWritten + 2950ms);
  program.Signal(SIGKILL);
  const auto killed = Clock::now();
  int code = -1;
  program.WaitForExit(10s, code);

  // The sound as the kill left it, made whole on a copy (the merge pads it).
  const std::string soundCopy = program.File("killed.wav");
  std::filesystem::copy_file(sound, soundCopy);
  const audio::WaveRepairReport w = audio::RepairUnfinishedWave(soundCopy);
  const double soundKept = w.dataSize / rate;
  ASSERT_NO_FATAL_FAILURE(Restart(program));
  ASSERT_TRUE(std::filesystem::exists(target)) << "not recovered";

  const double pictureRecorded = Seconds(killed - *pictureStart), pictureKept = PictureSeconds(target);
  const double soundRecorded = Seconds(killed - soundStart);
  std::fprintf(stderr, "with sound: picture %.3f of %.3f s, sound %.3f of %.3f s (first buffer %.3f s)\n",
               pictureKept, pictureRecorded, soundKept, soundRecorded, firstBuffer);
  EXPECT_LE(pictureRecorded - pictureKept, 1.0) << "more than the last second of picture was lost";
  EXPECT_LE(soundRecorded - soundKept, 1.0) << "more than the last second of sound was lost";
  // The sound reaches its file at least every 250 ms (and the server's own delivery).
  EXPECT_LE(soundRecorded - soundKept, 0.5) << "the sound was not written every 250 ms";

  const double soundSeconds = DecodedSoundSeconds(target), pictureSeconds = pictureKept;
  std::fprintf(stderr, "merged: picture %.3f s, sound %.3f s\n", pictureSeconds, soundSeconds);
  EXPECT_NEAR(soundSeconds, pictureSeconds, 0.3) << "the streams end apart";
  EXPECT_NEAR(StreamValue(target, "a:0", "start_time"), StreamValue(target, "v:0", "start_time"), 0.04);
  const Output decode = Shell("ffmpeg -v error -i '" + target + "' -f framemd5 -y /dev/null");
  EXPECT_TRUE(decode.status == 0 && decode.text.empty()) << decode.text;
}

// A recording with sound recovered from what a kill leaves starts its sound
// where the same recording stopped normally starts it. The files are copied
// while the recording runs (all a kill would leave of them), the recording is
// then stopped and saved, and the copies recovered at the next start. Both
// files have the same pictures from the same first frame, and a normal save
// puts the sound in step with them (the camera's flash-and-beep test), so a
// beep played during the recording must be at the same moment in both.
TEST(RecoveryLoss, ARecoveredRecordingStartsItsSoundWhereAStoppedOneDoes) {
  ProgramCopy program;
  const OwnRuntimeDir runtime(program.Folder() / "runtime");
  program.WriteSettings("[default]\nsound=1\n");
  const std::string beep = program.File("beep.wav");
  ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i 'sine=frequency=1000:sample_rate=48000:d=0.3' -y '" + beep + "'")
                .status,
            0);
  program.Start({"--start-recording"});
  std::optional<std::filesystem::path> noteFile;
  ASSERT_TRUE(WaitUntil([&] { return (noteFile = FindNoteFile({program.Folder()})).has_value(); }, 30s))
      << "no recording note";
  const auto note = quillo::ReadRecordingNote(QString::fromStdString(noteFile->string()));
  ASSERT_TRUE(note);
  const std::string video = note->video.toStdString(), sound = note->sound.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(video) > 0 && SizeOf(sound) > 46; }, 30s)) << "no picture or no sound";
  Sleep(1000);
  ASSERT_EQ(Shell("paplay '" + beep + "'").status, 0);
  Sleep(700);  // the beep reaches the temporary sound file

  const std::filesystem::path folder = noteFile->parent_path();
  const QString noteName = QString::fromStdString(noteFile->string());
  quillo::RecordingNote copy = *quillo::ReadRecordingNote(noteName);
  const std::optional<double> noted = quillo::ReadRecordingNoteSoundStart(noteName);
  copy.target = QString::fromStdString(program.File("recovered.avi"));
  copy.video = QString::fromStdString((folder / "killed-video.avi").string());
  copy.sound = QString::fromStdString((folder / "killed-sound.wav").string());
  std::filesystem::copy_file(video, copy.video.toStdString());
  std::filesystem::copy_file(sound, copy.sound.toStdString());
  program.Signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(program.WaitForExit(30s, code));
  ASSERT_EQ(code, 0);
  const std::string stopped = program.File("1.avi");
  ASSERT_TRUE(std::filesystem::exists(stopped)) << "the stopped recording was not saved";
  ASSERT_TRUE(quillo::WriteRecordingNote(QString::fromStdString((folder / "quillo-recording-killed.note").string()),
                                         copy, noted));
  ASSERT_NO_FATAL_FAILURE(Restart(program));
  ASSERT_TRUE(std::filesystem::exists(copy.target.toStdString())) << "not recovered";

  const double inStopped = FirstLoudSecond(stopped), inRecovered = FirstLoudSecond(copy.target.toStdString());
  std::fprintf(stderr, "beep at %.4f s in the stopped recording, %.4f s in the recovered one (noted %.1f ms)\n",
               inStopped, inRecovered, noted.value_or(0));
  ASSERT_GT(inStopped, 0) << "no beep recorded";
  // Both hold the same samples, so only the sound left out at the start can
  // differ: the note follows the estimate in 2 ms steps, and the stop's own
  // alignment (within 40 ms of the picture) must not lose more than that.
  EXPECT_NEAR(inRecovered, inStopped, 0.010) << "the recovered sound starts apart from its picture";
}
