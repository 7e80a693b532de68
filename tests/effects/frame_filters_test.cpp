// The camera's filter stage and the grey filter, from the camera's settings.
#include "effects/frame_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/effects.h"
#include "effects/random.h"
#include "test_bitmaps.h"

namespace {

using effects::ApplyFrameFilters;
using effects::TFrameFilterSettings;
using effects_test::MakeBitmap;
using effects_test::Pixel;
using Bytes = std::vector<uint8_t>;

// Takes the four bytes in memory order: blue, green, red, then the fourth byte.
plat::Bitmap OnePixel(Bytes bytes) { return MakeBitmap(1, 1, 32, {bytes}); }

// Runs the filters in place on a fresh one-pixel picture, so cases cannot affect each other. The
// picture must stay at 32 bits even when colors asks for less: a lower depth shows only in the
// values that come back.
Bytes Filtered(Bytes in, const TFrameFilterSettings& s, effects::TPixelFormat colors = effects::pf32bit) {
  plat::Bitmap pic = OnePixel(in);
  ApplyFrameFilters(pic, colors, s);
  EXPECT_EQ(pic.Depth(), 32);
  return Pixel(pic, 0, 0);
}

TEST(FrameFilters, AllOffPassesThroughTheColoursDepth) {
  const TFrameFilterSettings off;
  const Bytes in{200, 100, 7, 9};
  EXPECT_EQ(Filtered(in, off, effects::pf32bit), in);  // byte for byte, fourth byte too
  // Passing through 24 bits has no room for the fourth byte, so it returns as 0 instead of 9.
  EXPECT_EQ(Filtered(in, off, effects::pf24bit), (Bytes{200, 100, 7, 0}));
  // Five bits keep the top of each byte and are then spread over 0 to 255 again: 200 becomes level
  // 25 of 31, which is 206, 100 becomes level 12, which is 99, and 7 drops to level 0.
  EXPECT_EQ(Filtered(in, off, effects::pf16bit), (Bytes{206, 99, 0, 0}));  // 5 bits a channel
  EXPECT_EQ(Filtered(in, off, effects::pf15bit), (Bytes{206, 99, 0, 0}));
  EXPECT_EQ(Filtered(in, off, effects::pf8bit), (Bytes{204, 102, 0, 0}));  // nearest palette colour

  plat::Bitmap pic24 = MakeBitmap(2, 1, 24, {{1, 2, 3}, {4, 5, 6}});
  ApplyFrameFilters(pic24, effects::pf24bit, off);
  EXPECT_EQ(pic24.Depth(), 24);
  EXPECT_EQ(Pixel(pic24, 1, 0), (Bytes{4, 5, 6}));
}

TEST(FrameFilters, SaturationTakesTheLowByteAndInvertsIt) {
  TFrameFilterSettings s;
  s.UseSaturation = true;
  const Bytes in{10, 100, 200, 50};
  // Inverting makes 0 the harmless setting: the engine gets amount 255, which keeps colours as
  // they are. 256 has low byte 0 and so acts the same.
  for (int value : {0, 256}) {
    s.EffectSaturation = value;
    EXPECT_EQ(Filtered(in, s), in) << value;
  }
  // Inverted, 255 becomes amount 0, the full pull to the average (10 + 100 + 200 + 50) / 4 = 90.
  // 511 below has the same low byte.
  s.EffectSaturation = 255;
  EXPECT_EQ(Filtered(in, s), (Bytes{90, 90, 90, 90}));  // all four bytes take the average
  s.EffectSaturation = 255 + 256;
  EXPECT_EQ(Filtered(in, s), (Bytes{90, 90, 90, 90}));
}

TEST(FrameFilters, NoiseTakesTheLowByte) {
  TFrameFilterSettings s;
  s.UseNoise = true;
  plat::Bitmap expected = MakeBitmap(3, 1, 32, {{10, 128, 250, 77}, {0, 255, 3, 200}, {50, 50, 50, 50}});
  plat::Bitmap pic = expected;
  // Noise draws from shared generator state, so the same seed is set before both runs. Without
  // that the direct engine call and the filter stage would draw different numbers and could not be
  // compared.
  effects::SetRandSeed(777);
  effects::TEffects engine;
  ASSERT_TRUE(engine.Noise(expected, effects::AllChannels, 44));
  effects::SetRandSeed(777);
  // 300 - 256 = 44, the amount given to the engine directly above.
  s.EffectNoise = 300;
  ApplyFrameFilters(pic, effects::pf32bit, s);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(pic, x, 0), Pixel(expected, x, 0));
  // Makes sure noise was really added; two untouched pictures would also have matched in the loop
  // above.
  EXPECT_NE(Pixel(pic, 2, 0), (Bytes{50, 50, 50, 50}));

