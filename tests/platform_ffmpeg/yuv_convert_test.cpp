// The 32-bit to YUV 4:2:0 conversion of the MPEG-family encoders against
// libswscale's (bilinear, accurate rounding), which the encoders used before:
// on noise every sample value must stay within 1, for each matrix and range
// the catalogue uses, bottom-up rows and bands converted apart included; the
// AVX2 coder gives the plain coder's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/ffmpeg/yuv_convert.h"

extern "C" {
#include <libswscale/swscale.h>
}

using namespace plat::ffmpeg;

namespace {

struct Planes {
  int width, height;
  std::vector<uint8_t> y, u, v;
  Planes(int w, int h)
      : width(w), height(h), y(static_cast<size_t>(w) * h), u(y.size() / 4), v(y.size() / 4) {}
  Yuv420Planes View() {
    return {y.data(), u.data(), v.data(), width, width / 2, width / 2};
  }
};

// Noise in every byte, the padding byte included (it must not matter).
std::vector<uint8_t> Noise(int w, int h, unsigned seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  std::mt19937 gen(seed);
  for (auto& b : px) b = static_cast<uint8_t>(gen());
  return px;
}

// libswscale may write past the end of small planes: it gets room to spare.
Planes Reference(const std::vector<uint8_t>& px, int w, int h, YuvMatrix m, YuvRange r) {
  Planes out(w, h);
  for (auto* plane : {&out.y, &out.u, &out.v}) plane->resize(plane->size() + 4096);
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P,
                                   SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  EXPECT_NE(sws, nullptr);
  int *inverse, *table, srcRange, dstRange, brightness, contrast, saturation;
  sws_getColorspaceDetails(sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                           &saturation);
  sws_setColorspaceDetails(sws, inverse, srcRange,
                           sws_getCoefficients(m == YuvMatrix::kBt709 ? SWS_CS_ITU709
                                                                      : SWS_CS_ITU601),
                           r == YuvRange::kFull, brightness, contrast, saturation);
  const uint8_t* src[4] = {px.data()};
  int srcStride[4] = {w * 4};
  uint8_t* dst[4] = {out.y.data(), out.u.data(), out.v.data()};
  int dstStride[4] = {w, w / 2, w / 2};
  sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(sws);
  return out;
}

int WorstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

struct Case {
  const char* name;
  int width, height;
  YuvMatrix matrix;
  YuvRange range;
};

}  // namespace

