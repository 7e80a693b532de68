// The WAV recorder against a real PulseAudio server: speech played into a
// null sink of the test's own is recorded from its monitor, the file is checked byte
// by byte, by its timing and sound, and by ffprobe, ffmpeg and a player.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/pcm.h"
#include "audio/stock_recorder.h"
#include "platform/pulse/wave_in.h"

extern char** environ;

using namespace audio;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs a program (no shell) and waits for it; its exit code, -1 when it
// could not run.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    if (posix_spawnp(&pid_, a[0], nullptr, nullptr, a.data(), environ) != 0) pid_ = -1;
  }
  ~Child() { Wait(); }
  int Wait() {
    if (pid_ <= 0) return code_;
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = 0;
    code_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return code_;
  }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

int RunProgram(std::vector<std::string> argv) { return Child(std::move(argv)).Wait(); }

std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("quillo-rec-" + std::to_string(getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const char* name) const { return (path / name).string(); }
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Checks the file layout byte for byte; returns the data size.
uint32_t CheckLayout(const std::vector<uint8_t>& b, TPCMFormat format) {
  EXPECT_GE(b.size(), 46u);
  if (b.size() < 46) return 0;
  WaveFormatEx f{};
  PCMFormatToWaveFormat(&f, format);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(b, 16), 18u);
  EXPECT_EQ(std::memcmp(b.data() + 20, &f, 18), 0) << "format record";
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "data");
  const uint32_t data = Le32(b, 42);
  const uint32_t pad = data & 1;
  EXPECT_EQ(b.size(), 46u + data + pad);
  EXPECT_EQ(Le32(b, 4), 38u + data + pad);
  EXPECT_EQ(b.size() % 2, 0u);
  if (pad && b.size() == 46u + data + 1) {
    EXPECT_EQ(b.back(), 0);
  }
  EXPECT_EQ(data % f.nBlockAlign, 0u);
  return data;
}

// A null sink of the test's own, so that nothing else played meanwhile ends
// up in its recordings.
class TestSink {
 public:
  static constexpr const char* kName = "quillo_rec_test";
  TestSink() {
    module_ = Capture(std::string("pactl load-module module-null-sink sink_name=") + kName +
                      " sink_properties=device.description=QuilloRecTest");
    while (!module_.empty() && module_.back() == '\n') module_.pop_back();
  }
  ~TestSink() {
    if (!module_.empty()) Capture("pactl unload-module " + module_);
  }
  // The device number of its monitor, WAVE_MAPPER when it is not there.
  uint32_t MonitorDevice() const {
    TWaveAudioIn probe;
    const uint32_t n = probe.DeviceCount();
    for (uint32_t i = 0; i < n; ++i) {
      probe.DeviceID = i;
      if (probe.DeviceName() == "Monitor of QuilloRecTest") return i;
    }
    return plat::WAVE_MAPPER;
  }

 private:
  std::string module_;
};

// In-memory storage with one item.
class MemoryStorage : public TCustomWaveStorage {
 public:
  TMemoryStream item;
  TStream* GetWaveStream(int index) override { return index == 0 ? &item : nullptr; }
  int GetItemCount() override { return 1; }
};

}  // namespace

