// Data hiding in the lowest bits of a bitmap's pixel bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "effects/effects.h"

namespace {

using effects::EEffectsError;
using effects::TEffects;

// A picture whose bytes are all different from their neighbours, with its
// row padding set to 0xAA so a write past the pixels shows.
plat::Bitmap Picture(int width, int height, int depth) {
  plat::Bitmap bmp(width, height, depth);
  for (size_t i = 0; i < bmp.Stride() * height; ++i) bmp.Data()[i] = static_cast<uint8_t>(i * 37 + 11);
  const size_t used = static_cast<size_t>(width) * bmp.BytesPerPixel();
  for (int y = 0; y < height; ++y)
    for (size_t b = used; b < bmp.Stride(); ++b) bmp.ScanLine(y)[b] = 0xAA;
  return bmp;
}

std::string Bytes(int count, int seed) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>((i * 101 + seed) & 0xFF);
  return s;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EEffectsError& e) {
    return e.what();
  }
  return "no error";
}

TEST(EffectsDataHiding, RoundTripAtEveryPixelSizeTouchesOnlyTheLowestBits) {
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    TEffects engine;
    engine.SetPixelSize(effects::PixelFormatOfDepth(depth));
    // 5 x 3 pixels: 15, 30, 45 or 60 bytes, so 1, 3, 5 or 7 data bytes.
    const plat::Bitmap original = Picture(5, 3, depth);
    plat::Bitmap bmp = original;
    const int capacity = 5 * 3 * depth / 8 / 8;
    ASSERT_EQ(engine.DataCapacity(bmp), capacity);
    const std::string data = Bytes(capacity, depth);
    std::istringstream in(data);
    ASSERT_TRUE(engine.ImportData(bmp, in));

    for (size_t i = 0; i < bmp.Stride() * 3; ++i) ASSERT_LE(bmp.Data()[i] ^ original.Data()[i], 1) << i;
    for (int y = 0; y < 3; ++y)
      for (size_t b = 5 * bmp.BytesPerPixel(); b < bmp.Stride(); ++b) ASSERT_EQ(bmp.ScanLine(y)[b], 0xAA);
    // The first data byte's lowest bit sits in the first pixel byte.
    EXPECT_EQ(bmp.ScanLine(0)[0] & 1, data[0] & 1);

    std::ostringstream out;
    ASSERT_TRUE(engine.ExportData(bmp, out, capacity));
    EXPECT_EQ(out.str(), data);
  }
}

TEST(EffectsDataHiding, SizeErrorsLeaveTheBitmapAndTheStreamAsTheyWere) {
  TEffects engine;  // 32 bits: a 4 x 2 bitmap holds 4 bytes
  const plat::Bitmap original = Picture(4, 2, 32);
  plat::Bitmap bmp = original;
  auto unchanged = [&] { return std::equal(bmp.Data(), bmp.Data() + bmp.Stride() * 2, original.Data()); };

  std::istringstream too_long(Bytes(5, 1));
  EXPECT_EQ(ErrorOf([&] { engine.ImportData(bmp, too_long); }), "Out of bitmap space");
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(too_long.tellg(), 0);  // can be offered to a larger bitmap
  plat::Bitmap larger = Picture(5, 2, 32);
  EXPECT_TRUE(engine.ImportData(larger, too_long));

  std::istringstream nothing("");
  EXPECT_EQ(ErrorOf([&] { engine.ImportData(bmp, nothing); }), "The data size is zero");
  std::istringstream read_to_end(Bytes(3, 1));
  read_to_end.seekg(3);
  EXPECT_EQ(ErrorOf([&] { engine.ImportData(bmp, read_to_end); }), "The data size is zero");
  plat::Bitmap empty;
  std::istringstream one("x");
  EXPECT_EQ(ErrorOf([&] { engine.ImportData(empty, one); }), "Out of bitmap space");
  EXPECT_TRUE(unchanged());

  std::ostringstream out;
  EXPECT_EQ(ErrorOf([&] { engine.ExportData(bmp, out, 0); }), "The data size is zero");
  EXPECT_EQ(ErrorOf([&] { engine.ExportData(bmp, out, 5); }), "Out of bitmap space");
  EXPECT_EQ(ErrorOf([&] { engine.ExportData(empty, out, 1); }), "Out of bitmap space");
  EXPECT_FALSE(engine.ExportData(bmp, out, -1));
  EXPECT_TRUE(out.str().empty());

  // Hiding starts at the stream's position; a stream that refuses the
  // recovered bytes is a failure.
  std::istringstream tail("ab" + Bytes(4, 7));
  tail.seekg(2);
  ASSERT_TRUE(engine.ImportData(bmp, tail));
  ASSERT_TRUE(engine.ExportData(bmp, out, 4));
  EXPECT_EQ(out.str(), Bytes(4, 7));
  std::ostringstream refusing;
  refusing.setstate(std::ios::badbit);
  EXPECT_FALSE(engine.ExportData(bmp, refusing, 4));
}

