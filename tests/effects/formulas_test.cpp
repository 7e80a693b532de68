// Per-pixel formulas of the colour effects and the shared generator, as
// tables over chosen pixels. Expected values are worked out by hand (or, for
// the generator, from the recurrence computed outside the program).
#include <gtest/gtest.h>

#include <vector>

#include "effects/effects.h"
#include "effects/random.h"
#include "test_bitmaps.h"

namespace {

using effects::AllChannels;
using effects::NoChannels;
using effects::TEffects;
using effects_test::MakeBitmap;
using effects_test::Pixel;
using Bytes = std::vector<uint8_t>;

TEST(EffectsRandom, FollowsTheRecurrenceFromAGivenSeed) {
  effects::SetRandSeed(12345);
  const uint32_t seeds[] = {1655067934u, 1242767767u, 342459380u, 2377737157u};
  const uint32_t draws[] = {98, 74, 20, 141};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(effects::Random(256), draws[i]) << i;
    EXPECT_EQ(effects::RandSeed(), seeds[i]) << i;
  }
  // Range 0 and 1 always give 0 but still advance the state.
  effects::SetRandSeed(0xFFFFFFFFu);
  EXPECT_EQ(effects::Random(1), 0u);
  EXPECT_EQ(effects::Random(0), 0u);
  EXPECT_EQ(effects::RandSeed(), 0xFFFFFFFFu * 134775813u * 134775813u + 134775813u + 1u);
  // The largest range reaches the top of the 32 bits.
  effects::SetRandSeed(0xFFFFFFFFu / 134775813u);  // next state close to 2^32
  EXPECT_GT(effects::Random(0xFFFFFFFFu), 0xF0000000u);
}

TEST(EffectsNoise, TwoDrawsPerChannelInOrderWithClamping) {
  TEffects engine;
  plat::Bitmap bmp = MakeBitmap(2, 1, 32, {{10, 128, 250, 77}, {0, 255, 3, 200}});
  effects::SetRandSeed(12345);
  ASSERT_TRUE(engine.Noise(bmp, AllChannels, 44));
  EXPECT_EQ(Pixel(bmp, 0, 0), (Bytes{14, 107, 255, 93}));
  EXPECT_EQ(Pixel(bmp, 1, 0), (Bytes{0, 255, 0, 204}));
  EXPECT_EQ(effects::RandSeed(), 1833291241u);  // exactly 16 draws

  // A channel left out makes no draws: only blue is drawn for, twice.
  plat::Bitmap one = MakeBitmap(1, 1, 32, {{10, 128, 250, 77}});
  effects::SetRandSeed(12345);
  ASSERT_TRUE(engine.NoiseChannel(one, 44, 0));
  EXPECT_EQ(Pixel(one, 0, 0), (Bytes{14, 128, 250, 77}));
  EXPECT_EQ(effects::RandSeed(), 1242767767u);
}

TEST(EffectsNoise, AmountsZeroAndOneChangeNothing) {
  TEffects engine;
  for (uint8_t amount : {0, 1}) {
    plat::Bitmap bmp = MakeBitmap(2, 1, 32, {{0, 1, 254, 255}, {9, 99, 199, 77}});
    const plat::Bitmap before = bmp;
    ASSERT_TRUE(engine.Noise(bmp, AllChannels, amount));
    EXPECT_EQ(Pixel(bmp, 0, 0), Pixel(before, 0, 0));
    EXPECT_EQ(Pixel(bmp, 1, 0), Pixel(before, 1, 0));
  }
}

