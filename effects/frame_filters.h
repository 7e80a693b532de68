// The screen camera's frame filters: the filter stage its frame routine runs
// on every captured picture (preview and recording), and the grey filter.
//
// Thread contract: runs on the thread that captured the frame; each call makes
// its own engine object and bitmaps and shares only the noise generator.
#pragma once

#include "effects/pixel_format.h"
#include "platform/core/bitmap.h"

namespace effects {

enum TScreenRotate { R90D, R180D, R270D, Mirror0D, Mirror180D };

// The camera's filter properties. The camera does not check the values; each
// filter takes the bits it needs (see ApplyFrameFilters).
struct TFrameFilterSettings {
  bool UseNoise = false;
  int EffectNoise = 0;  // low 8 bits
  bool UseSaturation = false;
  int EffectSaturation = 0;  // low 8 bits s; the effect gets 255 - s (0 = unchanged)
  bool UseColorAdjusting = false;
  int EffectRedValue = 0;  // low 16 bits, signed, meant for -255..255
  int EffectGreenValue = 0;
  int EffectBlueValue = 0;
  bool UseBrightness = false;
  int EffectBrightness = 0;  // low 16 bits, signed, meant for -255..255
  bool UseContrast = false;
  int EffectContrast = 0;  // low 16 bits, signed, meant for -255..255
  bool GrayScale = false;
  bool UseRotateImage = false;
  TScreenRotate EffectScreenRotate = R90D;
};

// Replaces Frame by its JPEG luminance (compressed at quality 100, decompressed
// as grey) in the depth of Colors, same size; at 32 bits the fourth bytes are
// kept. Any failure leaves Frame as it was; the result says whether it changed.
bool GrayscaleFrame(plat::Bitmap& Frame, TPixelFormat Colors);

// The filter stage: the switched-on filters, in the order noise, saturation,
// colour values, brightness, contrast, grey, turn or mirror, applied in a
// working bitmap in the depth of Colors and copied back into Picture, whose
// size and depth stay (so its colours leave reduced to the Colors depth).
// After a quarter turn of a frame that is not square, the turned picture
// fills Picture from the top-left corner and the rest is black.
void ApplyFrameFilters(plat::Bitmap& Picture, TPixelFormat Colors, const TFrameFilterSettings& Settings);

}  // namespace effects
