/*
 * Runs the switched-on filters over a captured picture. ApplyFrameFilters copies Picture into a
 * working bitmap in the depth of Colors, lets one TEffects engine change it and draws the results
 * back, so Picture keeps its size and depth. Grey goes through a JPEG encode and decode in
 * GrayscaleFrame, and turning goes through Turn, which needs a separate source bitmap.
 */
#include "effects/frame_filters.h"

#include <numbers>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "platform/jpeg/jpeg.h"

namespace effects {
namespace {

constexpr long double DegreesToRadians(long double degrees) {
  return degrees * std::numbers::pi_v<long double> / 180;
}

// R180D flips the rows and Mirror180D makes the half turn, so go by the calls here and not by the
// names.
void Turn(TEffects& engine, plat::Bitmap& source, plat::Bitmap& dest, TScreenRotate how) {
  switch (how) {
    case R90D:
      engine.Rotate(source, dest, DegreesToRadians(90));
      break;
    case R180D:
      engine.FlipVertical(source, dest);
      break;
    case R270D:
      engine.Rotate(source, dest, DegreesToRadians(270));
      break;
    case Mirror0D:
      engine.MirrorHorizontal(source, dest);
      break;
    case Mirror180D:
      engine.Rotate180(source, dest);
      break;
  }
}

}  // namespace

bool GrayscaleFrame(plat::Bitmap& Frame, TPixelFormat Colors) {
  if (Frame.Empty()) return false;
  // The encoder takes 24- and 32-bit pictures only.
  plat::Bitmap input = Frame;
  if (input.Depth() != 24 && input.Depth() != 32) SetPixelFormat(input, pf24bit);
  std::vector<uint8_t> jpeg;
  std::string error;
  if (!plat::EncodeJpeg(input, 100, jpeg, error)) return false;
  plat::Bitmap grey;
  if (!plat::DecodeJpeg(jpeg.data(), jpeg.size(), true, grey, error)) return false;
  if (grey.Width() != Frame.Width() || grey.Height() != Frame.Height()) return false;
  SetPixelFormat(grey, Colors);
  // Converting from a smaller depth up to 32 bits sets the fourth bytes to 0, so they are taken
  // over from Frame.
  if (grey.Depth() == 32 && Frame.Depth() == 32) {
    for (int y = 0; y < grey.Height(); ++y) {
      uint8_t* out = grey.ScanLine(y);
      const uint8_t* in = Frame.ScanLine(y);
      for (int x = 3; x < grey.Width() * 4; x += 4) out[x] = in[x];
    }
  }
  Frame = std::move(grey);
  return true;
}

void ApplyFrameFilters(plat::Bitmap& Picture, TPixelFormat Colors, const TFrameFilterSettings& Settings) {
  if (Picture.Empty()) return;
  const TFrameFilterSettings& s = Settings;
  const TPixelFormat colors = PixelFormatOfDepth(PixelFormatBits(Colors));
  const int w = Picture.Width();
  const int h = Picture.Height();

  TEffects engine;
  plat::Bitmap working = Picture;
  SetPixelFormat(working, colors);
  engine.SetPixelSize(colors);

  if (s.UseNoise) engine.Noise(working, AllChannels, static_cast<uint8_t>(s.EffectNoise));
  if (s.UseSaturation)
    engine.Saturation(working, AllChannels,
                      static_cast<uint8_t>(255 - static_cast<uint8_t>(s.EffectSaturation)));
  if (s.UseColorAdjusting)
    engine.AddChannels(working, AllChannels, NoChannels,
                       ChannelValues(s.EffectRedValue, s.EffectGreenValue, s.EffectBlueValue, 0));
  if (s.UseBrightness) {
    const int b = s.EffectBrightness;
    engine.AddChannels(working, AllChannels, NoChannels, ChannelValues(b, b, b, 0));
  }
  if (s.UseContrast) {
    const int k = s.EffectContrast;
    engine.Contrast(working, AllChannels, ChannelValues(k, k, k, 0));
  }
  DrawBitmap(working, Picture);

  if (s.GrayScale) {
    // If this fails, working is unchanged and the draw below repeats the same pixels.
    GrayscaleFrame(working, colors);
    DrawBitmap(working, Picture);
  }

  if (s.UseRotateImage) {
    DrawBitmap(Picture, working);
    // The effects replace their destination before reading the source, so the source has to be a
    // copy.
    plat::Bitmap copy = working;
    Turn(engine, copy, working, s.EffectScreenRotate);
    if (working.Width() != w || working.Height() != h) {
      // A 640 by 480 frame turned by a quarter is 480 by 640: its top 480 rows fill the left 480
      // columns, the lower 160 rows are cut off and the right 160 columns stay black.
      plat::Bitmap framed(w, h, Picture.Depth());  // zero-filled: black
      DrawBitmap(working, framed);
      Picture = std::move(framed);
    } else {
      DrawBitmap(working, Picture);
    }
  }
}

}  // namespace effects
