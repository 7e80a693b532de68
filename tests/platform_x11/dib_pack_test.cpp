// Packing rules that need no screen: the 8-bit cube mapping against a brute
// force search, the 5-5-5 layout, and the inputs that are refused.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/x11/dib_pack.h"

namespace {

// Squared distance between a palette entry, read as 0x00RRGGBB with blue in the low byte, and a
// colour. The root isn't needed, since squares sort in the same order.
int Distance(uint32_t entry, int b, int g, int r) {
  const int eb = entry & 0xff, eg = (entry >> 8) & 0xff, er = (entry >> 16) & 0xff;
  return (eb - b) * (eb - b) + (eg - g) * (eg - g) + (er - r) * (er - r);
}

TEST(FixedPalette, MappingFindsTheNearestEntry) {
  const auto& palette = plat::FixedPalette();
  EXPECT_EQ(palette[0], 0x000000u);
  EXPECT_EQ(palette[251], 0xffffffu);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i] >> 24, 0u) << i;
  // Steps of 5, 7 and 3 keep the search affordable: 52 x 37 x 86 = 165,464 colours, each held
  // against 252 entries.
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 7)
      for (int b = 0; b < 256; b += 3) {
        const int chosen = plat::NearestPaletteIndex(b, g, r);
        int best = Distance(palette[0], b, g, r);
        for (int i = 1; i < 252; ++i) best = std::min(best, Distance(palette[i], b, g, r));
        // Distances are compared rather than indices, so either of two equally near entries
        // passes.
        ASSERT_EQ(Distance(palette[chosen], b, g, r), best) << r << " " << g << " " << b;
      }
}

TEST(PackBitmap, PixelLayoutPerDepth) {
  plat::Bitmap source(2, 1, 32);
  // Each pixel is stored blue, green, red, x. The odd x bytes 0xee and 0x99 must come out as 0 in
  // the 32-bit case.
  const uint8_t pixels[8] = {0x56, 0x34, 0x12, 0xee, 0xff, 0xff, 0xff, 0x99};  // x byte not zero
  std::memcpy(source.ScanLine(0), pixels, 8);
  struct Case {
    int depth;
    std::vector<uint8_t> bytes;  // the whole padded row
  };
  const Case cases[] = {
      // 0x12,0x34,0x56 -> 5-5-5: r 2, g 6, b 10 -> 0x08ca; white 0x7fff.
      {16, {0xca, 0x08, 0xff, 0x7f}},
      {24, {0x56, 0x34, 0x12, 0xff, 0xff, 0xff, 0, 0}},
      {32, {0x56, 0x34, 0x12, 0, 0xff, 0xff, 0xff, 0}},
      {8, {plat::NearestPaletteIndex(0x56, 0x34, 0x12), 251, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    auto dib = plat::PackBitmap(source, c.depth);
    ASSERT_TRUE(dib);
    // Must hold before the next line, which reads that many bytes from Bits().
    ASSERT_EQ(dib->RowSize(), c.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(dib->Bits(), dib->Bits() + c.bytes.size()), c.bytes);
  }
}

TEST(PackBitmap, RefusesWhatItCannotPack) {
  plat::Bitmap source(4, 4, 32);
  for (int depth : {0, 1, 4, 15, 64}) EXPECT_FALSE(plat::PackBitmap(source, depth)) << depth;
  // The depth asked for is a valid one here, so only the source's 24 bits can cause the refusal.
  plat::Bitmap notThirtyTwo(4, 4, 24);
  EXPECT_FALSE(plat::PackBitmap(notThirtyTwo, 16));
  plat::Bitmap empty;
  EXPECT_FALSE(plat::PackBitmap(empty, 32));
}

}  // namespace
