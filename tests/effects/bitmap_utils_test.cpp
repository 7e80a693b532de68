// Sizing and copying: fit, clip, copy, stretch, and fitting the engine's mask.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "test_bitmaps.h"

namespace {

using effects::TEffects;
using effects_test::Pixel;

TEST(EffectsSizing, FitSizeKeepsTheShape) {
  const struct {
    int w, h, max_w, max_h;
    bool ok;
    int fit_w, fit_h;
  } cases[] = {
      {4, 3, 8, 8, true, 8, 6},  // grows
      {3, 4, 8, 8, true, 6, 8},
      {800, 600, 400, 400, true, 400, 300},  // shrinks
      {1920, 1080, 1280, 1024, true, 1280, 720},
      {2, 2, 5, 3, true, 3, 3},
      {3, 2, 5, 5, true, 5, 3},       // 3.33 rounds down
      {3, 2, 4, 4, true, 4, 3},       // 2.67 rounds up
      {100, 1, 10, 10, true, 10, 1},  // 0.1 becomes the smallest side, 1
      {INT_MAX, INT_MAX, INT_MAX, 1, true, 1, 1},
      {0, 5, 10, 10, false, -7, -7},
      {5, 5, 10, -1, false, -7, -7},
  };
  TEffects engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " into " << c.max_w << "x" << c.max_h);
    int w = -7, h = -7;
    EXPECT_EQ(engine.FitSize(c.w, c.h, c.max_w, c.max_h, w, h), c.ok);
    EXPECT_EQ(w, c.fit_w);
    EXPECT_EQ(h, c.fit_h);
  }
}

TEST(EffectsSizing, ClipRectCutsToTheBitmap) {
  const struct {
    int x, y, w, h;
    bool ok;
    int cx, cy, cw, ch;  // after the call
  } cases[] = {
      {1, 1, 3, 2, true, 1, 1, 3, 2},    // inside: unchanged
      {-2, -1, 4, 3, true, 0, 0, 2, 2},  // over the top-left corner
      {8, 4, 5, 5, true, 8, 4, 2, 2},    // over the bottom-right corner
      {-5, -5, 100, 100, true, 0, 0, 10, 6},
      {10, 0, 2, 2, false, 10, 0, 2, 2},  // just right of it
      {0, -3, 2, 3, false, 0, -3, 2, 3},  // just above it
      {2, 2, 0, 3, false, 2, 2, 0, 3},
      {2, 2, 3, -1, false, 2, 2, 3, -1},
      {-10, 0, INT_MAX, 1, true, 0, 0, 10, 1},  // no overflow in x + w
      {INT_MAX, 0, INT_MAX, 1, false, INT_MAX, 0, INT_MAX, 1},
  };
  TEffects engine;
  plat::Bitmap bmp(10, 6, 32);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    int x = c.x, y = c.y, w = c.w, h = c.h;
    EXPECT_EQ(engine.ClipRect(bmp, x, y, w, h), c.ok);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.cx, c.cy, c.cw, c.ch}));
  }
  plat::Bitmap empty;
  int x = 0, y = 0, w = 1, h = 1;
  EXPECT_FALSE(engine.ClipRect(empty, x, y, w, h));
}

// 2 x 2 picture of four colours: top left 10, top right 20, bottom left 30,
// bottom right 40 (all four bytes).
plat::Bitmap Quadrants() {
  return effects_test::MakeBitmap(2, 2, 32,
                                  {{10, 10, 10, 10}, {20, 20, 20, 20}, {30, 30, 30, 30}, {40, 40, 40, 40}});
}

std::vector<uint8_t> Grey(uint8_t v, int bytes = 4) { return std::vector<uint8_t>(bytes, v); }

TEST(EffectsSizing, StretchKeepsTheCornersAndSamplesPixelCentres) {
  TEffects engine;
  plat::Bitmap src = Quadrants(), dest;
  ASSERT_TRUE(engine.StretchBitmap(src, dest, 5, 3));
  ASSERT_EQ(dest.Width(), 5);
  ASSERT_EQ(dest.Height(), 3);
  EXPECT_EQ(Pixel(dest, 0, 0), Grey(10));
  EXPECT_EQ(Pixel(dest, 4, 0), Grey(20));
  EXPECT_EQ(Pixel(dest, 0, 2), Grey(30));
  EXPECT_EQ(Pixel(dest, 4, 2), Grey(40));
  EXPECT_EQ(Pixel(dest, 2, 1), Grey(40));  // the middle's centre (2.5, 1.5) lies in the bottom right

  // Shrinking a 4 x 4 picture to 2 x 2 takes the pixels under the centres,
  // (1, 1), (3, 1), (1, 3) and (3, 3).
  plat::Bitmap big(4, 4, 32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) effects_test::SetPixel(big, x, y, Grey(static_cast<uint8_t>(y * 4 + x)));
  ASSERT_TRUE(engine.StretchBitmap(big, dest, 2, 2));
  EXPECT_EQ(Pixel(dest, 0, 0), Grey(5));
  EXPECT_EQ(Pixel(dest, 1, 0), Grey(7));
  EXPECT_EQ(Pixel(dest, 0, 1), Grey(13));
  EXPECT_EQ(Pixel(dest, 1, 1), Grey(15));

  // The result is in the engine's pixel size; the source stays as it was.
  engine.SetPixelSize(effects::pf24bit);
  ASSERT_TRUE(engine.StretchBitmap(src, dest, 4, 4));
  EXPECT_EQ(dest.Depth(), 24);
  EXPECT_EQ(Pixel(dest, 3, 3), Grey(40, 3));
  EXPECT_EQ(src.Depth(), 32);

  // In place; bad sizes and empty bitmaps change nothing.
  ASSERT_TRUE(engine.ResizeBitmap(src, 1, 6));
  EXPECT_EQ(src.Width(), 1);
  EXPECT_EQ(src.Height(), 6);
  EXPECT_EQ(Pixel(src, 0, 0), Grey(20, 3));  // the one column's centre lies on the right half
  EXPECT_EQ(Pixel(src, 0, 5), Grey(40, 3));
  plat::Bitmap empty;
  EXPECT_FALSE(engine.ResizeBitmap(src, 0, 3));
  EXPECT_FALSE(engine.StretchBitmap(src, dest, 3, -3));
  EXPECT_FALSE(engine.StretchBitmap(empty, dest, 3, 3));
  EXPECT_EQ(src.Height(), 6);
  EXPECT_EQ(dest.Width(), 4);
}