TEST(StockAudioRecorder, RecordsSpeechFromTheSinkMonitor) {
  ASSERT_GT(plat::waveInGetNumDevs(), 0u) << "needs a PulseAudio server";
  TempDir dir;
  const std::string speech = dir / "speech.wav";
  ASSERT_EQ(RunProgram({"espeak-ng", "-w", speech,
                 "Quillo records the sound of the computer while it records the screen."}), 0);
  TestSink sink;
  const uint32_t device = sink.MonitorDevice();
  ASSERT_NE(device, plat::WAVE_MAPPER) << "no monitor of the test's null sink";

  for (TPCMFormat format : {Mono16bit8000Hz, Stereo16bit44100Hz}) {
    SCOPED_TRACE(DescribeWaveFormat([&] { WaveFormatEx f{}; PCMFormatToWaveFormat(&f, format); return f; }()));
    const std::string out = dir / "rec.wav";
    std::chrono::steady_clock::duration took;
    {
      // Used as the camera uses it.
      TStockAudioRecorder rec;
      rec.SetPCMFormat(format);
      rec.SetAsync(true);
      rec.DeviceID = device;
      int levels_above_zero = 0;
      rec.OnLevel = [&](TWaveAudioIO&, int level) { levels_above_zero += level > 0; };
      Child player({"paplay", "-d", TestSink::kName, speech});
      ASSERT_TRUE(rec.RecordToWaveFile(out));
      const auto start = std::chrono::steady_clock::now();  // capturing from here
      EXPECT_EQ(player.Wait(), 0);
      std::this_thread::sleep_for(300ms);
      if (rec.Active()) {
        rec.SetActive(false);
        rec.Stop();
      }
      rec.OnLevel = nullptr;
      took = std::chrono::steady_clock::now() - start;
      EXPECT_GT(levels_above_zero, 0);
    }  // destroyed: the file is complete
    const auto bytes = ReadAll(out);
    const uint32_t data = CheckLayout(bytes, format);
    WaveFormatEx f{};
    PCMFormatToWaveFormat(&f, format);
    const double recorded_ms = 1000.0 * data / f.nAvgBytesPerSec;
    const double wall_ms = std::chrono::duration<double, std::milli>(took).count();
    std::printf("recorded %.0f ms of sound in %.0f ms, peak %d\n", recorded_ms, wall_ms,
                PCMPeakLevel(bytes.data() + 46, data, f));
    EXPECT_NEAR(recorded_ms, wall_ms, 1000.0) << "within one buffer";
    EXPECT_GT(recorded_ms, 1500.0);
    EXPECT_GT(PCMPeakLevel(bytes.data() + 46, data, f), 10) << "the speech was recorded";

    const std::string probe = Capture("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of default=nw=1 '" + out + "'");
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=" + std::to_string(f.nSamplesPerSec)), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=" + std::to_string(f.nChannels)), std::string::npos) << probe;
    EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-xerror", "-i", out, "-f", "null", "-"}), 0);
    // A player plays it (into the null sink).
    EXPECT_EQ(RunProgram({"paplay", "-d", TestSink::kName, out}), 0);
  }
}

TEST(StockAudioRecorder, SoundPlayedWhilePausedNeverReachesTheFile) {
  ASSERT_GT(plat::waveInGetNumDevs(), 0u);
  TempDir dir;
  const std::string speech = dir / "speech.wav";
  ASSERT_EQ(RunProgram({"espeak-ng", "-w", speech, "This must not be recorded."}), 0);
  TestSink sink;
  const uint32_t device = sink.MonitorDevice();
  ASSERT_NE(device, plat::WAVE_MAPPER);
  const std::string out = dir / "paused.wav";
  {
    TStockAudioRecorder rec;
    rec.SetAsync(true);
    rec.DeviceID = device;
    rec.SetBufferLength(100);
    rec.SetPaused(true);
    ASSERT_TRUE(rec.RecordToWaveFile(out));
    EXPECT_EQ(RunProgram({"paplay", "-d", TestSink::kName, speech}), 0);  // played while paused
    std::this_thread::sleep_for(500ms);                                // let it drain
    rec.SetPaused(false);
    std::this_thread::sleep_for(700ms);
  }
  const auto bytes = ReadAll(out);
  const uint32_t data = CheckLayout(bytes, Mono16bit8000Hz);
  WaveFormatEx f{};
  PCMFormatToWaveFormat(&f, Mono16bit8000Hz);
  EXPECT_GT(data, 4000u);  // about 0.7 s after the resume
  EXPECT_EQ(PCMPeakLevel(bytes.data() + 46, data, f), 0) << "stale speech after the resume";
}

TEST(StockAudioRecorder, OddByteCountGetsAPadByte) {
  ASSERT_GT(plat::waveInGetNumDevs(), 0u);
  TempDir dir;
  const std::string out = dir / "odd.wav";
  bool saw_odd = false;
  // 8-bit mono: every byte count is possible; short recordings of varying
  // length until one comes out odd (each layout is checked either way).
  for (int attempt = 0; attempt < 25 && !saw_odd; ++attempt) {
    {
      TStockAudioRecorder rec;
      rec.SetPCMFormat(Mono8bit11025Hz);
      rec.SetAsync(true);
      rec.SetBufferLength(100);  // 1103 bytes, odd
      ASSERT_TRUE(rec.RecordToWaveFile(out));
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * attempt));
    }
    const auto bytes = ReadAll(out);
    saw_odd = CheckLayout(bytes, Mono8bit11025Hz) % 2 == 1;
  }
  EXPECT_TRUE(saw_odd);
}

TEST(StockAudioRecorder, NoSampleGivesA46ByteFileAndReplacesTheOldOne) {
  ASSERT_GT(plat::waveInGetNumDevs(), 0u);
  TempDir dir;
  const std::string out = dir / "empty.wav";
  std::ofstream(out) << std::string(10000, 'x');
  {
    TStockAudioRecorder rec;
    rec.SetAsync(true);
    rec.SetPaused(true);  // opened but never started
    ASSERT_TRUE(rec.RecordToWaveFile(out));
    EXPECT_TRUE(rec.Active());
    std::this_thread::sleep_for(200ms);
  }
  const auto bytes = ReadAll(out);
  ASSERT_EQ(bytes.size(), 46u);
  EXPECT_EQ(CheckLayout(bytes, Mono16bit8000Hz), 0u);
  EXPECT_EQ(Le32(bytes, 4), 38u);
}