TEST(EffectsSaturation, PullsSelectedChannelsTowardTheirAverage) {
  const struct {
    effects::TPixelFormat size;
    effects::TChannelFlags flags;
    uint8_t amount;
    Bytes in, out;
  } cases[] = {
      {effects::pf32bit, AllChannels, 255, {10, 100, 200, 50}, {10, 100, 200, 50}},
      // The fourth byte takes part in the average and is pulled too.
      {effects::pf32bit, AllChannels, 0, {10, 100, 200, 50}, {90, 90, 90, 90}},
      {effects::pf32bit, AllChannels, 128, {10, 100, 200, 50}, {50, 95, 145, 70}},
      {effects::pf24bit, AllChannels, 0, {10, 100, 200}, {103, 103, 103}},
      {effects::pf24bit, AllChannels, 100, {10, 100, 200}, {67, 102, 141}},
      {effects::pf32bit, {1, 0, 1, 0}, 0, {10, 100, 200, 50}, {105, 100, 105, 50}},
      // Only a channel the pixel lacks is selected: nothing to average.
      {effects::pf24bit, {0, 0, 0, 1}, 0, {10, 100, 200}, {10, 100, 200}},
  };
  for (const auto& c : cases) {
    TEffects engine;
    engine.SetPixelSize(c.size);
    plat::Bitmap bmp(1, 1, effects::PixelFormatBits(c.size));
    effects_test::SetPixel(bmp, 0, 0, c.in);
    EXPECT_TRUE(engine.Saturation(bmp, c.flags, c.amount));
    EXPECT_EQ(Pixel(bmp, 0, 0), c.out) << "amount " << int(c.amount) << " size " << c.size;
  }
}

TEST(EffectsAddChannels, ClampsOrWrapsPerChannel) {
  const struct {
    effects::TChannelFlags wrap;
    effects::TChannelValues values;
    Bytes in, out;
  } cases[] = {
      {NoChannels, {-20, 200, 10, 0}, {10, 128, 250, 77}, {0, 255, 255, 77}},
      {NoChannels, {255, 255, 255, 0}, {0, 1, 77, 9}, {255, 255, 255, 9}},
      {NoChannels, {-255, -255, -255, 0}, {255, 254, 77, 9}, {0, 0, 0, 9}},
      // Wrapping adds the low 8 bits of the value modulo 256: 257 adds 1, -1 adds 255.
      {AllChannels, {10, -10, 257, -1}, {250, 5, 128, 77}, {4, 251, 129, 76}},
      {{1, 0, 0, 0}, {10, 10, 0, 0}, {250, 250, 0, 0}, {4, 255, 0, 0}},
  };
  for (const auto& c : cases) {
    TEffects engine;
    plat::Bitmap bmp(1, 1, 32);
    effects_test::SetPixel(bmp, 0, 0, c.in);
    EXPECT_TRUE(engine.AddChannels(bmp, AllChannels, c.wrap, c.values));
    EXPECT_EQ(Pixel(bmp, 0, 0), c.out);
  }
  // The one-channel form puts value and wrap at its channel only.
  TEffects engine;
  plat::Bitmap bmp = MakeBitmap(1, 1, 32, {{250, 250, 250, 250}});
  ASSERT_TRUE(engine.AddChannel(bmp, 1, 10, true));
  EXPECT_EQ(Pixel(bmp, 0, 0), (Bytes{250, 4, 250, 250}));
}

TEST(EffectsContrast, SpreadsFromOrPullsToward127) {
  const struct {
    int16_t k;
    Bytes in, out;
  } cases[] = {
      {0, {0, 100, 200, 255}, {0, 100, 200, 255}},    {255, {100, 200, 127, 0}, {73, 255, 127, 0}},
      {100, {0, 130, 255, 126}, {0, 131, 255, 126}},  {-255, {0, 100, 200, 255}, {127, 127, 127, 127}},
      {-510, {100, 154, 0, 255}, {154, 100, 254, 0}},
  };
  for (const auto& c : cases) {
    TEffects engine;
    plat::Bitmap bmp(1, 1, 32);
    effects_test::SetPixel(bmp, 0, 0, c.in);
    EXPECT_TRUE(engine.Contrast(bmp, AllChannels, {c.k, c.k, c.k, c.k}));
    EXPECT_EQ(Pixel(bmp, 0, 0), c.out) << "k " << c.k;
  }
  TEffects engine;
  plat::Bitmap bmp = MakeBitmap(1, 1, 32, {{100, 100, 100, 100}});
  ASSERT_TRUE(engine.ContrastChannel(bmp, 3, 255));
  EXPECT_EQ(Pixel(bmp, 0, 0), (Bytes{100, 100, 100, 73}));
}

}  // namespace
