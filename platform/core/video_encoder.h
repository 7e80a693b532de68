// A video compressor behind a catalogue entry: takes packed DIB frames and gives
// compressed frames plus what the AVI stream needs to describe them. Backends:
// FFmpeg encoders (platform/ffmpeg) and the project's own Microsoft Video 1
// encoder (platform/msvc1). Not thread-safe: one thread drives one encoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dib.h"

namespace plat {

struct EncoderSettings {
  int width = 0;               // pixels
  int height = 0;              // pixels
  int depth = 32;              // bits per pixel of the input DIBs: 8, 16, 24 or 32
  int quality = 6550;          // 0..10000; -1 = the encoder's default
  int keyFrameInterval = 5;    // frames between key frames; 0 or 1 = every frame is a key frame
  int threads = 0;             // 0 = the encoder chooses from the free cores
  bool queryOnly = false;      // opened only to see that it takes the format: no frame will come
};

struct EncodedFrame {
  std::vector<uint8_t> data;   // compressed bytes; reused across frames (capacity kept)
  bool keyFrame = false;
};

// What the AVI stream header and stream format say about the compressed data.
struct StreamCodecInfo {
  std::string ffmpegCodecName;    // decoder name readers use, e.g. "msvideo1"
  uint32_t codecTag = 0;          // biCompression / strh handler four-character code
  int bitsPerCodedSample = 0;     // biBitCount of the stream format
  std::vector<uint8_t> extradata; // bytes after the 40-byte stream format header
};

class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  // Compresses one frame of the size and depth given at opening. On failure
  // returns false and sets `error` to a readable text (the library's own where
  // there is one); the encoder stays usable for the next frame where it can.
  virtual bool Encode(const PackedDib& frame, EncodedFrame& out, std::string& error) = 0;
  // The same for a frame whose rows are held elsewhere: `format` is a packed
  // DIB of the opened size and depth giving the header and colour table (its
  // own rows are not read), `rows` the frame's rows in that layout. Spares
  // the caller a copy of the pixels; the default makes that copy and calls
  // Encode. At 32 bits the padding byte of the rows is never coded: frames
  // that differ only there give the same output.
  virtual bool EncodeRows(const PackedDib& format, DibRows rows, EncodedFrame& out,
                          std::string& error) {
    auto copy = PackedDib::Create(format.Width(), format.Height(), format.Depth());
    if (!copy) {
      error = "out of memory";
      return false;
    }
    std::copy_n(format.Data(), format.FormatSize(), copy->Data());
    const size_t row = format.RowSize();
    for (int y = 0; y < format.Height(); ++y)
      std::copy_n(rows.Row(y), row, copy->Bits() + row * static_cast<size_t>(y));
    return Encode(*copy, out, error);
  }
  // EncodeRows of rows stored as a DIB stores them (RowSize() * Height() bytes at `bits`).
  bool EncodeBits(const PackedDib& format, const uint8_t* bits, EncodedFrame& out,
                  std::string& error) {
    return EncodeRows(format, DibRows{bits, static_cast<ptrdiff_t>(format.RowSize())}, out, error);
  }
  // Frames still held inside the encoder (codecs with delay); none by default.
  virtual bool Flush(std::vector<EncodedFrame>& /*out*/, std::string& /*error*/) { return true; }
  virtual StreamCodecInfo CodecInfo() const = 0;
};

}  // namespace plat