TEST(YuvConvert, NoiseMatchesLibswscaleWithinOne) {
  const Case cases[] = {
      {"H.264 1080p", 1920, 1080, YuvMatrix::kBt601, YuvRange::kLimited},
      {"Motion JPEG 1080p", 1920, 1080, YuvMatrix::kBt601, YuvRange::kFull},
      {"MPEG-4 HD", 1280, 720, YuvMatrix::kBt709, YuvRange::kLimited},
      {"smallest", 2, 8, YuvMatrix::kBt601, YuvRange::kLimited},
      {"odd pairs", 6, 10, YuvMatrix::kBt601, YuvRange::kFull},
      {"unaligned rows", 38, 22, YuvMatrix::kBt709, YuvRange::kLimited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = Noise(c.width, c.height, static_cast<unsigned>(c.width * 7 + c.height));
    const Planes want = Reference(px, c.width, c.height, c.matrix, c.range);
    Planes got(c.width, c.height);
    ASSERT_TRUE(Yuv420FastPathFits(c.width, c.height));
    Bgr0ToYuv420(px.data(), c.width * 4, c.width, c.height, got.View(), c.matrix, c.range, 0,
                 c.height / 2);
    EXPECT_LE(WorstDifference(got.y, want.y), 1);
    EXPECT_LE(WorstDifference(got.u, want.u), 1);
    EXPECT_LE(WorstDifference(got.v, want.v), 1);
  }
}

TEST(YuvConvert, BottomUpRowsInBandsGiveTheWholeFrame) {
  const int w = 64, h = 46;
  const auto px = Noise(w, h, 5);
  Planes whole(w, h);
  Bgr0ToYuv420(px.data(), w * 4, w, h, whole.View(), YuvMatrix::kBt601, YuvRange::kLimited, 0,
               h / 2);
  // The same rows stored bottom-up, as a DIB holds them, converted in three
  // uneven bands (the first and last touch the frame's edges).
  std::vector<uint8_t> flipped(px.size());
  for (int y = 0; y < h; ++y)
    std::copy_n(px.data() + static_cast<size_t>(y) * w * 4, w * 4,
                flipped.data() + static_cast<size_t>(h - 1 - y) * w * 4);
  Planes banded(w, h);
  const uint8_t* top = flipped.data() + static_cast<size_t>(h - 1) * w * 4;
  for (auto [from, to] : {std::pair{0, 1}, std::pair{1, 12}, std::pair{12, h / 2}})
    Bgr0ToYuv420(top, -w * 4, w, h, banded.View(), YuvMatrix::kBt601, YuvRange::kLimited, from,
                 to);
  EXPECT_EQ(banded.y, whole.y);
  EXPECT_EQ(banded.u, whole.u);
  EXPECT_EQ(banded.v, whole.v);
}

// The AVX2 coder codes 16 pixels a step and leaves the rest of a row to the
// plain arithmetic: every width around a step, both matrices and ranges,
// bottom-up rows, against the plain coder byte for byte.
TEST(YuvConvert, VectorCoderGivesThePlainCodersBytes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 on this processor";
  unsigned seed = 1;
  for (int w : {2, 14, 16, 18, 30, 32, 34, 46, 1920, 1922})
    for (auto [m, r] : {std::pair{YuvMatrix::kBt601, YuvRange::kLimited},
                        std::pair{YuvMatrix::kBt601, YuvRange::kFull},
                        std::pair{YuvMatrix::kBt709, YuvRange::kLimited}}) {
      const int h = 10;
      SCOPED_TRACE(testing::Message() << "width " << w << ", matrix " << static_cast<int>(m)
                                      << ", range " << static_cast<int>(r));
      const auto px = Noise(w, h, seed++);
      const uint8_t* top = px.data() + static_cast<size_t>(h - 1) * w * 4;
      Planes vector(w, h), plain(w, h);
      Bgr0ToYuv420(top, -w * 4, w, h, vector.View(), m, r, 0, h / 2);
      Bgr0ToYuv420Plain(top, -w * 4, w, h, plain.View(), m, r, 0, h / 2);
      EXPECT_EQ(vector.y, plain.y);
      EXPECT_EQ(vector.u, plain.u);
      EXPECT_EQ(vector.v, plain.v);
    }
}

// A frame larger than one thread's share goes to the converter's helpers in
// bands (started at that frame); a small one stays on the caller. Both give
// the whole-frame result, frame after frame.
TEST(YuvConvert, ConverterGivesTheWholeFrameOnItsThreads) {
  for (auto [w, h] : {std::pair{2560, 1600}, std::pair{640, 360}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    Yuv420Converter converter(0);
    for (unsigned seed : {11u, 12u}) {
      const auto px = Noise(w, h, seed);
      Planes whole(w, h), converted(w, h);
      Bgr0ToYuv420(px.data(), w * 4, w, h, whole.View(), YuvMatrix::kBt601, YuvRange::kLimited,
                   0, h / 2);
      converter.Convert(px.data(), w * 4, w, h, converted.View(), YuvMatrix::kBt601,
                        YuvRange::kLimited);
      EXPECT_EQ(converted.y, whole.y);
      EXPECT_EQ(converted.u, whole.u);
      EXPECT_EQ(converted.v, whole.v);
    }
  }
}

TEST(YuvConvert, OnlyEvenSizesTakeTheFastPath) {
  EXPECT_TRUE(Yuv420FastPathFits(1920, 1080));
  EXPECT_FALSE(Yuv420FastPathFits(401, 300));
  EXPECT_FALSE(Yuv420FastPathFits(400, 301));
  EXPECT_FALSE(Yuv420FastPathFits(64, 6));
  EXPECT_FALSE(Yuv420FastPathFits(0, 0));
}
