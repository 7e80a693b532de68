// Conversions between the frame depths.
#include "effects/pixel_format.h"

#include <gtest/gtest.h>

#include "test_bitmaps.h"

namespace {

using effects_test::Pixel;
using Bytes = std::vector<uint8_t>;

// Compares colours rather than indices, so a colour that stands twice in the palette may be found
// at either place.
TEST(PixelFormat, PaletteColoursMapToThemselves) {
  const auto& pal = effects::StandardPalette();
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = pal[i];
    const int found = effects::NearestPaletteIndex(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    EXPECT_EQ(pal[found], c) << i;
  }
  // Greys stay grey at 8 bits.
  const uint32_t grey = pal[effects::NearestPaletteIndex(77, 77, 77)];
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
  EXPECT_NEAR(static_cast<int>(grey & 0xFF), 77, 4);
}

TEST(PixelFormat, SixteenBitsRoundTripAndExpandToFullRange) {
  // One pixel for each 15-bit value, low byte first, so column v holds the value v and the probes
  // below can use the value as x.
  plat::Bitmap bmp(32768, 1, 16);
  for (int v = 0; v < 32768; ++v) bmp.ScanLine(0)[2 * v] = v & 0xFF, bmp.ScanLine(0)[2 * v + 1] = v >> 8;
  plat::Bitmap wide = bmp;
  effects::SetPixelFormat(wide, effects::pf32bit);
  EXPECT_EQ(wide.Depth(), 32);
  EXPECT_EQ(Pixel(wide, 0x7FFF, 0), (Bytes{255, 255, 255, 0}));
  // Bits 10 to 14 land in the third byte, as memory order is blue, green, red. The full level 31
  // must become 255, not 31 * 8 = 248.
  EXPECT_EQ(Pixel(wide, 0x7C00, 0), (Bytes{0, 0, 255, 0}));  // x-r-g-b: red on top
  EXPECT_EQ(Pixel(wide, 0x001F, 0), (Bytes{255, 0, 0, 0}));
  effects::SetPixelFormat(wide, effects::pf15bit);
  EXPECT_EQ(wide.Depth(), 16);
  EXPECT_TRUE(std::equal(wide.Data(), wide.Data() + wide.Stride(), bmp.Data()));
}

TEST(PixelFormat, DrawCopiesTheOverlapIntoTheDestinationsDepth) {
  plat::Bitmap src = effects_test::MakeBitmap(3, 1, 32, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}});
  plat::Bitmap dst = effects_test::MakeBitmap(2, 2, 24, {{0, 0, 0}, {0, 0, 0}, {50, 50, 50}, {60, 60, 60}});
  // The overlap of 3 x 1 and 2 x 2 is 2 x 1: pixel (1, 0) takes 5, 6, 7 without the fourth byte,
  // and row 1 keeps its 60s.
  effects::DrawBitmap(src, dst);
  EXPECT_EQ(dst.Width(), 2);
  EXPECT_EQ(dst.Depth(), 24);
  EXPECT_EQ(Pixel(dst, 1, 0), (Bytes{5, 6, 7}));
  EXPECT_EQ(Pixel(dst, 1, 1), (Bytes{60, 60, 60}));
}

}  // namespace