  for (int value : {0, 1, 256}) {
    s.EffectNoise = value;
    EXPECT_EQ(Filtered({10, 128, 250, 77}, s), (Bytes{10, 128, 250, 77})) << value;
  }
}

TEST(FrameFilters, ColourValuesBrightnessAndContrastLeaveTheFourthByte) {
  TFrameFilterSettings s;
  s.UseColorAdjusting = true;
  s.EffectRedValue = 5;
  s.EffectGreenValue = -5;
  s.EffectBlueValue = 100;
  // The bytes are in blue, green, red order while the settings are named by colour: 10 + 100, 20 -
  // 5, 30 + 5.
  EXPECT_EQ(Filtered({10, 20, 30, 40}, s), (Bytes{110, 15, 35, 40}));

  TFrameFilterSettings b;
  b.UseBrightness = true;
  const struct {
    int value;
    Bytes out;
  } brightness[] = {{255, {255, 255, 255, 40}}, {-255, {0, 0, 0, 40}}, {65536 + 10, {20, 30, 40, 40}}};
  // In the last case only the low 16 bits count, so 10 is added. Taken whole, 65546 would drive
  // all three colours to 255.
  for (const auto& c : brightness) {
    b.EffectBrightness = c.value;
    EXPECT_EQ(Filtered({10, 20, 30, 40}, b), c.out) << c.value;
  }

  TFrameFilterSettings k;
  k.UseContrast = true;
  const struct {
    int value;
    Bytes in, out;
  } contrast[] = {{0, {100, 200, 3, 40}, {100, 200, 3, 40}},
                  {255, {100, 200, 127, 40}, {73, 255, 127, 40}},
                  {-255, {0, 100, 255, 40}, {127, 127, 127, 40}}};
  // At 255 the distance from 127 doubles: 100 goes to 73, 200 would reach 273 and is held at 255,
  // and 127 stays. At -255 the distance shrinks to nothing.
  for (const auto& c : contrast) {
    k.EffectContrast = c.value;
    EXPECT_EQ(Filtered(c.in, k), c.out) << c.value;
  }
}

TEST(FrameFilters, FiltersRunInTheirOrder) {
  // Brightness before contrast: 100 + 27 = 127, which contrast keeps. The
  // other order would give 73 + 27 = 100.
  TFrameFilterSettings s;
  s.UseBrightness = true;
  s.EffectBrightness = 27;
  s.UseContrast = true;
  s.EffectContrast = 255;
  EXPECT_EQ(Filtered({100, 100, 100, 0}, s), (Bytes{127, 127, 127, 0}));

  // Grey after the colour values: pure red shifted to white comes out white.
  TFrameFilterSettings g;
  g.UseColorAdjusting = true;
  g.EffectBlueValue = 255;
  g.EffectGreenValue = 255;
  g.GrayScale = true;
  plat::Bitmap pic(8, 8, 32);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) effects_test::SetPixel(pic, x, y, {0, 0, 255, 0});
  ApplyFrameFilters(pic, effects::pf32bit, g);
  // The shifted pixel is 255 in all three colours, so its luminance is 255. The margin of 1 allows
  // for rounding in the JPEG step.
  EXPECT_NEAR(Pixel(pic, 4, 4)[0], 255, 1);
}

TEST(FrameFilters, TurnsAndMirrorsKeepTheFrameSize) {
  // 4 x 2 frame, pixels a..h row by row (every byte = the letter).
  plat::Bitmap src(4, 2, 32);
  // The letters are all nonzero, so a 0 byte can only be the black fill, which names prints as a
  // dot.
  for (int i = 0; i < 8; ++i)
    effects_test::SetPixel(src, i % 4, i / 4, Bytes(4, static_cast<uint8_t>('a' + i)));
  auto names = [](const plat::Bitmap& bmp) {
    std::string out;
    for (int y = 0; y < bmp.Height(); ++y) {
      if (y) out += '/';
      for (int x = 0; x < bmp.Width(); ++x)
        out += Pixel(bmp, x, y)[0] ? static_cast<char>(Pixel(bmp, x, y)[0]) : '.';
    }
    return out;
  };
  const struct {
    effects::TScreenRotate how;
    const char* out;
  } cases[] = {
      // The quarter turns give a 2 x 4 picture, copied back from the top-left
      // corner at 4 x 2; the rest of the frame is black.
      {effects::R90D, "dh../cg.."},     {effects::R270D, "ea../fb.."},
      {effects::R180D, "efgh/abcd"},                                         // upside down, not mirrored
      {effects::Mirror0D, "dcba/hgfe"}, {effects::Mirror180D, "hgfe/dcba"},  // a half turn
  };
  // R90D turns counterclockwise: its full picture is dh/cg/bf/ae, of which the first two rows fit
  // the frame. R270D turns clockwise, giving ea/fb/gc/hd, cut the same way.
  for (const auto& c : cases) {
    TFrameFilterSettings s;
    s.UseRotateImage = true;
    s.EffectScreenRotate = c.how;
    // The filters change the picture in place, so each case starts again from src.
    plat::Bitmap pic = src;
    ApplyFrameFilters(pic, effects::pf32bit, s);
    EXPECT_EQ(pic.Width(), 4);
    EXPECT_EQ(pic.Height(), 2);
    EXPECT_EQ(names(pic), c.out) << c.how;
  }
  // The same at 24 bits in a 32-bit picture.
  TFrameFilterSettings s;
  s.UseRotateImage = true;
  s.EffectScreenRotate = effects::R90D;
  plat::Bitmap pic = src;
  ApplyFrameFilters(pic, effects::pf24bit, s);
  EXPECT_EQ(names(pic), "dh../cg..");
}

