// A repair that is itself cut short (killed, or the disk full) and run again
// gives the same file as one that ran through, and never a shorter one; and
// a killed recording past 1 GB gets the OpenDML header a finished one has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ffmpeg/avi_repair.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"
#include "tests/platform_ffmpeg/killed_recording.h"

using namespace plat;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The repair run in a child process whose files may not grow past `limit`
// bytes (a disk that is full at that size).
AviRepairResult RepairOnFullDisk(const std::string& path, uintmax_t limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit l{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(RLIMIT_FSIZE, &l);
    _exit(static_cast<int>(RepairUnfinishedAvi(path).result));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<AviRepairResult>(WEXITSTATUS(status)) : AviRepairResult::NotAvi;
}

testavi::Recording Msvc() {
  testavi::Recording r;
  r.width = 160;
  r.height = 120;
  r.positions = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12};
  return r;
}

}  // namespace

// The states a repair leaves when it stops between its writes (it writes the
// cover of a cut-off frame, then the index, then the header's values, and
// closes the RIFF list last), and a full disk at the index: each, repaired
// again, ends as the uninterrupted repair did, byte for byte.
TEST(AviRepairRerun, ARepairCutShortEndsTheSameWhenRunAgain) {
  testavi::TempDir dir;
  const std::string path = dir.File("killed.avi");
  ASSERT_NO_FATAL_FAILURE(testavi::RecordAndKill(path, Msvc()));
  const size_t frames = std::filesystem::file_size(path);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "00dc" << std::string("\x10\x27\0\0", 4) << std::string(1001, 'x');  // a frame cut off
  }
  const std::string killed = Bytes(path);
  ASSERT_EQ(RepairUnfinishedAvi(path).result, AviRepairResult::Repaired);
  const std::string repaired = Bytes(path);
  ASSERT_GT(repaired.size(), killed.size());

  // Cut short after the cover of the cut-off frame, with none, half or all
  // of the index behind it, or before the RIFF list was closed.
  std::string covered = killed;
  covered.replace(frames, 8, repaired, frames, 8);
  const std::string index = repaired.substr(killed.size());
  std::string unclosed = repaired;
  unclosed.replace(4, 4, killed, 4, 4);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"cover only", covered},
               {"half the index", covered + index.substr(0, index.size() / 2)},
               {"the index", covered + index},
               {"all but the RIFF size", unclosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(path, c.bytes);
    EXPECT_EQ(RepairUnfinishedAvi(path).result, AviRepairResult::Repaired);
    EXPECT_TRUE(Bytes(path) == repaired) << "not the result of a repair that ran through";
  }

  // A full disk: the repair fails, the file keeps every byte, and once there
  // is room the repair ends as before.
  Put(path, killed);
  EXPECT_EQ(RepairOnFullDisk(path, killed.size() + 40), AviRepairResult::Failed);
  const std::string after = Bytes(path);
  EXPECT_GE(after.size(), killed.size());
  EXPECT_EQ(after.substr(0, frames), killed.substr(0, frames)) << "a frame was changed";
  EXPECT_EQ(RepairUnfinishedAvi(path).result, AviRepairResult::Repaired);
  EXPECT_TRUE(Bytes(path) == repaired);
  EXPECT_EQ(RepairUnfinishedAvi(path).result, AviRepairResult::Whole);
}

namespace {

// The 'odml' list of the header: its list type ("LIST" once finished, "JUNK"
// while recording) and dmlh's total frames. Empty type when there is none.
std::pair<std::string, uint32_t> ExtendedHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const size_t at = head.find("odmldmlh");
  if (at == std::string::npos || at < 8) return {"", 0};
  return {head.substr(at - 8, 4), U32(head, at + 12)};
}

std::string Probe(const std::string& path) {
  return testdec::Ffprobe("-count_packets -select_streams v:0 -show_entries "
                          "stream=nb_frames,nb_read_packets -of default=noprint_wrappers=1 '" +
                          path + "'");
}

}  // namespace

// Past 1 GB (8 MB frames, the second RIFF list after about 128): the killed
// file's extended header becomes what the finished file's is, the total
// frames in it, also when the repair is cut short before closing the list.
TEST(AviRepairRerun, AKilledRecordingPastOneGigabyteGetsItsExtendedHeader) {
  testavi::TempDir dir;
  testavi::Recording r;
  r.handler = mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 1920;
  r.height = 1080;
  r.depth = 32;
  r.positions.clear();
  for (int p = 0; p < 150; ++p)
    if (p != 20) r.positions.push_back(p);
  const std::string done = dir.File("done.avi"), killed = dir.File("killed.avi");
  ASSERT_EQ(testavi::Record(done, r), "");
  const auto finished = ExtendedHeader(done);
  const std::string finishedProbe = Probe(done);
  std::filesystem::remove(done);
  EXPECT_EQ(finished, std::make_pair(std::string("LIST"), 150u));

  ASSERT_NO_FATAL_FAILURE(testavi::RecordAndKill(killed, r));
  EXPECT_EQ(ExtendedHeader(killed).first, "JUNK");
  ASSERT_EQ(RepairUnfinishedAvi(killed).result, AviRepairResult::Repaired);
  EXPECT_EQ(ExtendedHeader(killed), finished);
  EXPECT_EQ(Probe(killed), finishedProbe);

  // Cut short before the last RIFF list was closed: run again, the same.
  const uintmax_t size = std::filesystem::file_size(killed);
  {
    std::fstream f(killed, std::ios::binary | std::ios::in | std::ios::out);
    uintmax_t riff = 0;
    for (;;) {
      std::string head(8, '\0');
      f.seekg(static_cast<std::streamoff>(riff));
      f.read(head.data(), 8);
      if (riff + 8 + U32(head, 4) >= size) break;
      riff += 8 + U32(head, 4);
    }
    f.seekp(static_cast<std::streamoff>(riff + 4));
    f.write("\xff\xff\xff\xff", 4);
  }
  ASSERT_EQ(RepairUnfinishedAvi(killed).result, AviRepairResult::Repaired);
  EXPECT_EQ(std::filesystem::file_size(killed), size);
  EXPECT_EQ(ExtendedHeader(killed), finished);
  EXPECT_EQ(Probe(killed), finishedProbe);
  std::filesystem::remove(killed);
}
