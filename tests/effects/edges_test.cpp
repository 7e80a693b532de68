// The engine at its edges: masks at every depth, handlers that call back into
// the engine, depths it does not know, sizes past int and allocations that
// cannot succeed.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "test_bitmaps.h"

namespace {

using effects::TEffects;
using effects::TPixelFormat;
using effects::TPixelRef;
using effects::TRect;
using effects_test::MakeBitmap;
using effects_test::Pixel;

constexpr TPixelFormat kFormats[] = {effects::pf8bit, effects::pf16bit, effects::pf24bit, effects::pf32bit};

// A 32-bit 4 x 4 picture, white (FF FF FF FF) where `pattern` has 'M', black elsewhere.
plat::Bitmap Pattern(const std::string& pattern) {
  plat::Bitmap bmp(4, 4, 32);
  for (int i = 0; i < 16; ++i)
    if (pattern[i] == 'M') effects_test::SetPixel(bmp, i % 4, i / 4, {0xFF, 0xFF, 0xFF, 0xFF});
  return bmp;
}

// The pixels a scan of a w x h bitmap hands on, as 'M' (seen) and '.', row by row.
std::string Selected(TEffects& engine, int w, int h, plat::Bitmap* mask = nullptr) {
  std::string seen(static_cast<size_t>(w) * h, '.');
  engine.OnScan = [&](const TPixelRef&, int& x, int& y, void*, bool&) {
    seen[y * w + x / engine.BytesPerPixelValue()] = 'M';
  };
  plat::Bitmap picture(w, h, 32);
  EXPECT_TRUE(engine.Scan(picture, nullptr, mask));
  return seen;
}

const std::string kDiagonal = "M....M....M....M";

TEST(EffectsMaskDepths, WhiteMasksSelectAtEveryDepth) {
  for (const TPixelFormat format : kFormats) {
    SCOPED_TRACE(testing::Message() << "pixel size " << effects::PixelFormatBits(format));
    TEffects engine;
    engine.SetPixelSize(format);
    engine.Masked = true;

    // A mask made in the engine's depth (as the picture's colours convert).
    plat::Bitmap mask = Pattern(kDiagonal);
    effects::SetPixelFormat(mask, format);
    EXPECT_EQ(Selected(engine, 4, 4, &mask), kDiagonal);

    // A mask of another depth (24-bit white) selects as well.
    plat::Bitmap mask24 = Pattern(kDiagonal);
    effects::SetPixelFormat(mask24, effects::pf24bit);
    EXPECT_EQ(Selected(engine, 4, 4, &mask24), kDiagonal);

    // The engine's own mask, stretched by FitMaskBitmap and cut by CopyMaskRect.
    engine.MaskBitmap = MakeBitmap(2, 2, 32, {{0xFF, 0xFF, 0xFF, 0xFF}, {}, {}, {0xFF, 0xFF, 0xFF, 0xFF}});
    ASSERT_TRUE(engine.FitMaskBitmap(4, 4, true));
    EXPECT_EQ(engine.MaskBitmap.Depth(), effects::PixelFormatBits(format));
    EXPECT_EQ(Selected(engine, 4, 4), "MM..MM....MM..MM");
    plat::Bitmap part;
    ASSERT_TRUE(engine.CopyMaskRect(1, 0, 3, 2, part));
    engine.MaskBitmap = plat::Bitmap();
    EXPECT_EQ(Selected(engine, 3, 2, &part), "M..M..");
  }
}

TEST(EffectsMaskDepths, CentredFitMaskSelectsTheMaskNotTheBackground) {
  for (const TPixelFormat format : kFormats) {
    SCOPED_TRACE(testing::Message() << "pixel size " << effects::PixelFormatBits(format));
    TEffects engine;
    engine.SetPixelSize(format);
    engine.Masked = true;
    engine.MaskBitmap = MakeBitmap(2, 1, 32, {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}});
    // 2:1 into 6 x 6: the mask covers rows 1 to 3, black shows above and below.
    plat::Bitmap fitted;
    ASSERT_TRUE(engine.FitMask(6, 6, false, fitted));
    const std::string expected = std::string(6, '.') + std::string(18, 'M') + std::string(12, '.');
    EXPECT_EQ(Selected(engine, 6, 6, &fitted), expected);
    ASSERT_TRUE(engine.FitMaskBitmap(6, 6, false));
    EXPECT_EQ(Selected(engine, 6, 6), expected);
  }
}

// A 16-bit mask pixel with the unused top bit set is still white.
TEST(EffectsMaskDepths, SixteenBitWhiteWithTheTopBitSetSelects) {
  TEffects engine;
  engine.SetPixelSize(effects::pf16bit);
  engine.Masked = true;
  plat::Bitmap mask = MakeBitmap(2, 1, 16, {{0xFF, 0xFF}, {0xFF, 0x7F}});
  EXPECT_EQ(Selected(engine, 2, 1, &mask), "MM");
}

