// Repairing recordings that were never finished: a child process writes a
// recording through the AVI service and ends without finishing it, as a kill
// would; the repair must make it whole with every frame kept.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ffmpeg/avi_repair.h"
#include "platform/ffmpeg/avifile.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"

using namespace plat;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `frames` frames (positions 0, 1, 2, ... with one gap after 3) and
// ends the process without releasing anything.
void RecordAndDie(const std::string& path, FOURCC handler, int width, int height, int depth,
                  int frames) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    PAVIFILE file;
    PAVISTREAM stream, compressed;
    auto first = testpic::MakeBars(width, height, depth, 0);
    if (AVIFileOpen(file, path, OF_WRITE | OF_CREATE) != AVIERR_OK) _exit(2);
    if (AVIFileCreateStream(file, stream, testavi::VideoHeader(*first, 10)) != AVIERR_OK) _exit(3);
    AVICOMPRESSOPTIONS options = testavi::Options(handler);
    if (AVIMakeCompressedStream(compressed, stream, &options) != AVIERR_OK) _exit(4);
    if (AVIStreamSetFormat(compressed, 0, first->Data(), static_cast<int32_t>(first->FormatSize())) !=
        AVIERR_OK)
      _exit(5);
    for (int i = 0; i < frames; ++i) {
      const int pos = i < 4 ? i : i + 1;
      auto frame = testpic::MakeBars(width, height, depth, pos * 8);
      if (AVIStreamWrite(compressed, pos, 1, frame->Bits(),
                         static_cast<int32_t>(frame->Header()->biSizeImage), 0) != AVIERR_OK)
        _exit(6);
    }
    _exit(0);  // no release: the file stays as a kill leaves it
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::string Probe(const std::string& path) {
  return testdec::Ffprobe("-count_packets -select_streams v:0 -show_entries "
                          "stream=nb_frames,nb_read_packets,duration -of default=noprint_wrappers=1 '" +
                          path + "'");
}

bool DecodesCleanly(const std::string& path, std::string& out) {
  const std::string cmd = "ffmpeg -v error -i '" + path + "' -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[256];
  out.clear();
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  return p && pclose(p) == 0 && out.empty();
}

}  // namespace

// Killed recordings of an inter-frame and an intra-frame codec, with and
// without a frame cut off at the end: the header's lengths, the index and the
// sizes are rebuilt, every whole frame stays and the file only grows.
TEST(AviRepair, AKilledRecordingIsMadeWholeWithEveryFrame) {
  testavi::TempDir dir;
  struct Case {
    const char* name;
    FOURCC handler;
    int cutOff;  // bytes of a last frame that reached the disk (0: none)
  } cases[] = {{"msvc", mmioFOURCC('M', 'S', 'V', 'C'), 0},
               {"mjpg", mmioFOURCC('M', 'J', 'P', 'G'), 0},
               {"cut", mmioFOURCC('M', 'S', 'V', 'C'), 1001},
               {"cut-header", mmioFOURCC('M', 'S', 'V', 'C'), 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(std::string(c.name) + ".avi");
    ASSERT_NO_FATAL_FAILURE(RecordAndDie(path, c.handler, 320, 240, 24, 12));
    if (c.cutOff > 0) {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      const std::string part = std::string("00dc") + std::string("\x10\x27\0\0", 4) + std::string(4000, 'x');
      out.write(part.data(), c.cutOff);
    }
    const uintmax_t before = std::filesystem::file_size(path);
    EXPECT_EQ(Probe(path).find("nb_frames=13"), std::string::npos) << "the killed file: " << Probe(path);

    const AviRepairReport r = RepairUnfinishedAvi(path);
    ASSERT_EQ(r.result, AviRepairResult::Repaired) << r.error;
    EXPECT_EQ(r.frames, 13);  // 12 frames over 13 positions (one gap)
    EXPECT_GE(std::filesystem::file_size(path), before);
    const std::string probe = Probe(path);
    EXPECT_NE(probe.find("nb_frames=13\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=12\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=1.300000"), std::string::npos) << probe;
    std::string errors;
    EXPECT_TRUE(DecodesCleanly(path, errors)) << errors;
    testdec::FileInfo info;
    std::string error;
    ASSERT_TRUE(testdec::ReadAvi(path, info, error)) << error;
    EXPECT_EQ(info.frames.size(), 12u);
    EXPECT_EQ(RepairUnfinishedAvi(path).result, AviRepairResult::Whole) << "a second start leaves it";
  }
}

// Past 1 GB the killed recording is in an unfinished 'AVIX' list: it gets its
// standard index, an entry in the super index and the total in the header.
TEST(AviRepair, AKilledOpenDmlRecordingKeepsBothParts) {
  testavi::TempDir dir;
  const std::string path = dir.File("large.avi");
  // 1920 x 1080 x 32 bits, 8 MB a frame: the second RIFF list starts after 128.
  ASSERT_NO_FATAL_FAILURE(RecordAndDie(path, mmioFOURCC('D', 'I', 'B', ' '), 1920, 1080, 32, 140));
  const AviRepairReport r = RepairUnfinishedAvi(path);
  ASSERT_EQ(r.result, AviRepairResult::Repaired) << r.error;
  EXPECT_EQ(r.frames, 141);
  const std::string probe = Probe(path);
  EXPECT_NE(probe.find("nb_read_packets=140\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("duration=14.100000"), std::string::npos) << probe;
  std::string errors;
  EXPECT_TRUE(DecodesCleanly(path, errors)) << errors;
  std::filesystem::remove(path);
}

// What repair must leave alone, byte for byte: a finished recording, a file
// named like one that is not an AVI, an empty file, and a recording that a
// running writer still holds.
TEST(AviRepair, FilesItDoesNotOwnAreLeftUntouched) {
  testavi::TempDir dir;
  testavi::Recording rec;
  ASSERT_EQ(testavi::Record(dir.File("done.avi"), rec), "");
  std::ofstream(dir.File("text.avi")) << "RIFF? no, just a note called like a recording\n";
  std::ofstream(dir.File("wave.avi"), std::ios::binary) << std::string("RIFF\xff\xff\xff\xffWAVEfmt ", 16);
  std::ofstream(dir.File("empty.avi"));
  struct Case {
    const char* file;
    AviRepairResult expected;
  } cases[] = {{"done.avi", AviRepairResult::Whole},
               {"text.avi", AviRepairResult::NotAvi},
               {"wave.avi", AviRepairResult::NotAvi},
               {"empty.avi", AviRepairResult::NotAvi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string before = Bytes(dir.File(c.file));
    EXPECT_EQ(RepairUnfinishedAvi(dir.File(c.file)).result, c.expected);
    EXPECT_EQ(Bytes(dir.File(c.file)), before);
  }
  ASSERT_NO_FATAL_FAILURE(
      RecordAndDie(dir.File("held.avi"), mmioFOURCC('M', 'S', 'V', 'C'), 160, 120, 24, 3));
  const int fd = open(dir.File("held.avi").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::string before = Bytes(dir.File("held.avi"));
  EXPECT_EQ(RepairUnfinishedAvi(dir.File("held.avi")).result, AviRepairResult::InUse);
  EXPECT_EQ(Bytes(dir.File("held.avi")), before);
  close(fd);
  EXPECT_EQ(RepairUnfinishedAvi(dir.File("held.avi")).result, AviRepairResult::Repaired);
}
