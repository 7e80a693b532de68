// Decoding helpers for the tests: frames back to top-down BGR24 through
// libavcodec and libswscale, independent of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/video_encoder.h"
#include "tests/platform_ffmpeg/test_picture.h"

namespace testdec {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;  // top-down, 3 bytes per pixel, no padding
  testpic::Rgb At(int x, int y) const {
    const uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[2], p[1], p[0]};
  }
};

// Decodes compressed frames described by `info` (decoder by name, tag, bits,
// extradata). Every packet must give one picture; false with `error` if not.
bool DecodePackets(const plat::StreamCodecInfo& info, int width, int height,
                   const std::vector<std::vector<uint8_t>>& packets, std::vector<Image>& out,
                   std::string& error);

// Everything a test wants to know of an AVI file, read with libavformat.
struct FileInfo {
  std::string codecName;
  uint32_t codecTag = 0;
  int width = 0, height = 0;
  int rateNum = 0, rateDen = 0;       // stream time base inverted (frames per second)
  int64_t headerFrames = 0;           // nb_frames of the stream (the header's length)
  double durationSeconds = 0;         // stream duration in seconds
  std::string title;                  // stream name
  std::vector<int64_t> packetPts;     // one per non-empty chunk, in order
  std::vector<bool> keyFrames;        // the chunks' key-frame flags, same order
  std::vector<Image> frames;          // decoded pictures of the non-empty chunks
};
bool ReadAvi(const std::string& path, FileInfo& info, std::string& error);

// Largest channel difference between the decoded picture and the bars over
// the pixels at least `margin` pixels away from every bar edge and the centre line.
int BarError(const Image& img, int margin, int shift = 0);

// Runs ffprobe and returns its stdout ("" when it could not run).
std::string Ffprobe(const std::string& args);

}  // namespace testdec