// What a cell walk reports for every pixel: "index@x,y" in visiting order.
using RangeLog = std::vector<std::string>;
std::string Entry(int index, int px, int py) {
  return std::to_string(index) + "@" + std::to_string(px) + "," + std::to_string(py);
}

RangeLog PlainRangeWalk() {
  TEffects engine;
  RangeLog log;
  engine.OnScanRange = [&](const TPixelRef&, int& x, int& y, int index, const TRect&, void*, bool&) {
    log.push_back(Entry(index, x / 4, y));
  };
  plat::Bitmap bmp(4, 4, 32);
  EXPECT_TRUE(engine.ScanRange(bmp, 2, 2, nullptr));
  return log;
}

TEST(EffectsCallBacks, RangeHandlerMayScanAnotherBitmapOrChangeThePixelSize) {
  const RangeLog expected = PlainRangeWalk();
  ASSERT_EQ(expected.size(), 16u);

  // A nested ScanRange on a 1 x 1 bitmap replaces RangeMap mid-walk.
  {
    TEffects engine;
    RangeLog log;
    int inner = 0;
    bool nested = false;
    engine.OnScanRange = [&](const TPixelRef&, int& x, int& y, int index, const TRect&, void*, bool&) {
      if (nested) {
        ++inner;
        return;
      }
      log.push_back(Entry(index, x / 4, y));
      if (log.size() == 1) {
        nested = true;
        plat::Bitmap other(1, 1, 32);
        EXPECT_TRUE(engine.ScanRange(other, 1, 1, nullptr));
        nested = false;
      }
    };
    plat::Bitmap bmp(4, 4, 32);
    EXPECT_TRUE(engine.ScanRange(bmp, 2, 2, nullptr));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(inner, 1);
  }
  // A new PixelSize takes effect with the next scan, not within this one.
  {
    TEffects engine;
    RangeLog log;
    engine.OnScanRange = [&](const TPixelRef&, int& x, int& y, int index, const TRect&, void*, bool&) {
      log.push_back(Entry(index, x / 4, y));
      engine.SetPixelSize(effects::pf8bit);
    };
    plat::Bitmap bmp(4, 4, 32);
    EXPECT_TRUE(engine.ScanRange(bmp, 2, 2, nullptr));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(engine.PixelSize(), effects::pf8bit);
  }
}

TEST(EffectsCallBacks, ScanHandlerMayRefitTheMaskButNotReshapeItsOwnBitmap) {
  // The mask a scan started with keeps selecting after the handler shrank it.
  TEffects engine;
  engine.Masked = true;
  engine.MaskBitmap = Pattern(kDiagonal);
  std::string seen(16, '.');
  engine.OnScan = [&](const TPixelRef&, int& x, int& y, void*, bool&) {
    seen[y * 4 + x / 4] = 'M';
    EXPECT_TRUE(engine.FitMaskBitmap(1, 1, true));
  };
  plat::Bitmap picture(4, 4, 32);
  EXPECT_TRUE(engine.Scan(picture, nullptr));
  EXPECT_EQ(seen, kDiagonal);
  EXPECT_EQ(engine.MaskBitmap.Width(), 1);

  // Converting the bitmap being walked moves its rows: the walk ends there
  // and says so; the nested scan did its work.
  TEffects other;
  int outer = 0, inner = 0;
  other.OnScan = [&](const TPixelRef&, int&, int&, void* data, bool&) {
    if (data != nullptr) {
      ++inner;
      return;
    }
    ++outer;
    other.SetPixelSize(effects::pf8bit);
    int mark = 0;
    EXPECT_TRUE(other.Scan(picture, &mark));
  };
  EXPECT_FALSE(other.Scan(picture, nullptr));
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 16);
  EXPECT_EQ(picture.Depth(), 8);
}

TEST(EffectsUnknownDepths, AreRefusedWhereBitmapsEnter) {
  for (const int depth : {1, 4, 12}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    TEffects engine;
    const plat::Bitmap odd(4, 4, depth);
    plat::Bitmap bmp = odd, good(4, 4, 32), dest(2, 2, 32);
    engine.OnScan = [](const TPixelRef&, int&, int&, void*, bool&) {};
    engine.OnScanRange = [](const TPixelRef&, int&, int&, int, const TRect&, void*, bool&) {};
    EXPECT_FALSE(engine.Scan(bmp, nullptr));
    EXPECT_FALSE(engine.ScanRange(bmp, 2, 2, nullptr));
    EXPECT_FALSE(engine.FillChannels(bmp, effects::AllChannels, 0));
    EXPECT_FALSE(engine.ScanPair(good, bmp, nullptr));
    EXPECT_FALSE(engine.StretchBitmap(bmp, dest, 2, 2));
    EXPECT_FALSE(engine.CopyRect(bmp, 0, 0, 2, 2, dest));
    EXPECT_FALSE(engine.Rotate90(bmp, dest));
    EXPECT_EQ(bmp.Depth(), depth);
    EXPECT_EQ(dest.Width(), 2);

    std::istringstream in("abc");
    std::ostringstream out;
    EXPECT_FALSE(engine.ImportData(bmp, in));
    EXPECT_FALSE(engine.ExportData(bmp, out, 1));

    // As a mask, given or the engine's own.
    engine.Masked = true;
    plat::Bitmap mask = odd;
    EXPECT_FALSE(engine.Scan(good, nullptr, &mask));
    engine.MaskBitmap = odd;
    EXPECT_FALSE(engine.Scan(good, nullptr));
    EXPECT_FALSE(engine.FitMask(4, 4, false, dest));
    EXPECT_FALSE(engine.FitMaskBitmap(4, 4, true));
    EXPECT_EQ(dest.Width(), 2);
  }
}