TEST(StockAudioRecorder, StockAndRefusedFormats) {
  TStockAudioRecorder rec;
  try {
    rec.SetActive(true);
    ADD_FAILURE() << "no Stock, no error";
  } catch (const EWaveAudioInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Stock property is not assigned");
  }
  ASSERT_GT(plat::waveInGetNumDevs(), 0u);
  rec.SetAsync(true);
  {
    MemoryStorage storage;
    rec.SetStock(&storage);
    rec.SetPaused(true);
    rec.SetActive(true);
    EXPECT_TRUE(rec.Active());
    rec.SetActive(false);
    for (int i = 0; i < 500 && rec.Active(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(rec.Active());
    EXPECT_EQ(storage.item.Size(), 46);
  }
  EXPECT_EQ(rec.Stock(), nullptr);  // told that the storage went away

  // A format the device refuses: the header was written first and the file
  // is finished with no samples; the error text is the service's own.
  rec.SetPCMFormat(nonePCM);
  rec.OnFormat = [](TWaveAudioIO&, std::shared_ptr<const WaveFormatRecord>& f) {
    auto r = std::make_shared<WaveFormatRecord>();
    PCMFormatToWaveFormat(r->get(), Stereo16bit44100Hz);
    r->get()->wBitsPerSample = 24;
    f = r;
  };
  TMemoryStream mem;
  try {
    rec.RecordToStream(mem);
    ADD_FAILURE() << "a 24-bit format was accepted";
  } catch (const EWaveAudioSysError& e) {
    EXPECT_EQ(std::string(e.what()), rec.ErrorText(plat::WAVERR_BADFORMAT));
  }
  EXPECT_FALSE(rec.Active());
  TWaveStreamAdapter check(mem);
  EXPECT_TRUE(check.IsValid());
  EXPECT_EQ(check.DataSize(), 0u);
  EXPECT_EQ(check.WaveFormat()->get()->wBitsPerSample, 24);

  EXPECT_THROW(rec.RecordToWaveFile("/nonexistent-dir/x.wav"), EStreamError);
}

namespace {

// The server's index of the source named `name`, empty when there is none.
std::string SourceIndex(const std::string& name) {
  std::istringstream lines(Capture("pactl list short sources"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string index, source;
    if (f >> index >> source && source == name) return index;
  }
  return {};
}

// Kills every recording stream of source `source_index`, as the server does
// when it goes away; the number killed.
int KillRecordingsOf(const std::string& source_index) {
  int killed = 0;
  std::istringstream lines(Capture("pactl list short source-outputs"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string index, source;
    if (f >> index >> source && source == source_index &&
        RunProgram({"pacmd", "kill-source-output", index}) == 0)
      ++killed;
  }
  return killed;
}

}  // namespace

TEST(StockAudioRecorder, AStreamTheServerEndsIsReportedAndItsSoundKept) {
  ASSERT_GT(plat::waveInGetNumDevs(), 0u);
  TestSink sink;
  const uint32_t device = sink.MonitorDevice();
  ASSERT_NE(device, plat::WAVE_MAPPER);
  const std::string monitor = SourceIndex(std::string(TestSink::kName) + ".monitor");
  ASSERT_FALSE(monitor.empty());
  TMemoryStream file;
  std::atomic<int> errors{0};
  {
    TStockAudioRecorder rec;
    rec.SetAsync(true);
    rec.DeviceID = device;
    rec.SetBufferLength(1000);  // far from full when the stream ends
    rec.OnError = [&](TWaveAudioIO&) { ++errors; };
    ASSERT_TRUE(rec.RecordToStream(file));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (rec.Position() < 300 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    ASSERT_GE(rec.Position(), 300u);
    ASSERT_EQ(KillRecordingsOf(monitor), 1);
    while (errors == 0 && std::chrono::steady_clock::now() < until + 5s)
      std::this_thread::sleep_for(10ms);
    EXPECT_GE(errors, 1) << "the ended stream was not reported";
    EXPECT_EQ(rec.LastError(), plat::MMSYSERR_NODRIVER);
    EXPECT_TRUE(rec.Active());  // open until the owner stops it
    rec.Stop();
  }  // the destructor waits for the close: the file is finished
  ASSERT_GE(file.Size(), 46);
  // The partly filled buffers came back with their sound: about 0.3 s.
  EXPECT_GE(CheckLayout(file.Bytes(), Mono16bit8000Hz), 4000u);
}
