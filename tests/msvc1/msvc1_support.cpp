/*
 * Builds the test pictures, decodes the encoder's frames through FFmpeg and measures how far two
 * pictures differ. A picture is a function of x and y, which MakeDib turns into encoder input and
 * Reference into the expected 5-5-5 words, so both must be called while any global behind the
 * function has the same value. Decoder keeps its FFmpeg context between calls, because frames may
 * build on earlier ones. BlockSse gives the error of a decoded block, and BestQuarterSse the bound
 * to judge it by.
 */
#include "msvc1_support.h"

#include <cmath>
#include <cstring>
#include <map>

namespace msvc1_test {

// Drops the low three bits of each channel without rounding: 0x3A6EA5 has channels 58, 110 and
// 165, which become 7, 13 and 20, giving 0x1DB4.
uint16_t To555(uint32_t rgb) {
  const unsigned r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// Returns null when the DIB cannot be created, when the depth is not handled, or when an 8-bit
// picture has more than 256 colours.
std::unique_ptr<plat::PackedDib> MakeDib(int width, int height, int depth, ColourFn fn) {
  auto dib = plat::PackedDib::Create(width, height, depth);
  if (!dib) return nullptr;
  std::map<uint32_t, int> palette;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = dib->TopRow(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t c = fn(x, y) & 0xFFFFFF;
      // The narrowing to uint8_t keeps only the low byte, so no masks are needed.
      const uint8_t r = c >> 16, g = c >> 8, b = c;
      switch (depth) {
        case 32:
          row[4 * x] = b, row[4 * x + 1] = g, row[4 * x + 2] = r;
          row[4 * x + 3] = static_cast<uint8_t>(0xA5 ^ x);  // must be ignored
          break;
        case 24:
          row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
          break;
        case 16: {
          // Bit 15 set as well: it carries no colour in 5-5-5.
          const uint16_t v = static_cast<uint16_t>(To555(c) | ((x & 1) ? 0x8000 : 0));
          std::memcpy(row + 2 * x, &v, 2);
          break;
        }
        case 8: {
          // The size is read before the insertion, so a new colour gets the next free index: 0,
          // then 1, and so on. For a known colour nothing is inserted and `it` points at its
          // existing index.
          auto [it, added] = palette.emplace(c, static_cast<int>(palette.size()));
          if (added) {
            // Index 256 would be the 257th colour, which neither a one-byte pixel nor the colour
            // table can hold.
            if (it->second > 255) return nullptr;
            uint8_t* entry = dib->ColorTable() + 4 * it->second;
            entry[0] = b, entry[1] = g, entry[2] = r, entry[3] = 0;
          }
          row[x] = static_cast<uint8_t>(it->second);
          break;
        }
        default:
          return nullptr;
      }
    }
  }
  return dib;
}

Picture555 Reference(int width, int height, ColourFn fn) {
  Picture555 p{width, height, std::vector<uint16_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.px[static_cast<size_t>(y) * width + x] = To555(fn(x, y));
  return p;
}

namespace {
// Depends on its argument alone, so the noise at a pixel is the same in every call and in every
// run.
uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  v *= 0x846ca68b;
  return v ^ (v >> 16);
}
int Clamp255(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }
}  // namespace

uint32_t NaturalPicture(int x, int y) {
  // The noise runs from -16 to 15 and is the same for all three channels of a pixel.
  const double n = static_cast<int>(Hash(x * 7919 + y * 104729) & 31) - 16;
  const int r = Clamp255(128 + 100 * std::sin(x * 0.05) + n);
  const int g = Clamp255(y * 255.0 / 240 + 30 * std::cos((x + y) * 0.11) + n);
  int b = Clamp255(255 - x * 0.8 + n);
  // The patches are 13 by 9 pixels, so their edges fall inside 4x4 blocks and not only between
  // them.
  if ((x / 13 + y / 9) % 5 == 0) b = 20;  // sharp-edged patches
  return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// Areas meet at multiples of 4 and glyphs lie on one background, so every
// 2x2 quarter holds at most two colours.
uint32_t DesktopPicture(int x, int y) {
  if (y < 24) return 0x1E3C78;                                   // title bar
  if (x < 40) return 0x404040;                                   // side bar
  const bool glyph = (y % 16 < 11) && (x % 9 < 6) && (Hash(x / 9 * 31 + y / 16) & 3) &&
                     (Hash(x * 131 + y * 71) % 3 == 0);
  // Tested before the icon, so glyph dots also fall on it. A quarter there still holds only the
  // dot colour and one background.
  if (glyph) return 0x101010;
  if (x >= 200 && y >= 152 && x < 260 && y < 200) return 0xD04020;  // an icon
  return 0xF0F0F0;
}

Decoder::Decoder(int width, int height)
    : frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
  const AVCodec* codec = avcodec_find_decoder_by_name("msvideo1");
  if (!codec) return;
  ctx_.reset(avcodec_alloc_context3(codec));
  ctx_->width = width;
  ctx_->height = height;
  // Must be set before avcodec_open2, where the decoder settles on its mode and pixel format. If
  // opening fails, ctx_ is left empty and Decode reports it.
  ctx_->bits_per_coded_sample = 16;
  if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) ctx_.reset();
}

