// Test helpers: pictures as packed DIBs, their 5-5-5 reference, and FFmpeg's
// msvideo1 decoder wrapped for decoding the encoder's frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dib.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace msvc1_test {

// A picture in 5-5-5 words (bit 15 clear), rows top-down.
struct Picture555 {
  int width = 0, height = 0;
  std::vector<uint16_t> px;
  uint16_t At(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};

// 24-bit colour source: rgb(x, y) as 0xRRGGBB, rows top-down.
using ColourFn = uint32_t (*)(int x, int y);

// Fills a DIB of the depth given (16, 24, 32; 32 gets a non-zero X byte to
// show it is ignored) from `fn`.
std::unique_ptr<plat::PackedDib> MakeDib(int width, int height, int depth, ColourFn fn);
// The 5-5-5 picture the encoder should see for `fn`.
Picture555 Reference(int width, int height, ColourFn fn);
// 5-5-5 word of a 0xRRGGBB colour.
uint16_t To555(uint32_t rgb);

// Pictures used by several tests.
uint32_t NaturalPicture(int x, int y);   // gradients, waves, noise and sharp edges
uint32_t DesktopPicture(int x, int y);   // flat areas, glyph-like two-colour strokes

struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// FFmpeg's msvideo1 decoder in its 16-bit mode.
class Decoder {
 public:
  Decoder(int width, int height);
  // Decodes one compressed frame; false with `error` on failure.
  bool Decode(const std::vector<uint8_t>& data, Picture555& out, std::string& error);

 private:
  std::unique_ptr<AVCodecContext, CodecDeleter> ctx_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
};

// Sum of squared 5-bit channel differences inside the 4x4 block at (bx, by)
// (block units, top-down).
int BlockSse(const Picture555& a, const Picture555& b, int bx, int by);
// The least error any four-quarter code can give the block: every split of
// every 2x2 quarter into two colours tried.
int BestQuarterSse(const Picture555& a, int bx, int by);

}  // namespace msvc1_test
