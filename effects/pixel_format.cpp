/*
 * Converts bitmaps between 8, 16, 24 and 32 bits a pixel, copies and stretches them, and checks
 * sizes before allocating. Conversions meet in CopyPixels, which takes each row through a common
 * B,G,R,X form. 8-bit pixels are indexes into one fixed palette, built once in Tables. The Try
 * functions report a failed allocation as a result, while SetPixelFormat and Stretched let the
 * exception out.
 */
#include "effects/pixel_format.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace effects {
namespace {

constexpr int kCubeLevels = 6;
// 6 * 6 * 6 cube colours plus 40 greys fill the 256 entries exactly; a larger count would write
// past the end of colours.
constexpr int kGreyCount = 40;

struct PaletteTables {
  std::array<uint32_t, 256> colours{};
  std::array<uint8_t, 256> cube_step{};     // channel value -> nearest cube level 0..5
  std::array<uint8_t, 256> nearest_grey{};  // grey value -> nearest grey entry (cube or ramp)

  PaletteTables() {
    // Red is the outermost loop, so a cube entry's index is r * 36 + g * 6 + b, which
    // NearestPaletteIndex relies on.
    int i = 0;
    for (int r = 0; r < kCubeLevels; ++r)
      for (int g = 0; g < kCubeLevels; ++g)
        for (int b = 0; b < kCubeLevels; ++b)
          colours[i++] = static_cast<uint32_t>((r * 51) << 16 | (g * 51) << 8 | (b * 51));
    for (int k = 0; k < kGreyCount; ++k) {
      // Runs from 6 to 248, since the cube already holds 0 and 255.
      const uint32_t v = static_cast<uint32_t>((k + 1) * 255 / (kGreyCount + 1));
      colours[i++] = v << 16 | v << 8 | v;
    }
    // Rounds to the nearest multiple of 51: 25 gives level 0 and 26 gives level 1.
    for (int v = 0; v < 256; ++v) cube_step[v] = static_cast<uint8_t>((v + 25) / 51);
    for (int v = 0; v < 256; ++v) {
      int best = 0;
      int best_d = 1 << 30;
      for (int e = 0; e < 256; ++e) {
        const int r = (colours[e] >> 16) & 0xFF, g = (colours[e] >> 8) & 0xFF, b = colours[e] & 0xFF;
        if (r != g || g != b) continue;
        const int d = (r - v) * (r - v);
        // On a tie the lower index stays, so a cube grey wins over a ramp grey.
        if (d < best_d) best_d = d, best = e;
      }
      nearest_grey[v] = static_cast<uint8_t>(best);
    }
  }
};

const PaletteTables& Tables() {
  // Built on the first call; C++ makes this initialisation run once even if several threads arrive
  // together.
  static const PaletteTables tables;
  return tables;
}

int Dist2(uint32_t entry, int b, int g, int r) {
  const int er = (entry >> 16) & 0xFF, eg = (entry >> 8) & 0xFF, eb = entry & 0xFF;
  return (er - r) * (er - r) + (eg - g) * (eg - g) + (eb - b) * (eb - b);
}

// One row of pixels as B,G,R,X quadruples, the common form of every conversion.
void RowToBgrx(const uint8_t* in, int depth, int width, uint8_t* out) {
  const auto& pal = Tables().colours;
  for (int x = 0; x < width; ++x, out += 4) {
    switch (depth) {
      case 8: {
        const uint32_t c = pal[in[x]];
        out[0] = c & 0xFF, out[1] = (c >> 8) & 0xFF, out[2] = (c >> 16) & 0xFF, out[3] = 0;
        break;
      }
      case 16: {
        // Stored low byte first, with 5 bits each for blue, green and red from the bottom up; the
        // top bit is ignored.
        const unsigned v = in[2 * x] | in[2 * x + 1] << 8;
        const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
        // Repeating the top bits in the low ones stretches 0..31 to the full 0..255: 31 becomes
        // 255 and 16 becomes 132. Shifting right by 3 gives the old value back.
        out[0] = static_cast<uint8_t>(b << 3 | b >> 2);
        out[1] = static_cast<uint8_t>(g << 3 | g >> 2);
        out[2] = static_cast<uint8_t>(r << 3 | r >> 2);
        out[3] = 0;
        break;
      }
      case 24:
        out[0] = in[3 * x], out[1] = in[3 * x + 1], out[2] = in[3 * x + 2], out[3] = 0;
        break;
      default:
        std::memcpy(out, in + 4 * x, 4);
        break;
    }
  }
}

void BgrxToRow(const uint8_t* in, int depth, int width, uint8_t* out) {
  for (int x = 0; x < width; ++x, in += 4) {
    switch (depth) {
      case 8:
        out[x] = NearestPaletteIndex(in[0], in[1], in[2]);
        break;
      case 16: {
        const unsigned v = (in[2] >> 3) << 10 | (in[1] >> 3) << 5 | (in[0] >> 3);
        out[2 * x] = static_cast<uint8_t>(v & 0xFF);
        out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        break;
      }
      case 24:
        out[3 * x] = in[0], out[3 * x + 1] = in[1], out[3 * x + 2] = in[2];
        break;
      default:
        std::memcpy(out + 4 * x, in, 4);
        break;
    }
  }
}

}  // namespace