bool Decoder::Decode(const std::vector<uint8_t>& data, Picture555& out, std::string& error) {
  if (!ctx_) {
    error = "msvideo1 decoder not available";
    return false;
  }
  av_packet_unref(packet_.get());
  // av_new_packet allocates the padding FFmpeg requires behind the data, which the caller's vector
  // does not have.
  if (av_new_packet(packet_.get(), static_cast<int>(data.size())) < 0) {
    error = "no memory for the packet";
    return false;
  }
  std::memcpy(packet_->data, data.data(), data.size());
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  int rc = avcodec_send_packet(ctx_.get(), packet_.get());
  // One packet must yield its picture at once; a request for more input counts as a failure.
  if (rc >= 0) rc = avcodec_receive_frame(ctx_.get(), frame_.get());
  if (rc < 0) {
    av_strerror(rc, text, sizeof text);
    error = text;
    return false;
  }
  if (frame_->format != AV_PIX_FMT_RGB555LE) {
    error = "unexpected decoder pixel format";
    return false;
  }
  out.width = frame_->width;
  out.height = frame_->height;
  out.px.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // linesize is in bytes and may be larger than 2 * width, so the step to the next row is taken
    // on the byte pointer.
    const auto* row = reinterpret_cast<const uint16_t*>(frame_->data[0] + y * frame_->linesize[0]);
    for (int x = 0; x < out.width; ++x) out.px[static_cast<size_t>(y) * out.width + x] = row[x] & 0x7FFF;
  }
  return true;
}

namespace {
int ChannelDiff2(uint16_t a, uint16_t b) {
  int e = 0;
  for (int s : {10, 5, 0}) {
    const int d = ((a >> s) & 31) - ((b >> s) & 31);
    e += d * d;
  }
  return e;
}
}  // namespace

int BlockSse(const Picture555& a, const Picture555& b, int bx, int by) {
  int e = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) e += ChannelDiff2(a.At(4 * bx + x, 4 * by + y), b.At(4 * bx + x, 4 * by + y));
  return e;
}

int BestQuarterSse(const Picture555& a, int bx, int by) {
  int total = 0;
  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      uint16_t v[4];
      for (int k = 0; k < 4; ++k) v[k] = a.At(4 * bx + 2 * qx + (k & 1), 4 * by + 2 * qy + (k >> 1));
      int best = -1;
      // Bit k of `split` names the group of pixel k. Masks 0 and 15 put all four pixels in one
      // group.
      for (int split = 0; split < 16; ++split) {
        int e = 0;
        for (int s : {10, 5, 0}) {
          // Best integer colour of each group: the rounded mean.
          int sum[2] = {0, 0}, n[2] = {0, 0};
          for (int k = 0; k < 4; ++k) sum[split >> k & 1] += (v[k] >> s) & 31, ++n[split >> k & 1];
          for (int k = 0; k < 4; ++k) {
            const int g = split >> k & 1;
            // n[g] is at least 1 here, since pixel k itself belongs to group g. Values 3 and 4
            // have the mean 3.5, which rounds to 4 and leaves an error of 1.
            const int c = static_cast<int>(std::floor(static_cast<double>(sum[g]) / n[g] + 0.5));
            const int d = ((v[k] >> s) & 31) - c;
            e += d * d;
          }
        }
        if (best < 0 || e < best) best = e;
      }
      total += best;
    }
  }
  return total;
}

}  // namespace msvc1_test
