// Sizing and copying of bitmaps and of the engine's mask.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "effects/custom_effects.h"

namespace effects {
namespace {

// a * b / c rounded half up, for positive values.
int64_t ScaleRounded(int64_t a, int64_t b, int64_t c) { return (2 * a * b + c) / (2 * c); }

// A bitmap of the given size and depth with every pixel `colour`
// (0xAABBGGRR), converted as a picture's colours are: a palette index at 8
// bits, 5-5-5 at 16. Nothing when it cannot be allocated.
std::optional<plat::Bitmap> Filled(int width, int height, int depth, TColor colour) {
  // The colour is written as one 32-bit pixel in memory order blue, green, red, fourth byte, so
  // 0x000000FF (red) becomes 00 00 FF 00. Converting this single pixel gives the byte pattern that
  // is then repeated over the whole result.
  plat::Bitmap one(1, 1, 32);
  uint8_t* p = one.ScanLine(0);
  p[0] = static_cast<uint8_t>(colour >> 16), p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour), p[3] = static_cast<uint8_t>(colour >> 24);
  SetPixelFormat(one, PixelFormatOfDepth(depth));
  std::optional<plat::Bitmap> out = TryBitmap(width, height, depth);
  if (!out) return out;
  const int bpp = out->BytesPerPixel();
  for (int y = 0; y < out->Height(); ++y) {
    uint8_t* row = out->ScanLine(y);
    for (int x = 0; x < out->Width(); ++x)
      std::memcpy(row + static_cast<size_t>(x) * bpp, one.ScanLine(0), bpp);
  }
  return out;
}

}  // namespace

bool TCustomEffects::FitSize(int Width, int Height, int MaxWidth, int MaxHeight, int& FitWidth,
                             int& FitHeight) const {
  if (Width < 1 || Height < 1 || MaxWidth < 1 || MaxHeight < 1) return false;
  // Compares the two shapes by cross-multiplying, in 64 bits so that the products cannot overflow.
  // For 200 x 100 into 50 x 50, 10000 <= 5000 fails, so the widths meet and the height becomes (2
  // * 100 * 50 + 200) / 400 = 25.
  if (int64_t{Width} * MaxHeight <= int64_t{Height} * MaxWidth) {
    // Relatively taller (or the same shape): the heights meet.
    FitHeight = MaxHeight;
    FitWidth = static_cast<int>(std::clamp<int64_t>(ScaleRounded(Width, MaxHeight, Height), 1, MaxWidth));
  } else {
    FitWidth = MaxWidth;
    // The lower bound matters for very flat shapes: 1000 x 1 into 50 x 50 rounds to height 0 and
    // is raised to 1.
    FitHeight = static_cast<int>(std::clamp<int64_t>(ScaleRounded(Height, MaxWidth, Width), 1, MaxHeight));
  }
  return true;
}

bool TCustomEffects::ClipRect(const plat::Bitmap& Bitmap, int& X, int& Y, int& Width, int& Height) const {
  if (Bitmap.Empty() || Width < 1 || Height < 1) return false;
  const int64_t x0 = std::max<int64_t>(X, 0), y0 = std::max<int64_t>(Y, 0);
  // The right and bottom edges are summed in 64 bits, as X + Width may exceed an int.
  const int64_t x1 = std::min<int64_t>(int64_t{X} + Width, Bitmap.Width());
  const int64_t y1 = std::min<int64_t>(int64_t{Y} + Height, Bitmap.Height());
  if (x1 <= x0 || y1 <= y0) return false;
  // The arguments change only once a pixel is known to be inside. X = -3 with Width = 10 on a
  // bitmap 20 wide becomes X = 0, Width = 7.
  X = static_cast<int>(x0), Y = static_cast<int>(y0);
  Width = static_cast<int>(x1 - x0), Height = static_cast<int>(y1 - y0);
  return true;
}

bool TCustomEffects::CopyRect(const plat::Bitmap& Source, int X, int Y, int Width, int Height,
                              plat::Bitmap& Dest) {
  if (!KnownDepth(Source.Depth()) || !ClipRect(Source, X, Y, Width, Height)) return false;
  // The part is built in a bitmap of its own and moved into Dest last, so a failed allocation
  // leaves Dest as it was and Source may be the same object as Dest.
  std::optional<plat::Bitmap> part = TryBitmap(Width, Height, PixelFormatBits(PixelSize()));
  if (!part) return false;
  CopyPixels(Source, X, Y, *part, 0, 0, Width, Height);
  Dest = std::move(*part);
  return true;
}

bool TCustomEffects::StretchBitmap(const plat::Bitmap& Source, plat::Bitmap& Dest, int Width, int Height) {
  if (Source.Empty() || Width < 1 || Height < 1) return false;
  // Both the stretched copy and its conversion must fit before Dest changes.
  if (!BitmapFits(Width, Height, PixelFormatBits(PixelSize()))) return false;
  // Dest is replaced only after both steps succeed; ResizeBitmap relies on this when it passes one
  // bitmap as source and destination.
  plat::Bitmap out;
  if (!TryStretched(Source, Width, Height, out) || !TrySetPixelFormat(out, PixelSize())) return false;
  Dest = std::move(out);
  return true;
}

bool TCustomEffects::ResizeBitmap(plat::Bitmap& Bitmap, int Width, int Height) {
  return StretchBitmap(Bitmap, Bitmap, Width, Height);
}

bool TCustomEffects::CopyMaskRect(int X, int Y, int Width, int Height, plat::Bitmap& Dest) {
  return CopyRect(MaskBitmap, X, Y, Width, Height, Dest);
}

bool TCustomEffects::FitMask(int Width, int Height, bool Stretch, plat::Bitmap& Dest) {
  if (MaskBitmap.Empty() || Width < 1 || Height < 1 || !KnownDepth(MaskBitmap.Depth())) return false;
  if (Stretch) return StretchBitmap(MaskBitmap, Dest, Width, Height);
  int w = 0, h = 0;
  // The result needs no check, because the test at the top has already ruled out every size that
  // FitSize refuses.
  FitSize(MaskBitmap.Width(), MaskBitmap.Height(), Width, Height, w, h);
  std::optional<plat::Bitmap> out = Filled(Width, Height, PixelFormatBits(PixelSize()), MaskBackground);
  plat::Bitmap scaled;
  if (!out || !TryStretched(MaskBitmap, w, h, scaled)) return false;
  // Halves are truncated, so an odd leftover row or column ends up at the bottom or right: a
  // height of 25 in 50 starts at row 12, with 12 rows of background above and 13 below.
  CopyPixels(scaled, 0, 0, *out, (Width - w) / 2, (Height - h) / 2, w, h);
  Dest = std::move(*out);
  return true;
}

bool TCustomEffects::FitMaskBitmap(int Width, int Height, bool Stretch) {
  // MaskBitmap is both source and destination here, which works because FitMask assigns Dest as
  // its last step.
  return FitMask(Width, Height, Stretch, MaskBitmap);
}

}  // namespace effects
