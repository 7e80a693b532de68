#include "platform/jpeg/jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

plat::Bitmap Solid(int w, int h, int depth, uint8_t b, uint8_t g, uint8_t r) {
  plat::Bitmap bmp(w, h, depth);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x, p += bmp.BytesPerPixel()) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
      if (depth == 32) p[3] = 0x12;  // ignored by the encoder
    }
  }
  return bmp;
}

TEST(Jpeg, RoundTripKeepsColourAndSizeAtBothDepths) {
  for (int depth : {24, 32}) {
    SCOPED_TRACE(depth);
    // 19x13: not a multiple of the 8x8 / 16x16 blocks, rows padded at 24 bits.
    plat::Bitmap src = Solid(19, 13, depth, 40, 120, 200);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(plat::EncodeJpeg(src, 100, file, error)) << error;
    ASSERT_GT(file.size(), 2u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    plat::Bitmap back;
    ASSERT_TRUE(plat::DecodeJpeg(file.data(), file.size(), false, back, error)) << error;
    ASSERT_EQ(back.Width(), 19);
    ASSERT_EQ(back.Height(), 13);
    ASSERT_EQ(back.Depth(), 32);
    for (int y : {0, 12}) {
      for (int x : {0, 18}) {
        const uint8_t* p = back.ScanLine(y) + 4 * x;
        EXPECT_NEAR(p[0], 40, 2);
        EXPECT_NEAR(p[1], 120, 2);
        EXPECT_NEAR(p[2], 200, 2);
        EXPECT_EQ(p[3], 0xFF);
      }
    }
  }
}

TEST(Jpeg, GrayscaleDecodeGivesLuminanceInAllThreeBytes) {
  plat::Bitmap src = Solid(8, 8, 32, 255, 0, 0);  // pure blue: Y = 0.114 * 255 = 29
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(plat::EncodeJpeg(src, 100, file, error)) << error;
  plat::Bitmap grey;
  ASSERT_TRUE(plat::DecodeJpeg(file.data(), file.size(), true, grey, error)) << error;
  ASSERT_EQ(grey.Depth(), 32);
  const uint8_t* p = grey.ScanLine(3) + 4 * 3;
  EXPECT_NEAR(p[0], 29, 2);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[0], p[2]);
  EXPECT_EQ(p[3], 0xFF);
}

TEST(Jpeg, BadInputFailsWithLibraryTextAndLeavesOutputAlone) {
  plat::Bitmap out(2, 2, 32);
  out.ScanLine(0)[0] = 77;
  std::string error;
  const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  EXPECT_FALSE(plat::DecodeJpeg(junk, sizeof junk, false, out, error));
  EXPECT_NE(error.find("JPEG"), std::string::npos) << error;  // "Not a JPEG file: ..."
  EXPECT_EQ(out.Width(), 2);
  EXPECT_EQ(out.ScanLine(0)[0], 77);

  error.clear();
  EXPECT_FALSE(plat::DecodeJpeg(nullptr, 0, true, out, error));
  EXPECT_FALSE(error.empty());

  // A file cut after its header: libjpeg decodes what it can; a header alone
  // (no frame) is a fatal error reported, not an abort.
  std::vector<uint8_t> file;
  ASSERT_TRUE(plat::EncodeJpeg(Solid(16, 16, 24, 1, 2, 3), 90, file, error));
  error.clear();
  EXPECT_FALSE(plat::DecodeJpeg(file.data(), 20, false, out, error));
  EXPECT_FALSE(error.empty());
}

TEST(Jpeg, EncodeRejectsOtherDepthsAndEmptyPictures) {
  std::vector<uint8_t> file;
  std::string error;
  EXPECT_FALSE(plat::EncodeJpeg(plat::Bitmap(4, 4, 16), 90, file, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(plat::EncodeJpeg(plat::Bitmap(0, 4, 32), 90, file, error));
  EXPECT_FALSE(error.empty());
}

// A noisy picture at full quality compresses to several times the first
// output buffer, so the buffer grows during compression; the file read back is
// whole. A picture libjpeg refuses once its output has begun fails cleanly.
TEST(Jpeg, OutputGrowsDuringCompressionAndRefusalsFreeCleanly) {
  plat::Bitmap noise(640, 480, 32);
  uint32_t state = 12345;
  for (int y = 0; y < noise.Height(); ++y)
    for (size_t x = 0; x < noise.Stride(); ++x) {
      state = state * 1664525u + 1013904223u;
      noise.ScanLine(y)[x] = static_cast<uint8_t>(state >> 24);
    }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(plat::EncodeJpeg(noise, 100, file, error)) << error;
  EXPECT_GT(file.size(), size_t{4} << 16);
  EXPECT_EQ(file[file.size() - 2], 0xFF);  // ends with the EOI marker
  EXPECT_EQ(file.back(), 0xD9);
  plat::Bitmap back;
  ASSERT_TRUE(plat::DecodeJpeg(file.data(), file.size(), false, back, error)) << error;
  EXPECT_EQ(back.Width(), 640);
  EXPECT_EQ(back.Height(), 480);

  // Wider than JPEG allows: refused after the output was set up.
  error.clear();
  EXPECT_FALSE(plat::EncodeJpeg(plat::Bitmap(70000, 1, 24), 90, file, error));
  EXPECT_NE(error.find("65500"), std::string::npos) << error;
}

}  // namespace
