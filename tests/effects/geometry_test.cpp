// Quarter turns, half turn, flip and mirror on a 4 x 2 frame at every depth.
#include <gtest/gtest.h>

#include <limits>
#include <numbers>
#include <string>

#include "effects/effects.h"
#include "test_bitmaps.h"

namespace {

using effects::TEffects;

// Source pixels named a..h, row by row:  a b c d
//                                        e f g h
// Byte b of pixel n holds 'a' + n + 0x20 * b, so a pixel whose bytes were
// split, reordered or mixed with a neighbour's shows up.
plat::Bitmap Lettered(int depth) {
  plat::Bitmap bmp(4, 2, depth);
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = bmp.ScanLine(i / 4) + (i % 4) * bmp.BytesPerPixel();
    for (int b = 0; b < bmp.BytesPerPixel(); ++b) p[b] = static_cast<uint8_t>('a' + i + 0x20 * b);
  }
  return bmp;
}

// The picture as rows of pixel names separated by '/'.
std::string Names(const plat::Bitmap& bmp) {
  std::string out;
  for (int y = 0; y < bmp.Height(); ++y) {
    if (y) out += '/';
    for (int x = 0; x < bmp.Width(); ++x) {
      const uint8_t* p = bmp.ScanLine(y) + x * bmp.BytesPerPixel();
      for (int b = 1; b < bmp.BytesPerPixel(); ++b)
        if (p[b] != p[0] + 0x20 * b) return "bad pixel at column " + std::to_string(x);
      out += static_cast<char>(p[0]);
    }
  }
  return out;
}

TEST(EffectsGeometry, EachOperationAtEachDepth) {
  const auto pi = std::numbers::pi_v<long double>;
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    TEffects engine;
    engine.SetPixelSize(effects::PixelFormatOfDepth(depth));
    plat::Bitmap src = Lettered(depth);
    plat::Bitmap dest;
    ASSERT_TRUE(engine.Rotate90(src, dest));
    EXPECT_EQ(dest.Width(), 2);
    EXPECT_EQ(dest.Height(), 4);
    // Counter-clockwise: the top right pixel d comes to the top left.
    EXPECT_EQ(Names(dest), "dh/cg/bf/ae");
    ASSERT_TRUE(engine.Rotate270(src, dest));
    EXPECT_EQ(Names(dest), "ea/fb/gc/hd");
    ASSERT_TRUE(engine.FlipVertical(src, dest));
    EXPECT_EQ(Names(dest), "efgh/abcd");
    ASSERT_TRUE(engine.MirrorHorizontal(src, dest));
    EXPECT_EQ(Names(dest), "dcba/hgfe");
    ASSERT_TRUE(engine.Rotate180(src, dest));
    EXPECT_EQ(Names(dest), "hgfe/dcba");

    // Rotate hands the quarter and half turns on, from any equivalent angle.
    ASSERT_TRUE(engine.Rotate(src, dest, 90 * pi / 180));
    EXPECT_EQ(Names(dest), "dh/cg/bf/ae");
    ASSERT_TRUE(engine.Rotate(src, dest, 270 * pi / 180));
    EXPECT_EQ(Names(dest), "ea/fb/gc/hd");
    ASSERT_TRUE(engine.Rotate(src, dest, -pi / 2));
    EXPECT_EQ(Names(dest), "ea/fb/gc/hd");
    ASSERT_TRUE(engine.Rotate(src, dest, 3 * pi));
    EXPECT_EQ(Names(dest), "hgfe/dcba");
    ASSERT_TRUE(engine.Rotate(src, dest, 4 * pi));
    EXPECT_EQ(Names(dest), "abcd/efgh");
    EXPECT_EQ(Names(src), "abcd/efgh");  // the source is never changed
  }
}

TEST(EffectsGeometry, UnsupportedAnglesAndEmptySourcesDoNothing) {
  TEffects engine;
  plat::Bitmap src(4, 2, 32);
  plat::Bitmap dest(3, 3, 32);
  dest.ScanLine(0)[0] = 5;
  EXPECT_FALSE(engine.Rotate(src, dest, 0.5L));
  EXPECT_FALSE(engine.Rotate(src, dest, std::numeric_limits<long double>::quiet_NaN()));
  plat::Bitmap empty;
  EXPECT_FALSE(engine.Rotate90(empty, dest));
  EXPECT_FALSE(engine.FlipVertical(empty, dest));
  EXPECT_EQ(dest.Width(), 3);
  EXPECT_EQ(dest.ScanLine(0)[0], 5);
}

TEST(EffectsGeometry, BackColorIsPaintedOnlyWithMasking) {
  TEffects engine;
  plat::Bitmap src =
      effects_test::MakeBitmap(2, 2, 32, {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}});
  plat::Bitmap mask(2, 2, 32);  // all zero: no pixel passes, the background shows
  engine.MaskBitmap = mask;
  plat::Bitmap dest;
  ASSERT_TRUE(engine.FlipVertical(src, dest, 0x00332211));
  EXPECT_EQ(effects_test::Pixel(dest, 1, 1), (std::vector<uint8_t>{7, 7, 7, 7}));
  engine.Masked = true;
  ASSERT_TRUE(engine.FlipVertical(src, dest, 0x00332211));
  EXPECT_EQ(effects_test::Pixel(dest, 1, 1), (std::vector<uint8_t>{0x33, 0x22, 0x11, 0}));
}

}  // namespace
