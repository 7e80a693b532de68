// The pixel engine: the walk of Scan and ScanPair, masking, handler
// restoration, pixel sizes and the channel helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "effects/random.h"
#include "test_bitmaps.h"

namespace {

using effects::TEffects;
using effects::TPixelRef;
using effects_test::MakeBitmap;
using effects_test::Pixel;

using Visit = std::pair<int, int>;  // HorzIndex, VertIndex

// Records every DoScan call, also those with OnScan unassigned.
class CountingEffects : public TEffects {
 public:
  int do_scan_calls = 0;
  int throw_after = -1;  // DoScan throws on this call (0-based), -1 never

 protected:
  void DoScan(const TPixelRef& ref, int& x, int& y, void* data, bool& cont, bool& moved) override {
    if (do_scan_calls++ == throw_after) throw std::runtime_error("handler failed");
    TEffects::DoScan(ref, x, y, data, cont, moved);
  }
};

std::vector<Visit> ScanAll(TEffects& engine, plat::Bitmap& bmp,
                           std::function<void(int&, int&, bool&)> move = nullptr) {
  std::vector<Visit> seen;
  engine.OnScan = [&](const TPixelRef&, int& x, int& y, void*, bool& cont) {
    seen.emplace_back(x, y);
    if (move) move(x, y, cont);
  };
  EXPECT_TRUE(engine.Scan(bmp, nullptr));
  return seen;
}

TEST(EffectsScan, VisitsEveryPixelOnceRowByRowInBytesOfThePixelSize) {
  TEffects engine;
  plat::Bitmap one(1, 1, 32);
  EXPECT_EQ(ScanAll(engine, one), (std::vector<Visit>{{0, 0}}));

  plat::Bitmap bmp(3, 2, 32);
  EXPECT_EQ(ScanAll(engine, bmp), (std::vector<Visit>{{0, 0}, {4, 0}, {8, 0}, {0, 1}, {4, 1}, {8, 1}}));

  engine.SetPixelSize(effects::pf24bit);
  std::vector<TPixelRef> refs;
  engine.OnScan = [&](const TPixelRef& ref, int& x, int&, void*, bool&) {
    refs.push_back(ref);
    EXPECT_EQ(x % 3, 0);
  };
  ASSERT_TRUE(engine.Scan(bmp, nullptr));
  EXPECT_EQ(bmp.Depth(), 24);  // the bitmap is brought to the engine's pixel size
  ASSERT_EQ(refs.size(), 6u);
  EXPECT_EQ(refs[2][0], bmp.ScanLine(0) + 6);
  EXPECT_EQ(refs[2][2], bmp.ScanLine(0) + 8);
  EXPECT_EQ(refs[2][3], nullptr);  // no fourth channel in a 3-byte pixel
}

TEST(EffectsScan, DataReachesTheHandlerAndEmptyBitmapsAreRefused) {
  TEffects engine;
  int token = 0;
  void* received = nullptr;
  engine.OnScan = [&](const TPixelRef&, int&, int&, void* data, bool&) { received = data; };
  plat::Bitmap bmp(1, 1, 32);
  EXPECT_TRUE(engine.Scan(bmp, &token));
  EXPECT_EQ(received, &token);

  plat::Bitmap empty;
  EXPECT_FALSE(engine.Scan(empty, nullptr));
  EXPECT_FALSE(engine.ScanPair(empty, bmp, nullptr));
  EXPECT_FALSE(engine.ScanPair(bmp, empty, nullptr));
}

TEST(EffectsScan, WithoutHandlerStopsAfterTheFirstPixelAndSucceeds) {
  CountingEffects engine;
  plat::Bitmap bmp(5, 4, 32);
  EXPECT_TRUE(engine.Scan(bmp, nullptr));
  EXPECT_EQ(engine.do_scan_calls, 1);
}

TEST(EffectsScan, HandlerThatClearsContinueEndsTheScan) {
  TEffects engine;
  plat::Bitmap bmp(3, 3, 32);
  auto seen = ScanAll(engine, bmp, [](int& x, int& y, bool& cont) { cont = !(x == 4 && y == 1); });
  EXPECT_EQ(seen.size(), 5u);
}

TEST(EffectsScan, HandlerMovingTheIndexesChoosesWhereTheScanGoesOn) {
  TEffects engine;
  plat::Bitmap bmp(4, 3, 32);
  // From the first pixel jump to column 2 of the last row: no step is taken,
  // the scan goes on there and ends with the bitmap.
  auto seen = ScanAll(engine, bmp, [](int& x, int& y, bool&) {
    if (x == 0 && y == 0) x = 8, y = 2;
  });
  EXPECT_EQ(seen, (std::vector<Visit>{{0, 0}, {8, 2}, {12, 2}}));

  // Moving past the row's end into the same row: the row is not advanced, so
  // the scan goes on at the start of the row it chose (row 0 again, once).
  bool jumped = false;
  seen = ScanAll(engine, bmp, [&](int& x, int& y, bool&) {
    if (y == 0 && x == 4 && !jumped) jumped = true, x = 16;
    (void)y;
  });
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<Visit>(seen.begin(), seen.begin() + 4),
            (std::vector<Visit>{{0, 0}, {4, 0}, {0, 0}, {4, 0}}));
  EXPECT_EQ(seen.size(), 2u + 12u);