int PixelFormatBits(TPixelFormat format) {
  switch (format) {
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    default:
      return 32;
  }
}

TPixelFormat PixelFormatOfDepth(int depth) {
  switch (depth) {
    case 8:
      return pf8bit;
    case 16:
      return pf16bit;
    case 24:
      return pf24bit;
    default:
      return pf32bit;
  }
}

const std::array<uint32_t, 256>& StandardPalette() { return Tables().colours; }

uint8_t NearestPaletteIndex(uint8_t blue, uint8_t green, uint8_t red) {
  const PaletteTables& t = Tables();
  const int cube = t.cube_step[red] * 36 + t.cube_step[green] * 6 + t.cube_step[blue];
  // The + 1 rounds the average to nearest. Grey 100 finds ramp entry 231 of value 99 with distance
  // 3, against cube entry 86 of value 102 with distance 12, so 231 is returned; a tie goes to the
  // cube.
  const int grey = t.nearest_grey[(red + green + blue + 1) / 3];
  return static_cast<uint8_t>(
      Dist2(t.colours[grey], blue, green, red) < Dist2(t.colours[cube], blue, green, red) ? grey : cube);
}

void SetPixelFormat(plat::Bitmap& bitmap, TPixelFormat format) {
  const int depth = PixelFormatBits(format);
  if (bitmap.Depth() == depth) return;
  plat::Bitmap converted(bitmap.Width(), bitmap.Height(), depth);
  DrawBitmap(bitmap, converted);
  bitmap = std::move(converted);
}

bool KnownDepth(int depth) { return depth == 8 || depth == 16 || depth == 24 || depth == 32; }

bool BitmapFits(int64_t width, int64_t height, int depth) {
  if (width < 0 || height < 0 || depth < 1 || depth > 32) return false;
  // Rows padded to 32 bits, as plat::Bitmap lays them out; width <= 2^63 / 32
  // keeps the product in range.
  if (width > std::numeric_limits<int64_t>::max() / 32) return false;
  const int64_t stride = (width * depth + 31) / 32 * 4;
  if (stride != 0 && height > std::numeric_limits<int64_t>::max() / stride) return false;
  const int64_t bytes = stride * height;
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return true;  // unknown: leave it to the allocator
  // Compares with the machine's whole physical memory, not with what is free. Dividing the bytes
  // avoids multiplying two longs, which could overflow.
  return bytes / page_size < pages;
}

