/*
 * Converts rows of 32-bit pixels to 8, 16, 24 or 32 bits inside a packed DIB. PackBitmapInto
 * checks the input, has PrepareDib make or keep the block, and passes the rows to PackRows, which
 * runs the row function PackerFor picks for the depth. The 8-bit path takes both its indices and
 * its colour table from one set of tables built on first use, so the two agree.
 */
#include "platform/x11/dib_pack.h"

#include <cstring>

namespace plat {
namespace {

constexpr int kRedLevels = 6;
constexpr int kGreenLevels = 7;
constexpr int kBlueLevels = 6;

// Per-channel lookup tables: the cube index contribution of every 8-bit value.
struct CubeTables {
  // The red and green entries are already multiplied by their index weights (42 and 6), so an
  // index is just the sum of three lookups.
  std::array<uint8_t, 256> red{}, green{}, blue{};
  std::array<uint32_t, 256> palette{};
  CubeTables() {
    // Example: 128 gives level 3 in each channel, so red adds 126, green 18 and blue 3, which is
    // index 147.
    for (int v = 0; v < 256; ++v) {
      // Nearest of n evenly spread levels: round(v * (n - 1) / 255).
      red[v] = static_cast<uint8_t>((v * (kRedLevels - 1) + 127) / 255 * kGreenLevels * kBlueLevels);
      green[v] = static_cast<uint8_t>((v * (kGreenLevels - 1) + 127) / 255 * kBlueLevels);
      blue[v] = static_cast<uint8_t>((v * (kBlueLevels - 1) + 127) / 255);
    }
    for (int r = 0; r < kRedLevels; ++r)
      for (int g = 0; g < kGreenLevels; ++g)
        for (int b = 0; b < kBlueLevels; ++b) {
          // Integer division drops the fraction: green level 3 is 3 * 255 / 6 = 127.
          const uint32_t rv = static_cast<uint32_t>(r * 255 / (kRedLevels - 1));
          const uint32_t gv = static_cast<uint32_t>(g * 255 / (kGreenLevels - 1));
          const uint32_t bv = static_cast<uint32_t>(b * 255 / (kBlueLevels - 1));
          palette[(r * kGreenLevels + g) * kBlueLevels + b] = bv | gv << 8 | rv << 16;
        }
  }
};

const CubeTables& Tables() {
  static const CubeTables tables;
  return tables;
}

void PackRow8(const uint8_t* src, uint8_t* dst, int width) {
  const CubeTables& t = Tables();
  // The largest sum is 210 + 36 + 5 = 251, so it fits the byte.
  for (int x = 0; x < width; ++x, src += 4) dst[x] = t.blue[src[0]] + t.green[src[1]] + t.red[src[2]];
}

void PackRow16(const uint8_t* src, uint8_t* dst, int width) {
  const auto* in = reinterpret_cast<const uint32_t*>(src);
  auto* out = reinterpret_cast<uint16_t*>(dst);
  for (int x = 0; x < width; ++x) {
    const uint32_t p = in[x];
    // Keeps the top five bits of each channel: 0x00FF8040 becomes 0x7C00 | 0x0200 | 0x0008 =
    // 0x7E08. Blue is the low byte of the word on a little-endian machine.
    out[x] = static_cast<uint16_t>(((p >> 9) & 0x7c00) | ((p >> 6) & 0x03e0) | ((p >> 3) & 0x001f));
  }
}

void PackRow24(const uint8_t* src, uint8_t* dst, int width) {
  for (int x = 0; x < width; ++x, src += 4, dst += 3) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
}

void PackRow32(const uint8_t* src, uint8_t* dst, int width) {
  const auto* in = reinterpret_cast<const uint32_t*>(src);
  auto* out = reinterpret_cast<uint32_t*>(dst);
  for (int x = 0; x < width; ++x) out[x] = in[x] & 0x00ffffffu;
}

}  // namespace

const std::array<uint32_t, 256>& FixedPalette() { return Tables().palette; }

uint8_t NearestPaletteIndex(uint8_t blue, uint8_t green, uint8_t red) {
  const CubeTables& t = Tables();
  return static_cast<uint8_t>(t.blue[blue] + t.green[green] + t.red[red]);
}

namespace {

using PackRowFn = void (*)(const uint8_t*, uint8_t*, int);

// The one list of supported depths; the callers take nullptr as a refusal.
PackRowFn PackerFor(int depth) {
  switch (depth) {
    case 8: return PackRow8;
    case 16: return PackRow16;
    case 24: return PackRow24;
    case 32: return PackRow32;
    default: return nullptr;
  }
}

}  // namespace

std::unique_ptr<PackedDib> PackBitmap(const Bitmap& source, int depth) {
  std::unique_ptr<PackedDib> dib;
  if (!PackBitmapInto(source, depth, dib)) return nullptr;
  return dib;
}

bool PrepareDib(std::unique_ptr<PackedDib>& dib, int width, int height, int depth) {
  if (!PackerFor(depth)) {
    dib.reset();
    return false;
  }
  // The colour count is compared as well, so a block whose header declares another table size is
  // replaced.
  if (dib && dib->Width() == width && dib->Height() == height && dib->Depth() == depth &&
      dib->Header()->biClrUsed == DibColorCount(depth))
    return true;
  dib = PackedDib::Create(width, height, depth);
  if (!dib) return false;
  if (depth == 8) {
    const auto& palette = FixedPalette();
    std::memcpy(dib->ColorTable(), palette.data(), sizeof(uint32_t) * palette.size());
  }
  return true;
}

void PackRows(const uint8_t* src, size_t srcStride, int rows, PackedDib& dib, int firstRow) {
  const PackRowFn packRow = PackerFor(dib.Depth());
  if (!packRow) return;
  const int width = dib.Width();
  // TopRow counts from the top of the picture, so this loop needn't know that the DIB is stored
  // bottom-up. A picture can be packed in bands by moving firstRow.
  for (int y = 0; y < rows; ++y) packRow(src + srcStride * static_cast<size_t>(y), dib.TopRow(firstRow + y), width);
}

bool PackBitmapInto(const Bitmap& source, int depth, std::unique_ptr<PackedDib>& dib) {
  if (!PackerFor(depth) || source.Depth() != 32) {
    // A refused source also drops the block held from before, so the caller can't mistake old
    // pixels for new ones.
    dib.reset();
    return false;
  }
  if (!PrepareDib(dib, source.Width(), source.Height(), depth)) return false;
  PackRows(source.Data(), source.Stride(), source.Height(), *dib, 0);
  return true;
}

}  // namespace plat
