// Padding a recovered recording's sound with silence to its picture's end:
// whole sample frames of the format's silence, the sizes right, nothing of
// the sound changed, files it must not change left byte for byte, and a full
// disk leaving the file as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "audio/wave_repair.h"
#include "tests/platform_ffmpeg/avi_test_util.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes because a size field need not be aligned (the data size sits at 42). The value
// is read in host order, which matches the file's on a little-endian machine; `at + 4` must not
// pass the end of `b`.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

void Put32(std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }

// A WAV file as the recorder writes it: 18-byte "fmt ", then "data".
std::string Wave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& samples,
                 const std::string& after = "") {
  // Bytes in one sample frame: 16-bit stereo gives 2 * 16 / 8 = 4.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string fmt;
  // The length is given explicitly, since the literal's zero byte would otherwise end the string
  // after one character.
  fmt += std::string("\x01\x00", 2);
  fmt.append(reinterpret_cast<const char*>(&channels), 2);
  Put32(fmt, rate);
  Put32(fmt, rate * align);
  fmt.append(reinterpret_cast<const char*>(&align), 2);
  fmt.append(reinterpret_cast<const char*>(&bits), 2);
  fmt += std::string(2, '\0');
  std::string body = "WAVEfmt ";
  Put32(body, 18);
  body += fmt + "data";
  // The data size leaves out the alignment byte added below for an odd count, while the RIFF size
  // further down includes it. With 11025 bytes of sound, data says 11025 but 11026 are stored.
  Put32(body, static_cast<uint32_t>(samples.size()));
  body += samples;
  if (samples.size() & 1) body += '\0';
  body += after;
  std::string file = "RIFF";
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

void Write(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the caller goes on to pad it.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// The expected sizes are seconds times rate, rounded up to a whole frame, times the frame size.
// 0.00001 s at 44100 Hz is 0.441 frames, so 1 frame or 4 bytes, already there; 0.00003 s is 1.323,
// so 2 frames or 8 bytes.
TEST(WavePad, SilenceToThePicturesEnd) {
  testavi::TempDir dir;
  const std::string path = dir.File("sound.wav");
  struct Case {
    const char* name;
    uint16_t channels, bits;
    uint32_t rate;
    size_t samples;  // bytes of sound before
    double seconds;  // padded to
    size_t after;    // bytes of sound after
    char silence;
  } cases[] = {{"16-bit mono", 1, 16, 8000, 16000, 1.5, 24000, '\0'},
               {"8-bit mono, odd", 1, 8, 11025, 11025, 1.2, 13230, '\x80'},
               {"16-bit stereo, part of a frame rounds up", 2, 16, 44100, 4, 0.00001, 4, '\0'},
               {"16-bit stereo, one frame more", 2, 16, 44100, 4, 0.00003, 8, '\0'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sound(c.samples, '\x11');
    Write(path, Wave(c.channels, c.rate, c.bits, sound));
    const audio::WaveRepairReport r = audio::PadWaveWithSilence(path, c.seconds);
    ASSERT_NE(r.result, audio::WaveRepairResult::Failed) << r.error;
    EXPECT_EQ(r.result, c.after > c.samples ? audio::WaveRepairResult::Repaired : audio::WaveRepairResult::Whole);
    const std::string b = Bytes(path);
    // The RIFF header takes 12 bytes and the "fmt " chunk 8 + 18, so "data" starts at 38, its size
    // at 42 and the samples at 46.
    EXPECT_EQ(U32(b, 42), c.after);
    EXPECT_EQ(b.size(), 46 + c.after + (c.after & 1));
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(46, c.samples), sound) << "the sound changed";
    // For the odd 8-bit case this range begins at the old zero alignment byte, which has to become
    // 0x80 like the rest of the silence.
    EXPECT_EQ(b.substr(46 + c.samples, c.after - c.samples), std::string(c.after - c.samples, c.silence));
    EXPECT_EQ(audio::PadWaveWithSilence(path, c.seconds).result, audio::WaveRepairResult::Whole)
        << "a second pad adds nothing";
  }
}

TEST(WavePad, FilesItMustNotChangeStayAsTheyWere) {
  testavi::TempDir dir;
  const std::string path = dir.File("sound.wav");
  // 100 bytes are 50 frames, far short of the second asked for below, so length alone would call
  // for padding.
  std::string notPcm = Wave(1, 8000, 16, std::string(100, '\x22'));
  notPcm[20] = 0x55;  // format tag: MPEG layer 3
  const std::string cases[] = {
      Wave(1, 8000, 16, std::string(16000, '\x22')),                         // long enough
      Wave(1, 8000, 16, std::string(100, '\x22'), std::string("LIST\4\0\0\0INFO", 12)),  // data not last
      notPcm,
      "RIFF\x10\0\0\0AVI LIST\0\0\0\0",                                         // not a WAV
      Wave(1, 8000, 16, std::string(100, '\x22')).substr(0, 100)};               // data cut: not whole
  for (const std::string& c : cases) {
    Write(path, c);
    // Whole and Failed both pass here; what matters is that no repair is reported and the bytes
    // stay equal.
    EXPECT_NE(audio::PadWaveWithSilence(path, 1.0).result, audio::WaveRepairResult::Repaired);
    EXPECT_TRUE(Bytes(path) == c);
  }
}

TEST(WavePad, AFullDiskLeavesTheFileAsItWas) {
  testavi::TempDir dir;
  const std::string path = dir.File("sound.wav");
  const std::string before = Wave(1, 8000, 16, std::string(1001, '\x33'));
  Write(path, before);
  // The size limit is set in a child so that it cannot affect the test process, and the result
  // comes back as the exit status.
  const pid_t pid = fork();
  if (pid == 0) {
    // By default this signal would kill the child at the limit; ignored, it lets the write fail
    // with an error the padding can handle.
    signal(SIGXFSZ, SIG_IGN);
    // Ten seconds need 160000 bytes of sound, but the file may grow by only 5000, so there is room
    // to start the padding and not to finish it.
    const rlimit l{before.size() + 5000, before.size() + 5000};
    setrlimit(RLIMIT_FSIZE, &l);
    _exit(static_cast<int>(audio::PadWaveWithSilence(path, 10.0).result));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(static_cast<audio::WaveRepairResult>(WEXITSTATUS(status)), audio::WaveRepairResult::Failed);
  EXPECT_TRUE(Bytes(path) == before);
}