TEST(EffectsDataHiding, HandlersSeeEveryBitInOrderAndMayReencodeIt) {
  TEffects engine;
  plat::Bitmap bmp = Picture(4, 1, 32);  // 2 data bytes
  std::vector<std::pair<int, int>> imported;
  // Stores every bit inverted; the export handler inverts it back.
  engine.OnImport = [&](uint8_t& byte, const uint8_t* p, int index, int bit) {
    EXPECT_EQ(byte & 1, (p[index] >> bit) & 1);  // the engine has put the bit in
    imported.emplace_back(index, bit);
    byte ^= 1;
  };
  engine.OnExport = [](uint8_t, uint8_t* p, int index, int bit) {
    p[index] ^= static_cast<uint8_t>(1 << bit);
  };
  std::istringstream in(std::string("\x0F\xA5", 2));
  ASSERT_TRUE(engine.ImportData(bmp, in));
  ASSERT_EQ(imported.size(), 16u);
  EXPECT_EQ(imported[0], (std::pair{0, 0}));
  EXPECT_EQ(imported[7], (std::pair{0, 7}));
  EXPECT_EQ(imported[8], (std::pair{1, 0}));
  EXPECT_EQ(bmp.ScanLine(0)[0] & 1, 0);  // bit 0 of 0x0F, inverted
  EXPECT_EQ(bmp.ScanLine(0)[4] & 1, 1);  // bit 4 of 0x0F, inverted

  std::ostringstream out;
  ASSERT_TRUE(engine.ExportData(bmp, out, 2));
  EXPECT_EQ(out.str(), std::string("\x0F\xA5", 2));
  // Without the export handler the inverted bits come out.
  engine.OnExport = nullptr;
  std::ostringstream raw;
  ASSERT_TRUE(engine.ExportData(bmp, raw, 2));
  EXPECT_EQ(raw.str(), std::string("\xF0\x5A", 2));
}

TEST(EffectsDataHiding, ReadingNeverChangesTheBitmap) {
  TEffects engine;
  engine.SetPixelSize(effects::pf24bit);
  plat::Bitmap bmp = Picture(4, 2, 32);
  std::istringstream in(Bytes(3, 5));
  ASSERT_TRUE(engine.ImportData(bmp, in));  // the bitmap is now in 24 bits
  EXPECT_EQ(bmp.Depth(), 24);
  const plat::Bitmap before = bmp;
  std::ostringstream out;
  ASSERT_TRUE(engine.ExportData(bmp, out, 3));
  EXPECT_EQ(out.str(), Bytes(3, 5));
  EXPECT_TRUE(std::equal(bmp.Data(), bmp.Data() + bmp.Stride() * 2, before.Data()));

  // An engine of another pixel size reads a converted copy.
  plat::Bitmap deep = Picture(4, 2, 32);
  const plat::Bitmap deep_before = deep;
  std::ostringstream ignored;
  ASSERT_TRUE(engine.ExportData(deep, ignored, 3));
  EXPECT_EQ(deep.Depth(), 32);
  EXPECT_TRUE(std::equal(deep.Data(), deep.Data() + deep.Stride() * 2, deep_before.Data()));
}

}  // namespace