// One test case, so that the large bitmaps are never held twice at once.
TEST(EffectsLargeSizes, ResultsPastIntAreRefused) {
  {
    // 600,000,000 pixels of 4 bytes: the row's byte offsets pass INT_MAX. The
    // bitmap is made at 8 bits and refused before its conversion.
    TEffects engine;
    plat::Bitmap wide(600'000'000, 1, 8);
    int seen = 0;
    engine.OnScan = [&](const TPixelRef&, int&, int&, void*, bool&) { ++seen; };
    EXPECT_FALSE(engine.Scan(wide, nullptr));
    EXPECT_FALSE(engine.FillChannels(wide, effects::AllChannels, 0x00FFFFFF));
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(wide.Depth(), 8);
  }
  {
    // 65536 x 32769 cells of one pixel: more cells than an int numbers.
    TEffects engine;
    engine.SetPixelSize(effects::pf8bit);
    plat::Bitmap big(65536, 32769, 8);
    int seen = 0;
    engine.OnScanRange = [&](const TPixelRef&, int&, int&, int, const TRect&, void*, bool&) { ++seen; };
    EXPECT_FALSE(engine.ScanRange(big, 1, 1, nullptr));
    EXPECT_EQ(seen, 0);
  }
}

TEST(EffectsLargeSizes, MarginsPastIntLeaveNoPolygon) {
  effects::TShapePoints shape;
  shape.Rect = {0, 0, 10, 10};
  for (const int margin : {INT_MIN, INT_MIN + 5, -INT_MAX, INT_MAX}) {
    shape.Margin = margin;
    for (const auto kind : {effects::rtTriangle0, effects::rtRhomb, effects::rtCross}) {
      shape.Kind = kind;
      EXPECT_TRUE(shape.Points().empty()) << "margin " << margin << " kind " << kind;
    }
  }
  // A negative margin that fits still widens the polygon past the rectangle.
  shape.Margin = -5;
  shape.Kind = effects::rtRhomb;
  EXPECT_EQ(shape.Points(), (effects::TPoints{{5, -5}, {15, 5}, {5, 15}, {-5, 5}}));
}

TEST(EffectsAllocations, SizesBeyondMemoryAreRefusedAndLeaveTheDestination) {
  constexpr int kHuge = 1'000'000;  // 10^12 pixels: 4 TB at 32 bits
  TEffects engine;
  const plat::Bitmap source = MakeBitmap(2, 1, 32, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  plat::Bitmap dest = MakeBitmap(1, 1, 32, {{9, 9, 9, 9}});
  EXPECT_FALSE(engine.StretchBitmap(source, dest, kHuge, kHuge));
  plat::Bitmap resized = source;
  EXPECT_FALSE(engine.ResizeBitmap(resized, kHuge, kHuge));
  EXPECT_EQ(Pixel(resized, 1, 0), (std::vector<uint8_t>{5, 6, 7, 8}));

  engine.MaskBitmap = source;
  EXPECT_FALSE(engine.FitMask(kHuge, kHuge, true, dest));
  EXPECT_FALSE(engine.FitMask(kHuge, kHuge, false, dest));
  EXPECT_FALSE(engine.FitMask(INT_MAX, INT_MAX, false, dest));
  EXPECT_FALSE(engine.FitMaskBitmap(kHuge, kHuge, false));
  EXPECT_EQ(engine.MaskBitmap.Width(), 2);
  EXPECT_EQ(dest.Width(), 1);
  EXPECT_EQ(Pixel(dest, 0, 0), (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST(EffectsDataHidingStream, ImportLeavesAReadableStreamAtItsEnd) {
  TEffects engine;
  plat::Bitmap bmp(8, 8, 32);
  std::istringstream in("hidden");
  ASSERT_TRUE(engine.ImportData(bmp, in));
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.tellg(), std::streampos(6));
  std::ostringstream out;
  ASSERT_TRUE(engine.ExportData(bmp, out, 6));
  EXPECT_EQ(out.str(), "hidden");
}

}  // namespace
