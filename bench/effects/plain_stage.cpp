/*
 * Applies the frame filters with direct loops over 32-bit pixels, as a yardstick for the engine's
 * output and speed. Noise, saturation, colour values, brightness and contrast change a working
 * copy in that order; the result goes back to the caller's bitmap, then grey and turning follow.
 * The bench compares the frames byte for byte, so step order, integer rounding and the sequence of
 * random draws are all part of the result.
 */
#include "plain_stage.h"

#include <cstring>
#include <string>
#include <vector>

#include "effects/random.h"
#include "platform/jpeg/jpeg.h"

namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Hands f a pointer to the four bytes of each pixel, row by row from the left. Noise depends on
// this order, since each pixel uses up the next random numbers.
template <typename F>
void EachPixel(plat::Bitmap& bmp, F f) {
  for (int y = 0; y < bmp.Height(); ++y) {
    uint8_t* p = bmp.ScanLine(y);
    for (int x = 0; x < bmp.Width(); ++x, p += 4) f(p);
  }
}

// Gets grey by encoding to JPEG at quality 100 and decoding again, so the rounding is the codec's.
// If either step fails, the frame stays as it was.
void Grey(plat::Bitmap& frame) {
  std::vector<uint8_t> jpeg;
  std::string error;
  plat::Bitmap grey;
  if (!plat::EncodeJpeg(frame, 100, jpeg, error)) return;
  if (!plat::DecodeJpeg(jpeg.data(), jpeg.size(), true, grey, error)) return;
  for (int y = 0; y < grey.Height(); ++y) {
    uint8_t* out = grey.ScanLine(y);
    const uint8_t* in = frame.ScanLine(y);
    // JPEG carries no fourth channel, so that byte is taken from the original pixel.
    for (int x = 3; x < grey.Width() * 4; x += 4) out[x] = in[x];
  }
  frame = std::move(grey);
}

}  // namespace

void PlainFilterStage(plat::Bitmap& picture, const effects::TFrameFilterSettings& s) {
  const int w = picture.Width(), h = picture.Height();
  plat::Bitmap working = picture;
  if (s.UseNoise) {
    const uint32_t amount = static_cast<uint8_t>(s.EffectNoise);
    EachPixel(working, [amount](uint8_t* p) {
      for (int i = 0; i < 4; ++i) {
        // Two draws per byte, the first added and the second subtracted, with clamping only after
        // both. Eight draws per pixel must stay in this order to match a run from the same seed.
        const int v = static_cast<int>(effects::Random(amount)) + p[i];
        p[i] = Clamp(v - static_cast<int>(effects::Random(amount)));
      }
    });
  }
  if (s.UseSaturation) {
    const int amount = 255 - static_cast<uint8_t>(s.EffectSaturation);
    EachPixel(working, [amount](uint8_t* p) {
      // The fourth byte counts in the average. With setting 128 the amount is 127, and bytes 200,
      // 100, 0, 0 average 75 and become 137, 87, 38, 38. The amount stays within 0 to 255, so
      // results lie between the old value and the average and need no clamp.
      const int avg = (p[0] + p[1] + p[2] + p[3]) / 4;
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((p[i] - avg) * amount / 255 + avg);
    });
  }
  if (s.UseColorAdjusting) {
    // The factors follow the bytes in memory, blue first; the 0 leaves the fourth byte unchanged.
    const int k[4] = {static_cast<int16_t>(s.EffectBlueValue), static_cast<int16_t>(s.EffectGreenValue),
                      static_cast<int16_t>(s.EffectRedValue), 0};
    EachPixel(working, [&k](uint8_t* p) {
      for (int i = 0; i < 4; ++i) p[i] = Clamp(p[i] + k[i]);
    });
  }
  if (s.UseBrightness) {
    const int k[4] = {static_cast<int16_t>(s.EffectBrightness), static_cast<int16_t>(s.EffectBrightness),
                      static_cast<int16_t>(s.EffectBrightness), 0};
    EachPixel(working, [&k](uint8_t* p) {
      for (int i = 0; i < 4; ++i) p[i] = Clamp(p[i] + k[i]);
    });
  }
  if (s.UseContrast) {
    const int k[4] = {static_cast<int16_t>(s.EffectContrast), static_cast<int16_t>(s.EffectContrast),
                      static_cast<int16_t>(s.EffectContrast), 0};
    EachPixel(working, [&k](uint8_t* p) {
      // Pushes values away from 127 for a positive setting: at 100, 200 becomes 228 and 50 becomes
      // 20.
      for (int i = 0; i < 4; ++i) p[i] = Clamp(p[i] - (127 - p[i]) * k[i] / 255);
    });
  }
  std::memcpy(picture.Data(), working.Data(), picture.Stride() * h);
  if (s.GrayScale) {
    Grey(working);
    std::memcpy(picture.Data(), working.Data(), picture.Stride() * h);
  }
  if (s.UseRotateImage) {
    std::memcpy(working.Data(), picture.Data(), picture.Stride() * h);
    const plat::Bitmap copy = working;
    const bool quarter = s.EffectScreenRotate == effects::R90D || s.EffectScreenRotate == effects::R270D;
    plat::Bitmap turned(quarter ? h : w, quarter ? w : h, 32);
    for (int y = 0; y < h; ++y) {
      const uint32_t* in = reinterpret_cast<const uint32_t*>(copy.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        // A setting without a case below keeps the pixel where it is.
        int tx = x, ty = y;
        switch (s.EffectScreenRotate) {
          case effects::R90D:
            // The top right pixel (w - 1, 0) lands at (0, 0), a quarter turn anticlockwise.
            tx = y, ty = w - 1 - x;
            break;
          case effects::R270D:
            tx = h - 1 - y, ty = x;
            break;
          case effects::R180D:
            ty = h - 1 - y;
            break;
          case effects::Mirror0D:
            tx = w - 1 - x;
            break;
          case effects::Mirror180D:
            tx = w - 1 - x, ty = h - 1 - y;
            break;
        }
        reinterpret_cast<uint32_t*>(turned.ScanLine(ty))[tx] = in[x];
      }
    }
    plat::Bitmap framed(w, h, 32);
    // The picture keeps its size, so a quarter turn is cropped from the top left: 1920 x 1080
    // turns into 1080 x 1920, of which 1080 x 1080 is copied.
    const int cw = std::min(w, turned.Width()), ch = std::min(h, turned.Height());
    for (int y = 0; y < ch; ++y) std::memcpy(framed.ScanLine(y), turned.ScanLine(y), cw * 4);
    picture = std::move(framed);
  }
}