// Y = 0.299 R + 0.587 G + 0.114 B.
int Luminance(int b, int g, int r) {
  return static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
}

TEST(GrayscaleFrame, GivesTheJpegLuminanceOfEachColour) {
  const Bytes colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {50, 100, 200}, {255, 255, 255}, {0, 0, 0}};
  // One 8 x 8 block of each colour side by side, fourth bytes all different.
  plat::Bitmap frame(8 * 6, 8, 32);
  // JPEG codes brightness in 8 x 8 blocks, so a flat colour in each block keeps its neighbours
  // from bleeding into it.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 48; ++x) {
      Bytes px = colours[x / 8];
      // At most 47 + 7 = 54, so it fits a byte, and its variation would expose a fourth byte that
      // was moved or overwritten.
      px.push_back(static_cast<uint8_t>(x + y));
      effects_test::SetPixel(frame, x, y, px);
    }
  ASSERT_TRUE(effects::GrayscaleFrame(frame, effects::pf32bit));
  ASSERT_EQ(frame.Width(), 48);
  ASSERT_EQ(frame.Depth(), 32);
  for (int i = 0; i < 6; ++i) {
    // Two opposite corners and one inner pixel of each block.
    for (auto [x, y] : {std::pair{8 * i, 0}, std::pair{8 * i + 7, 7}, std::pair{8 * i + 3, 4}}) {
      const Bytes px = Pixel(frame, x, y);
      const int want = Luminance(colours[i][0], colours[i][1], colours[i][2]);
      EXPECT_NEAR(px[0], want, 1) << "colour " << i;
      EXPECT_EQ(px[1], px[0]);
      EXPECT_EQ(px[2], px[0]);
      EXPECT_EQ(px[3], x + y);  // the fourth byte is kept
    }
  }

  // The grey frame comes back in the Colors depth, from any depth.
  plat::Bitmap small = MakeBitmap(2, 1, 16, {{0x00, 0x7C}, {0xFF, 0x7F}});  // red, white
  // The low byte comes first, so red is 0x7C00, with only the top five-bit channel set. Its
  // luminance is 0.299 * 255, about 76; the wider margin here leaves room for the depth change.
  ASSERT_TRUE(effects::GrayscaleFrame(small, effects::pf24bit));
  EXPECT_EQ(small.Depth(), 24);
  EXPECT_NEAR(Pixel(small, 0, 0)[0], 76, 2);
  EXPECT_NEAR(Pixel(small, 1, 0)[2], 255, 1);
}

TEST(GrayscaleFrame, AFailingStepLeavesTheFrameAsItWas) {
  // Wider than JPEG allows (65500): compression fails.
  plat::Bitmap frame(65501, 1, 32);
  for (int x = 0; x < frame.Width(); ++x) effects_test::SetPixel(frame, x, 0, {0, 0, 255, 1});
  const plat::Bitmap before = frame;
  EXPECT_FALSE(effects::GrayscaleFrame(frame, effects::pf32bit));
  EXPECT_EQ(frame.Depth(), 32);
  // The frame is one row high, so one stride covers all its bytes.
  EXPECT_TRUE(std::equal(frame.Data(), frame.Data() + frame.Stride(), before.Data()));

  TFrameFilterSettings s;
  s.GrayScale = true;
  // Through the filter stage the same failure must neither throw nor damage the frame; the picture
  // simply stays in colour.
  ApplyFrameFilters(frame, effects::pf32bit, s);
  EXPECT_TRUE(std::equal(frame.Data(), frame.Data() + frame.Stride(), before.Data()));

  // A bitmap without pixels is refused with false, like a failed compression.
  plat::Bitmap empty;
  EXPECT_FALSE(effects::GrayscaleFrame(empty, effects::pf32bit));
}

}  // namespace