std::optional<plat::Bitmap> TryBitmap(int width, int height, int depth) {
  if (!BitmapFits(width, height, depth)) return std::nullopt;
  try {
    return plat::Bitmap(width, height, depth);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

bool TrySetPixelFormat(plat::Bitmap& bitmap, TPixelFormat format) {
  // The row conversions treat an unlisted depth as 32 bits and would read 4 bytes a pixel, so such
  // a bitmap is refused first.
  if (!KnownDepth(bitmap.Depth())) return false;
  const int depth = PixelFormatBits(format);
  if (bitmap.Depth() == depth) return true;
  std::optional<plat::Bitmap> converted = TryBitmap(bitmap.Width(), bitmap.Height(), depth);
  if (!converted) return false;
  DrawBitmap(bitmap, *converted);
  bitmap = std::move(*converted);
  return true;
}

bool TryStretched(const plat::Bitmap& src, int width, int height, plat::Bitmap& out) {
  if (!KnownDepth(src.Depth()) || !BitmapFits(width, height, src.Depth())) return false;
  try {
    // out is assigned after the new bitmap is finished, so a failure leaves it as it was.
    out = Stretched(src, width, height);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

void DrawBitmap(const plat::Bitmap& src, plat::Bitmap& dst) {
  CopyPixels(src, 0, 0, dst, 0, 0, src.Width(), src.Height());
}

// Picks whole pixels and mixes no colours, so it works on palette indexes and packed 16-bit pixels
// too. Going from 4 columns to 2 takes source columns 1 and 3.
plat::Bitmap Stretched(const plat::Bitmap& src, int width, int height) {
  plat::Bitmap out(width, height, src.Depth());
  if (src.Empty() || out.Empty()) return out;
  const int bpp = src.BytesPerPixel();
  const int64_t sw = src.Width(), sh = src.Height();
  // Source column of every destination column: (2x + 1) * sw / (2 width) is
  // the column under the pixel's centre, always < sw.
  std::vector<size_t> offsets(out.Width());
  for (int x = 0; x < out.Width(); ++x)
    offsets[x] = static_cast<size_t>((2 * int64_t{x} + 1) * sw / (2 * int64_t{out.Width()})) * bpp;
  for (int y = 0; y < out.Height(); ++y) {
    const int sy = static_cast<int>((2 * int64_t{y} + 1) * sh / (2 * int64_t{out.Height()}));
    const uint8_t* in = src.ScanLine(sy);
    uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < out.Width(); ++x)
      std::memcpy(row + static_cast<size_t>(x) * bpp, in + offsets[x], bpp);
  }
  return out;
}

void CopyPixels(const plat::Bitmap& src, int sx, int sy, plat::Bitmap& dst, int dx, int dy, int width,
                int height) {
  // Cut the rectangle to both bitmaps, in 64 bits so no sum can wrap.
  int64_t x0 = sx, y0 = sy, x1 = int64_t{sx} + width, y1 = int64_t{sy} + height;
  // Adding the shift turns a source coordinate into a destination one, so -shift_x is the source
  // column that lands on column 0. With sx 0, dx -10, width 100, a source 100 wide and a
  // destination 50 wide, x0 is 10 and x1 is 60: 50 columns are copied.
  const int64_t shift_x = int64_t{dx} - sx, shift_y = int64_t{dy} - sy;
  x0 = std::max({x0, int64_t{0}, -shift_x});
  y0 = std::max({y0, int64_t{0}, -shift_y});
  x1 = std::min({x1, int64_t{src.Width()}, dst.Width() - shift_x});
  y1 = std::min({y1, int64_t{src.Height()}, dst.Height() - shift_y});
  // Also ends calls with a zero or negative size.
  if (x1 <= x0 || y1 <= y0) return;
  const int w = static_cast<int>(x1 - x0);
  const int src_x = static_cast<int>(x0), dst_x = static_cast<int>(x0 + shift_x);
  const int src_bpp = src.BytesPerPixel(), dst_bpp = dst.BytesPerPixel();
  // An empty row marks equal depths, where pixels are copied unchanged. It can't be empty
  // otherwise, because w is at least 1 here.
  std::vector<uint8_t> row(src.Depth() == dst.Depth() ? 0 : static_cast<size_t>(w) * 4);
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* in = src.ScanLine(static_cast<int>(y)) + static_cast<size_t>(src_x) * src_bpp;
    uint8_t* out = dst.ScanLine(static_cast<int>(y + shift_y)) + static_cast<size_t>(dst_x) * dst_bpp;
    if (row.empty()) {
      std::memcpy(out, in, static_cast<size_t>(w) * src_bpp);
    } else {
      RowToBgrx(in, src.Depth(), w, row.data());
      BgrxToRow(row.data(), dst.Depth(), w, out);
    }
  }
}

}  // namespace effects
