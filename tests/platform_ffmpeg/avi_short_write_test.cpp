// A disk that fills in the middle of a frame: the frame is left out of the
// file, never half written, so the file (finished or repaired) holds whole
// frames only and decodes without an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/ffmpeg/avi_repair.h"
#include "platform/ffmpeg/avifile.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"

using namespace plat;

namespace {

uint32_t Le32(const std::vector<char>& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

struct MoviChunks {
  int frames = 0;         // '00db' / '00dc' chunks
  bool allWhole = false;  // every chunk's size fits in the file
};

// Walks the chunks of the first 'movi' list up to the list's end or the file's.
MoviChunks WalkMovi(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MoviChunks r;
  const std::string s(b.begin(), b.end());
  const size_t movi = s.find("movi");
  if (movi == std::string::npos || movi < 8) return r;
  const size_t listEnd = std::min<size_t>(b.size(), static_cast<size_t>(Le32(b, movi - 4)) + movi);
  r.allWhole = true;
  for (size_t at = movi + 4; at + 8 <= listEnd;) {
    const std::string id = s.substr(at, 4);
    const size_t size = Le32(b, at + 4);
    if (id == "LIST" || id == "RIFF") {  // a list of its own (OpenDML): step into it
      at += 12;
      continue;
    }
    if (at + 8 + size > b.size()) {
      r.allWhole = false;
      break;
    }
    if (id == "00db" || id == "00dc") ++r.frames;
    at += 8 + size + (size & 1);
  }
  return r;
}

// ffmpeg's complaints on decoding the whole file ("" when none).
std::string DecodeErrors(const std::string& path) {
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[512];
  size_t n;
  while (pipe && (n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

}  // namespace

// Uncompressed frames, one smaller than the file's write buffer and one
// larger (it reaches the disk in several writes): the disk fills half way
// through the third frame.
TEST(AviShortWrite, AFrameCutByAFullDiskIsLeftOut) {
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{320, 200}, Case{640, 480}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    testavi::TempDir dir;
    const std::string path = dir.File("full.avi");
    auto frame = testpic::MakeBars(c.width, c.height, 24);
    const auto bytes = static_cast<int32_t>(frame->Header()->biSizeImage);
    AVIFileInit();
    PAVIFILE file;
    PAVISTREAM stream, compressed;
    ASSERT_EQ(AVIFileOpen(file, path, OF_WRITE | OF_CREATE), AVIERR_OK);
    ASSERT_EQ(AVIFileCreateStream(file, stream, testavi::VideoHeader(*frame, 10)), AVIERR_OK);
    AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('D', 'I', 'B', ' '));
    ASSERT_EQ(AVIMakeCompressedStream(compressed, stream, &options), AVIERR_OK);
    ASSERT_EQ(AVIStreamSetFormat(compressed, 0, frame->Data(), static_cast<int32_t>(frame->FormatSize())),
              AVIERR_OK);
    ASSERT_EQ(AVIStreamWrite(compressed, 0, 1, frame->Bits(), bytes, 0), AVIERR_OK);
    ASSERT_EQ(AVIStreamWrite(compressed, 1, 1, frame->Bits(), bytes, 0), AVIERR_OK);
    const auto written = std::filesystem::file_size(path);
    {
      testavi::FileSizeLimit full(written + bytes / 2);
      EXPECT_NE(AVIStreamWrite(compressed, 2, 1, frame->Bits(), bytes, 0), AVIERR_OK);
      EXPECT_FALSE(AVIStreamErrorText(compressed).empty()) << "the write error is reported";
      AVICOMPRESSOPTIONS* list[] = {&options};
      AVISaveOptionsFree(1, list);
      AVIFileRelease(file);
      AVIStreamRelease(stream);
      EXPECT_EQ(AVIStreamRelease(compressed), AVIERR_FILEWRITE) << "the file could not be finished";
    }
    AVIFileExit();
    EXPECT_EQ(std::filesystem::file_size(path), written) << "cut back to the last whole frame";
    const MoviChunks left = WalkMovi(path);
    EXPECT_TRUE(left.allWhole) << "a chunk runs past the end of the file";
    EXPECT_EQ(left.frames, 2);

    const AviRepairReport repair = RepairUnfinishedAvi(path);
    EXPECT_EQ(repair.result, AviRepairResult::Repaired) << repair.error;
    EXPECT_EQ(repair.frames, 2);
    EXPECT_EQ(DecodeErrors(path), "");
    testdec::FileInfo info;
    std::string error;
    ASSERT_TRUE(testdec::ReadAvi(path, info, error)) << error;
    EXPECT_EQ(info.packetPts.size(), 2u) << "the two whole frames, nothing of the third";
  }
}