  // Moving below the last row ends the scan.
  seen = ScanAll(engine, bmp, [](int& x, int& y, bool&) {
    if (x == 4 && y == 0) y = 3;
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(EffectsScan, MaskSelectsPixelsEqualToTheKey) {
  TEffects engine;
  engine.Masked = true;
  plat::Bitmap bmp(2, 2, 32);
  plat::Bitmap mask = MakeBitmap(
      2, 2, 32, {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0xFF}});
  std::vector<Visit> seen;
  engine.OnScan = [&](const TPixelRef&, int& x, int& y, void*, bool&) { seen.emplace_back(x, y); };
  ASSERT_TRUE(engine.Scan(bmp, nullptr, &mask));
  EXPECT_EQ(seen, (std::vector<Visit>{{0, 0}, {4, 1}}));

  // The engine's own mask serves when none is given; one too small for the
  // bitmap switches masking off.
  seen.clear();
  engine.MaskBitmap = mask;
  ASSERT_TRUE(engine.Scan(bmp, nullptr));
  EXPECT_EQ(seen.size(), 2u);
  seen.clear();
  plat::Bitmap big(4, 4, 32);
  ASSERT_TRUE(engine.Scan(big, nullptr));
  EXPECT_EQ(seen.size(), 16u);

  // A given mask too small is refilled with the engine's mask stretched.
  seen.clear();
  plat::Bitmap small(1, 1, 32);
  ASSERT_TRUE(engine.Scan(big, nullptr, &small));
  EXPECT_EQ(small.Width(), 4);
  EXPECT_EQ(seen, (std::vector<Visit>{{0, 0}, {4, 0}, {0, 1}, {4, 1}, {8, 2}, {12, 2}, {8, 3}, {12, 3}}));

  // Masking switched off ignores every mask.
  seen.clear();
  engine.Masked = false;
  ASSERT_TRUE(engine.Scan(bmp, nullptr, &mask));
  EXPECT_EQ(seen.size(), 4u);
}

TEST(EffectsPixelSize, WritesAndReadsBack) {
  const struct {
    effects::TPixelFormat written, read;
    int bytes;
  } cases[] = {{effects::pf8bit, effects::pf8bit, 1},   {effects::pf15bit, effects::pf16bit, 2},
               {effects::pf16bit, effects::pf16bit, 2}, {effects::pf24bit, effects::pf24bit, 3},
               {effects::pf32bit, effects::pf32bit, 4}, {effects::pf1bit, effects::pf32bit, 4},
               {effects::pfCustom, effects::pf32bit, 4}};
  TEffects engine;
  EXPECT_EQ(engine.PixelSize(), effects::pf32bit);
  for (const auto& c : cases) {
    engine.SetPixelSize(c.written);
    EXPECT_EQ(engine.PixelSize(), c.read) << c.written;
    EXPECT_EQ(engine.BytesPerPixelValue(), c.bytes) << c.written;
  }
}

TEST(EffectsHandlers, EffectPutsThePreviousHandlerBackAlsoWhenItThrows) {
  CountingEffects engine;
  int previous_calls = 0;
  engine.OnScan = [&](const TPixelRef&, int&, int&, void*, bool&) { ++previous_calls; };
  engine.OnScanPair = [&](const TPixelRef&, int&, int&, const effects::TLines&, void*, bool&) {
    ++previous_calls;
  };
  plat::Bitmap bmp = MakeBitmap(2, 1, 32, {{10, 10, 10, 10}, {20, 20, 20, 20}});
  ASSERT_TRUE(engine.AddChannels(bmp, effects::AllChannels, effects::NoChannels, {1, 1, 1, 1}));
  EXPECT_EQ(previous_calls, 0);  // the effect's own step ran, not the installed handler
  EXPECT_EQ(Pixel(bmp, 1, 0), (std::vector<uint8_t>{21, 21, 21, 21}));

  engine.throw_after = engine.do_scan_calls + 1;  // fail on the second pixel
  EXPECT_THROW(engine.AddChannels(bmp, effects::AllChannels, effects::NoChannels, {1, 1, 1, 1}),
               std::runtime_error);
  EXPECT_EQ(Pixel(bmp, 0, 0), (std::vector<uint8_t>{12, 12, 12, 12}));
  EXPECT_EQ(Pixel(bmp, 1, 0), (std::vector<uint8_t>{21, 21, 21, 21}));  // after the failure: untouched

  plat::Bitmap dest;
  engine.throw_after = engine.do_scan_calls;
  EXPECT_THROW(engine.Rotate90(bmp, dest), std::runtime_error);

  engine.throw_after = -1;
  engine.Scan(bmp, nullptr);
  plat::Bitmap dest2(2, 1, 32);
  engine.OnScan = nullptr;
  engine.ScanPair(bmp, dest2, nullptr);  // goes through OnScanPair
  EXPECT_EQ(previous_calls, 2 + 2);
  EXPECT_FALSE(engine.OnScan);  // ScanPair put the empty OnScan back
}

TEST(EffectsHandlers, ScanPairWithoutPairHandlerPassesOverEveryPixel) {
  CountingEffects engine;
  plat::Bitmap src(3, 2, 32), dest(3, 2, 32);
  EXPECT_TRUE(engine.ScanPair(src, dest, nullptr));
  EXPECT_EQ(engine.do_scan_calls, 6);
}

TEST(EffectsChannels, HasChannelsAndNoChannelsLeaveTheBitmapAlone) {
  TEffects engine;
  EXPECT_TRUE(engine.HasChannels(effects::AllChannels));
  EXPECT_FALSE(engine.HasChannels(effects::NoChannels));
  EXPECT_FALSE(engine.HasChannels({0, 0, 1, 0}, 1u << 2));
  EXPECT_TRUE(engine.HasChannels({0, 0, 1, 1}, 1u << 2));

  plat::Bitmap bmp = MakeBitmap(1, 1, 32, {{1, 2, 3, 4}});
  const auto none = effects::NoChannels;
  EXPECT_FALSE(engine.Noise(bmp, none, 200));
  EXPECT_FALSE(engine.Saturation(bmp, none, 0));
  EXPECT_FALSE(engine.AddChannels(bmp, none, none, {100, 100, 100, 100}));
  EXPECT_FALSE(engine.Contrast(bmp, none, {255, 255, 255, 255}));
  EXPECT_FALSE(engine.FillChannels(bmp, none, 0xFFFFFFFF));
  EXPECT_FALSE(engine.AddChannel(bmp, 4, 100, false));
  EXPECT_FALSE(engine.FillChannel(bmp, -1, 9));
  EXPECT_EQ(Pixel(bmp, 0, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(EffectsChannels, FillsSetOnlyTheChosenChannels) {
  TEffects engine;
  plat::Bitmap bmp = MakeBitmap(2, 1, 32, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  ASSERT_TRUE(engine.FillChannel(bmp, 2, 200));  // red
  EXPECT_EQ(Pixel(bmp, 1, 0), (std::vector<uint8_t>{5, 6, 200, 8}));
  // Colour 0xAABBGGRR: blue 0x33, green 0x22, red 0x11, fourth byte 0x44.
  ASSERT_TRUE(engine.FillChannels(bmp, {1, 0, 0, 1}, 0x44332211));
  EXPECT_EQ(Pixel(bmp, 0, 0), (std::vector<uint8_t>{0x33, 2, 200, 0x44}));
}

}  // namespace

namespace {

// A derived engine goes through Scan, DoScan and the handler slots for every
// pixel; a plain TEffects visits its steps directly. Both must agree.
class DerivedEffects : public TEffects {};

TEST(EffectsHandlers, DirectAndHandlerPathsGiveTheSameBytes) {
  using Op = std::function<bool(TEffects&, plat::Bitmap&)>;
  const std::pair<const char*, Op> ops[] = {
      {"noise", [](TEffects& e, plat::Bitmap& b) { return e.Noise(b, effects::AllChannels, 60); }},
      {"saturation",
       [](TEffects& e, plat::Bitmap& b) {
         return e.Saturation(b, {1, 1, 0, 1}, 77);
       }},
      {"add",
       [](TEffects& e, plat::Bitmap& b) {
         return e.AddChannels(b, {1, 0, 1, 1}, {0, 0, 1, 0}, {90, 5, -300, 7});
       }},
      {"contrast",
       [](TEffects& e, plat::Bitmap& b) {
         return e.Contrast(b, effects::AllChannels, {-90, 300, 40, 0});
       }},
      {"fill",
       [](TEffects& e, plat::Bitmap& b) {
         return e.FillChannels(b, {0, 1, 0, 1}, 0x12345678);
       }},
      {"rotate90",
       [](TEffects& e, plat::Bitmap& b) {
         plat::Bitmap d;
         bool ok = e.Rotate90(b, d);
         b = d;
         return ok;
       }},
      {"rotate270",
       [](TEffects& e, plat::Bitmap& b) {
         plat::Bitmap d;
         bool ok = e.Rotate270(b, d);
         b = d;
         return ok;
       }},
      {"rotate180",
       [](TEffects& e, plat::Bitmap& b) {
         plat::Bitmap d;
         bool ok = e.Rotate180(b, d);
         b = d;
         return ok;
       }},
      {"flip",
       [](TEffects& e, plat::Bitmap& b) {
         plat::Bitmap d;
         bool ok = e.FlipVertical(b, d);
         b = d;
         return ok;
       }},
      {"mirror",
       [](TEffects& e, plat::Bitmap& b) {
         plat::Bitmap d;
         bool ok = e.MirrorHorizontal(b, d);
         b = d;
         return ok;
       }},
  };
  for (int depth : {8, 16, 24, 32}) {
    plat::Bitmap src(5, 3, depth);
    for (size_t i = 0; i < src.Stride() * 3; ++i) src.Data()[i] = static_cast<uint8_t>(i * 37 + 11);
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(depth));
      TEffects direct;
      DerivedEffects derived;
      direct.SetPixelSize(effects::PixelFormatOfDepth(depth));
      derived.SetPixelSize(effects::PixelFormatOfDepth(depth));
      plat::Bitmap a = src, b = src;
      effects::SetRandSeed(99);
      ASSERT_TRUE(op(direct, a));
      effects::SetRandSeed(99);
      ASSERT_TRUE(op(derived, b));
      ASSERT_EQ(a.Width(), b.Width());
      EXPECT_TRUE(std::equal(a.Data(), a.Data() + a.Stride() * a.Height(), b.Data()));
      // At 32 bits every op changes something (smaller pixels may lack the chosen channels).
      if (depth == 32) {
        EXPECT_FALSE(std::equal(a.Data(), a.Data() + a.Stride() * a.Height(), src.Data()));
      }
    }
  }
}

}  // namespace
