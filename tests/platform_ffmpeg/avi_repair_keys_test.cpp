// Key frames in the index of a repaired recording: a recording killed with
// SIGKILL and repaired flags the same chunks as key frames as the same
// recording finished normally, for every compressor of the catalogue, so a
// player that seeks by the index lands on the right picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ffmpeg/avi_repair.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/ffmpeg/catalogue_table.h"
#include "tests/platform_ffmpeg/avi_test_util.h"
#include "tests/platform_ffmpeg/decode_util.h"
#include "tests/platform_ffmpeg/killed_recording.h"

using namespace plat;

namespace {

// One recording, written twice: positions 0.. with one skipped position, the
// bars moving 4 pixels a position (blocks inside a bar stay as they were, as
// most of a screen does between two frames).
testavi::Recording Sample(FOURCC handler) {
  testavi::Recording r;
  r.handler = handler;
  r.width = 320;
  r.height = 240;
  r.positions.clear();
  for (int p = 0; p < 24; ++p)
    if (p != 7) r.positions.push_back(p);
  return r;
}

// The first picture ffmpeg gives after seeking to `seconds` by the index
// (-ss before -i, no decoding up to the exact time), as raw BGR bytes.
std::string SeekPicture(const std::string& path, double seconds) {
  char ss[32];
  std::snprintf(ss, sizeof ss, "%.3f", seconds);
  const std::string cmd = std::string("ffmpeg -v error -noaccurate_seek -ss ") + ss + " -i '" + path +
                          "' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[65536];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) | (uint32_t{static_cast<uint8_t>(b[at + 3])} << 24);
}

// The positions that the file's own index (idx1) flags as key frames, read
// from its bytes: libavformat's reader takes H.264's and MPEG-4's flags from
// the pictures instead, players that trust the index do not.
std::string IndexKeyFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), {});
  std::string keys;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = U32(b, at + 4);
    if (b.compare(at, 4, "idx1") == 0) {
      int64_t position = 0;
      for (size_t e = at + 8; e + 16 <= at + 8 + size && e + 16 <= b.size(); e += 16) {
        if (b.compare(e, 2, "00") != 0) continue;
        if ((U32(b, e + 4) & 0x10) && U32(b, e + 12) > 0) keys += std::to_string(position) + " ";
        ++position;
      }
      return keys;
    }
    at += 8 + size + (size & 1);
  }
  return "no index";
}

std::string Fourcc(FOURCC f) { return std::string(reinterpret_cast<const char*>(&f), 4); }

}  // namespace

TEST(AviRepairKeyFrames, ARepairedRecordingFlagsTheKeyFramesOfTheFinishedOne) {
  testavi::TempDir dir;
  ASSERT_FALSE(ffmpeg::PresentEntries().empty());
  for (const ffmpeg::CatalogueEntry* entry : ffmpeg::PresentEntries()) {
    const std::string name = Fourcc(entry->handler);
    SCOPED_TRACE(name);
    const testavi::Recording rec = Sample(entry->handler);
    const std::string killed = dir.File("killed-" + std::to_string(entry->handler) + ".avi");
    const std::string done = dir.File("done-" + std::to_string(entry->handler) + ".avi");
    ASSERT_NO_FATAL_FAILURE(testavi::RecordAndKill(killed, rec));
    ASSERT_EQ(testavi::Record(done, rec), "");
    const AviRepairReport r = RepairUnfinishedAvi(killed);
    ASSERT_EQ(r.result, AviRepairResult::Repaired) << r.error;

    testdec::FileInfo repaired, finished;
    std::string error;
    ASSERT_TRUE(testdec::ReadAvi(killed, repaired, error)) << error;
    ASSERT_TRUE(testdec::ReadAvi(done, finished, error)) << error;
    ASSERT_EQ(repaired.packetPts, finished.packetPts);
    const std::string flags = IndexKeyFrames(done), repairedFlags = IndexKeyFrames(killed);
    EXPECT_EQ(repairedFlags, flags) << "key frames (positions) in the repaired file's index";
    EXPECT_NE(flags.find(' '), std::string::npos) << "the finished file's index has no key frame";
    std::fprintf(stderr, "%s: finished %s| repaired %s\n", name.c_str(), flags.c_str(),
                 repairedFlags.c_str());

    // Seeking to the middle: the last key frame at or before 1.5 s.
    int64_t middle = -1;
    for (size_t i = 0; i < finished.keyFrames.size(); ++i)
      if (finished.keyFrames[i] && finished.packetPts[i] <= 15) middle = finished.packetPts[i];
    ASSERT_GT(middle, 0) << "the finished file has a single key frame";
    const double at = (middle + 0.2) / rec.rate;
    const std::string fromRepaired = SeekPicture(killed, at);
    ASSERT_EQ(fromRepaired.size(), size_t{320 * 240 * 3});
    EXPECT_TRUE(fromRepaired == SeekPicture(done, at)) << "seeking in the repaired file lands elsewhere";
    EXPECT_FALSE(fromRepaired == SeekPicture(done, 0.0)) << "seeking restarted at 0 s";
  }
}
