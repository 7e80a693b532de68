// A recording with sound killed in the middle (kill -9): its temporary video
// and sound, named by the note written at its start, are on disk beside the
// recordings, outlive a logout that empties the runtime folder, and are
// merged into the target when the program next starts; nothing of them is
// left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "program_runner.h"

using namespace testprog;
using namespace std::chrono_literals;

namespace {

uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

// A runtime folder of the copy's own, as a desktop session gives one: it
// holds nothing of a recording (the temporary files are on disk), and
// emptying it, as a logout does, loses nothing.
class OwnRuntimeDir {
 public:
  explicit OwnRuntimeDir(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    ::chmod(dir_.c_str(), 0700);
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  ~OwnRuntimeDir() {
    if (old_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
  }
  const std::filesystem::path& Path() const { return dir_; }
  void Empty() const {
    for (const auto& e : std::filesystem::directory_iterator(dir_)) std::filesystem::remove_all(e.path());
  }

 private:
  std::filesystem::path dir_;
  std::string old_;
};

// The file in `folder` whose name starts with `prefix`, or "" (the temporary
// names carry a tag of the process that made them).
std::string FileStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
  return {};
}

// The sound track decoded to 8 kHz mono, and its RMS level.
double SoundRms(const std::string& file, double& seconds) {
  const std::string raw = file + ".s16";
  Shell("ffmpeg -v error -y -i '" + file + "' -map 0:a:0 -ac 1 -ar 8000 -f s16le '" + raw + "'");
  std::ifstream in(raw, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(raw);
  const size_t n = bytes.size() / 2;
  seconds = n / 8000.0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                           (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    sum += double(s) * s;
  }
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

TEST(SoundRecovery, AKilledRecordingWithSoundIsMergedAtTheNextStart) {
  ProgramCopy program;
  const OwnRuntimeDir runtime(program.Folder() / "runtime");
  program.WriteSettings("[default]\nsound=1\n");
  const std::string target = program.File("1.avi");
  // The temporary files are on the recordings' disk, in a hidden private
  // folder of the recordings folder (the program's folder here).
  const std::filesystem::path temp = program.Folder() / ".quillo-temp";
  std::string video, sound, note;

  program.Start({"--start-recording"});
  // The sound file is made as the sound input opens, just before the first
  // picture; opening the input takes up to about a second of the time
  // measured from here.
  ASSERT_TRUE(WaitUntil([&] { return !(sound = FileStartingWith(temp, "tmpAudioStream-")).empty(); }, 30s))
      << "no recording";
  video = FileStartingWith(temp, "tmpVideoStream-");
  note = FileStartingWith(temp, "quillo-recording-");
  struct stat st {};
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return SizeOf(video) > 50000 && SizeOf(sound) > 0; }, 30s))
      << "no recording with sound";
  EXPECT_TRUE(std::filesystem::exists(note)) << "no note while recording";
  Output speech = Shell("espeak-ng --stdout 'one two three four five six' | paplay -d rec_sink");
  EXPECT_EQ(speech.status, 0) << speech.text;
  Sleep(1500);
  program.Signal(SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  int code = -1;
  program.WaitForExit(10s, code);
  const double recorded = std::chrono::duration<double>(killed - began).count();
  ASSERT_FALSE(std::filesystem::exists(target));
  // A logout empties the runtime folder: nothing of the recording was there.
  runtime.Empty();

  program.Start();
  ASSERT_TRUE(WaitUntil([&] { return !FindWindow("Quillo").empty(); }, 30s));
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitForExit(30s, code));
  EXPECT_EQ(code, 0);

  ASSERT_TRUE(std::filesystem::exists(target)) << "not recovered";
  const Output kinds =
      Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + target + "'");
  EXPECT_EQ(kinds.status, 0);
  EXPECT_EQ(kinds.text, "video\naudio\n");
  const Probe p = ProbeAvi(target);
  EXPECT_TRUE(p.ok) << p.errors;
  // A recording with sound counts its video in positions of the stream's
  // own rate (its time base), not in pictures.
  const Output base =
      Shell("ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of csv=p=0 '" + target + "'");
  int num = 0, den = 0;
  ASSERT_EQ(std::sscanf(base.text.c_str(), "%d/%d", &num, &den), 2) << base.text;
  const double headerSeconds = p.headerFrames * double(num) / den;
  // At most the last 2 s before the kill are lost (plus the input's opening).
  EXPECT_GE(headerSeconds, recorded - 3.0);
  EXPECT_LE(headerSeconds, recorded + 0.5);
  double seconds = 0;
  EXPECT_GT(SoundRms(target, seconds), 300.0) << "the speech is not in the sound";
  EXPECT_NEAR(seconds, headerSeconds, 1.5) << "the sound is as long as the video";
  std::fprintf(stderr, "recorded %.2f s, video %.2f s, sound %.2f s\n", recorded, headerSeconds, seconds);
  // Every packet of both streams decodes (positions left empty repeat a picture).
  const Output decode = Shell("ffmpeg -v error -i '" + target + "' -f framemd5 -y /dev/null");
  EXPECT_TRUE(decode.status == 0 && decode.text.empty()) << decode.text;
  for (const std::string& gone : {note, video, sound})
    EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
}
