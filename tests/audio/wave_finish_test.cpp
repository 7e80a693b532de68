// The WAV writer's end: a medium that refuses the final flush fails the
// file, and a file whose writer was killed is repaired at the next start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "audio/wave_repair.h"
#include "audio/wave_stream_adapter.h"

using namespace audio;

namespace {

WaveFormatRecord Rec(TPCMFormat v) {
  WaveFormatRecord r;
  PCMFormatToWaveFormat(r.get(), v);
  return r;
}

// Keeps everything, but the medium reports a failure when asked to flush
// (as a disk that filled reports it on the sync).
class FailingFlush : public TMemoryStream {
 public:
  void Flush() override { throw EStreamError("No space left on device"); }
};

struct TempDir {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("quillo-wav-test-" + std::to_string(std::random_device{}()));
  TempDir() { std::filesystem::create_directories(path); }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string File(const char* name) const { return (path / name).string(); }
};

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) | (uint32_t{static_cast<uint8_t>(b[at + 3])} << 24);
}

// Writes `bytes` bytes of samples through the adapter into `path` and ends
// the process without finishing, as a kill leaves the recorder's file.
void WriteAndDie(const std::string& path, TPCMFormat f, size_t bytes) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Statics: _exit runs no destructor, so nothing finishes the file.
    static TFileStream file(path, TFileStream::Mode::Create);
    static TWaveStreamAdapter adapter(file);
    TWaveStreamAdapter* a = &adapter;
    if (!a->BeginWrite(Rec(f))) _exit(2);
    std::vector<uint8_t> samples(bytes);
    for (size_t i = 0; i < bytes; ++i) samples[i] = static_cast<uint8_t>(i * 13);
    a->Write(samples.data(), samples.size());
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string Ffprobe(const std::string& path) {
  std::string out;
  if (FILE* p = popen(("ffprobe -v error -show_entries stream=duration -of csv=p=0 '" + path + "' 2>&1").c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

}  // namespace

TEST(WaveFinish, AFailedFlushFailsTheFile) {
  FailingFlush s;
  TWaveStreamAdapter a(s);
  ASSERT_TRUE(a.BeginWrite(Rec(Mono16bit8000Hz)));
  std::vector<uint8_t> samples(800, 1);
  a.Write(samples.data(), samples.size());
  EXPECT_FALSE(a.EndWrite());
  EXPECT_EQ(s.Size(), 46 + 800) << "the samples and sizes stay for what the medium kept";
}

// Killed while writing: the sizes come from the file's length in whole
// sample frames; the file never gets shorter and ffprobe reads its length.
TEST(WaveFinish, AKilledWaveIsRepairedInWholeFrames) {
  TempDir dir;
  struct Case {
    const char* name;
    TPCMFormat f;
    size_t bytes;
    uint32_t data;     // data size after the repair
    double seconds;
  } cases[] = {{"mono16.wav", Mono16bit8000Hz, 16001, 16000, 1.0},
               {"mono8.wav", Mono8Bit8000Hz, 4001, 4001, 0.500125},
               {"stereo16.wav", Stereo16bit44100Hz, 176400 + 3, 176400, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    ASSERT_NO_FATAL_FAILURE(WriteAndDie(path, c.f, c.bytes));
    const std::string before = Bytes(path);
    EXPECT_EQ(Le32(before, 42), 0u) << "the killed file has no data size";
    const WaveRepairReport r = RepairUnfinishedWave(path);
    ASSERT_EQ(r.result, WaveRepairResult::Repaired) << r.error;
    EXPECT_EQ(r.dataSize, c.data);
    const std::string after = Bytes(path);
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(after.substr(46, c.bytes), before.substr(46, c.bytes)) << "no sample changed";
    EXPECT_EQ(Le32(after, 42), c.data);
    EXPECT_EQ(Le32(after, 4), after.size() - 8);
    EXPECT_NEAR(std::stod("0" + Ffprobe(path)), c.seconds, 1e-3) << Ffprobe(path);
    EXPECT_EQ(RepairUnfinishedWave(path).result, WaveRepairResult::Whole);
  }
  std::ofstream(dir.File("note.wav")) << "not a wave file";
  EXPECT_EQ(RepairUnfinishedWave(dir.File("note.wav")).result, WaveRepairResult::NotWave);
  EXPECT_EQ(Bytes(dir.File("note.wav")), "not a wave file");
}