TEST(EffectsSizing, CopyRectTakesTheClippedPart) {
  TEffects engine;
  engine.SetPixelSize(effects::pf24bit);
  plat::Bitmap src(4, 3, 32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) effects_test::SetPixel(src, x, y, Grey(static_cast<uint8_t>(y * 4 + x)));
  plat::Bitmap dest;
  ASSERT_TRUE(engine.CopyRect(src, 2, -1, 5, 3, dest));  // clipped to (2, 0) 2 x 2
  EXPECT_EQ(dest.Width(), 2);
  EXPECT_EQ(dest.Height(), 2);
  EXPECT_EQ(dest.Depth(), 24);
  EXPECT_EQ(Pixel(dest, 0, 0), Grey(2, 3));
  EXPECT_EQ(Pixel(dest, 1, 1), Grey(7, 3));
  EXPECT_FALSE(engine.CopyRect(src, 4, 0, 1, 1, dest));
  EXPECT_FALSE(engine.CopyRect(src, 0, 0, 0, 1, dest));
  EXPECT_EQ(dest.Width(), 2);
  // Source and destination may be one bitmap.
  ASSERT_TRUE(engine.CopyRect(src, 1, 1, 2, 2, src));
  EXPECT_EQ(src.Width(), 2);
  EXPECT_EQ(Pixel(src, 1, 1), Grey(10, 3));
}

TEST(EffectsSizing, MaskIsFittedStretchedOrCentredOnTheBackground) {
  TEffects engine;
  plat::Bitmap dest;
  EXPECT_FALSE(engine.FitMask(4, 4, true, dest));  // no mask yet
  EXPECT_FALSE(engine.CopyMaskRect(0, 0, 1, 1, dest));

  engine.MaskBitmap =
      effects_test::MakeBitmap(2, 1, 32, {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}});
  ASSERT_TRUE(engine.FitMask(6, 6, true, dest));
  EXPECT_EQ(dest.Width(), 6);
  EXPECT_EQ(Pixel(dest, 0, 0), Grey(0xFF));
  EXPECT_EQ(Pixel(dest, 5, 5), Grey(0xFF));

  // Centred: the mask keeps its 2:1 shape as 6 x 3 in rows 1 to 3, and the
  // background (black) shows above and below.
  ASSERT_TRUE(engine.FitMask(6, 6, false, dest));
  ASSERT_EQ(dest.Height(), 6);
  std::string rows;
  for (int y = 0; y < 6; ++y)
    rows += Pixel(dest, 3, y) == Grey(0xFF) ? 'M' : (Pixel(dest, 3, y) == Grey(0) ? '.' : '?');
  EXPECT_EQ(rows, ".MMM..");
  EXPECT_EQ(Pixel(dest, 0, 2), Grey(0xFF));
  EXPECT_EQ(Pixel(dest, 5, 2), Grey(0xFF));
  EXPECT_FALSE(engine.FitMask(0, 6, false, dest));

  // The fitted mask replaces the engine's own and then selects the pixels of
  // a bitmap of that size.
  ASSERT_TRUE(engine.FitMaskBitmap(6, 6, false));
  ASSERT_TRUE(engine.CopyMaskRect(3, 0, 1, 6, dest));
  EXPECT_EQ(Pixel(dest, 0, 1), Grey(0xFF));
  engine.Masked = true;
  int visited = 0;
  engine.OnScan = [&](const effects::TPixelRef&, int&, int& y, void*, bool&) {
    EXPECT_TRUE(y >= 1 && y <= 3);
    ++visited;
  };
  plat::Bitmap picture(6, 6, 32);
  ASSERT_TRUE(engine.Scan(picture, nullptr));
  EXPECT_EQ(visited, 18);
}

}  // namespace
