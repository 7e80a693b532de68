#include "effects/effects.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/random.h"

namespace effects {
namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

TChannelFlags OneChannel(int channel) {
  TChannelFlags flags = NoChannels;
  if (channel >= 0 && channel < 4) flags[channel] = 1;
  return flags;
}

// |a - b| within max(1e-16, min(|a|, |b|) * 1e-16).
bool SameAngle(long double a, long double b) {
  const long double tolerance = std::max(1e-16L, std::min(std::fabs(a), std::fabs(b)) * 1e-16L);
  return std::fabs(a - b) <= tolerance;
}

}  // namespace

bool TEffects::HasChannels(const TChannelFlags& Flags, unsigned Excluded) const {
  for (int i = 0; i < 4; ++i)
    if (Flags[i] != 0 && (Excluded & (1u << i)) == 0) return true;
  return false;
}

bool TEffects::RunStep(plat::Bitmap& Bitmap, void* Data, TScanEvent Step) {
  HandlerSwap<TScanEvent> swap(OnScan, std::move(Step));
  return Scan(Bitmap, Data, nullptr);
}

bool TEffects::FillChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Value) {
  const TChannelFlags flags = OneChannel(Channel);
  if (!HasChannels(flags)) return false;
  TColor colour = 0;
  const int shift[4] = {16, 8, 0, 24};  // where blue, green, red, alpha sit in a TColor
  colour = static_cast<TColor>(Value) << shift[Channel];
  return FillChannels(Bitmap, flags, colour);
}

bool TEffects::FillChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, TColor Color) {
  if (!HasChannels(Flags)) return false;
  struct FillData {
    TChannelFlags Flags;
    uint8_t Bytes[4];
  } data{Flags,
         {static_cast<uint8_t>(Color >> 16), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color),
          static_cast<uint8_t>(Color >> 24)}};
  const int bpp = BytesPerPixel;
  return RunStep(Bitmap, &data, [bpp](const TPixelRef& p, int&, int&, void* d, bool&) {
    const auto& r = *static_cast<const FillData*>(d);
    for (int i = 0; i < bpp; ++i)
      if (r.Flags[i]) *p[i] = r.Bytes[i];
  });
}

bool TEffects::Noise(plat::Bitmap& Bitmap, const TChannelFlags& Flags, uint8_t Amount) {
  if (!HasChannels(Flags)) return false;
  TNoiseData data{Flags, Amount};
  const int bpp = BytesPerPixel;
  return RunStep(Bitmap, &data, [bpp](const TPixelRef& p, int&, int&, void* d, bool&) {
    const auto& r = *static_cast<const TNoiseData*>(d);
    for (int i = 0; i < bpp; ++i) {
      if (!r.Flags[i]) continue;
      const int v = static_cast<int>(Random(r.Amount)) + *p[i];
      *p[i] = Clamp(v - static_cast<int>(Random(r.Amount)));
    }
  });
}

bool TEffects::Saturation(plat::Bitmap& Bitmap, const TChannelFlags& Flags, uint8_t Amount) {
  if (!HasChannels(Flags)) return false;
  TSaturationData data{Flags, Amount};
  const int bpp = BytesPerPixel;
  return RunStep(Bitmap, &data, [bpp](const TPixelRef& p, int&, int&, void* d, bool&) {
    const auto& r = *static_cast<const TSaturationData*>(d);
    int sum = 0;
    int count = 0;
    for (int i = 0; i < bpp; ++i)
      if (r.Flags[i]) sum += *p[i], ++count;
    // Only channels inside the pixel count: flags that select none of them
    // (alpha alone on a 3-byte pixel) leave the pixel as it is.
    if (count == 0) return;
    const int avg = sum / count;
    for (int i = 0; i < bpp; ++i)
      if (r.Flags[i]) *p[i] = static_cast<uint8_t>((*p[i] - avg) * r.Amount / 255 + avg);
  });
}

bool TEffects::AddChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, const TChannelFlags& Wrap,
                           const TChannelValues& Values) {
  if (!HasChannels(Flags)) return false;
  TAddChannelsData data{Flags, Wrap, Values};
  const int bpp = BytesPerPixel;
  return RunStep(Bitmap, &data, [bpp](const TPixelRef& p, int&, int&, void* d, bool&) {
    const auto& r = *static_cast<const TAddChannelsData*>(d);
    for (int i = 0; i < bpp; ++i) {
      if (!r.Flags[i]) continue;
      if (r.Wrap[i])
        *p[i] = static_cast<uint8_t>(*p[i] + (r.Values[i] & 0xFF));
      else
        *p[i] = Clamp(*p[i] + r.Values[i]);
    }
  });
}

bool TEffects::Contrast(plat::Bitmap& Bitmap, const TChannelFlags& Flags, const TChannelValues& Values) {
  if (!HasChannels(Flags)) return false;
  TContrastData data{Flags, Values};
  const int bpp = BytesPerPixel;
  return RunStep(Bitmap, &data, [bpp](const TPixelRef& p, int&, int&, void* d, bool&) {
    const auto& r = *static_cast<const TContrastData*>(d);
    for (int i = 0; i < bpp; ++i) {
      if (!r.Flags[i]) continue;
      const int q = (127 - *p[i]) * r.Values[i] / 255;
      *p[i] = Clamp(*p[i] - q);
    }
  });
}

bool TEffects::NoiseChannel(plat::Bitmap& Bitmap, uint8_t Amount, int Channel) {
  return Noise(Bitmap, OneChannel(Channel), Amount);
}

bool TEffects::SaturationChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Amount) {
  return Saturation(Bitmap, OneChannel(Channel), Amount);
}

bool TEffects::AddChannel(plat::Bitmap& Bitmap, int Channel, int16_t Value, bool Wrap) {
  TChannelFlags wrap = NoChannels;
  TChannelValues values{0, 0, 0, 0};
  if (Channel >= 0 && Channel < 4) wrap[Channel] = Wrap ? 1 : 0, values[Channel] = Value;
  return AddChannels(Bitmap, OneChannel(Channel), wrap, values);
}

bool TEffects::ContrastChannel(plat::Bitmap& Bitmap, int Channel, int16_t Value) {
  TChannelValues values{0, 0, 0, 0};
  if (Channel >= 0 && Channel < 4) values[Channel] = Value;
  return Contrast(Bitmap, OneChannel(Channel), values);
}

bool TEffects::RunPairStep(plat::Bitmap& Source, plat::Bitmap& Dest, int DestWidth, int DestHeight,
                           std::optional<TColor> BackColor, TGeometryData Data, TScanPairEvent Step) {
  if (Source.Empty()) return false;
  Dest.Resize(DestWidth, DestHeight, PixelFormatBits(PixelSize()));
  if (BackColor && Masked) {
    // The background covers the whole destination: the fill itself is not masked.
    struct Unmask {
      bool& masked;
      ~Unmask() { masked = true; }
    } unmask{Masked};
    Masked = false;
    FillChannels(Dest, AllChannels, *BackColor);
  }
  HandlerSwap<TScanPairEvent> swap(OnScanPair, std::move(Step));
  return ScanPair(Source, Dest, &Data, nullptr);
}

bool TEffects::Rotate90(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  const int bpp = BytesPerPixel;
  return RunPairStep(Source, Dest, Source.Height(), Source.Width(), BackColor, {0, Source.Width() - 1},
                     [bpp](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&) {
                       const auto& r = *static_cast<const TGeometryData*>(d);
                       std::memcpy(lines[r.Second - x / bpp] + y * bpp, p[0], bpp);
                     });
}

bool TEffects::Rotate270(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  const int bpp = BytesPerPixel;
  return RunPairStep(Source, Dest, Source.Height(), Source.Width(), BackColor,
                     {(Source.Height() - 1) * bpp, 0},
                     [bpp](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&) {
                       const auto& r = *static_cast<const TGeometryData*>(d);
                       std::memcpy(lines[x / bpp] + (r.First - y * bpp), p[0], bpp);
                     });
}

bool TEffects::FlipVertical(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  const int bpp = BytesPerPixel;
  return RunPairStep(Source, Dest, Source.Width(), Source.Height(), BackColor, {0, Source.Height() - 1},
                     [bpp](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&) {
                       const auto& r = *static_cast<const TGeometryData*>(d);
                       std::memcpy(lines[r.Second - y] + x, p[0], bpp);
                     });
}

bool TEffects::MirrorHorizontal(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  const int bpp = BytesPerPixel;
  return RunPairStep(Source, Dest, Source.Width(), Source.Height(), BackColor,
                     {(Source.Width() - 1) * bpp, 0},
                     [bpp](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&) {
                       const auto& r = *static_cast<const TGeometryData*>(d);
                       std::memcpy(lines[y] + (r.First - x), p[0], bpp);
                     });
}

bool TEffects::Rotate180(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  const int bpp = BytesPerPixel;
  return RunPairStep(Source, Dest, Source.Width(), Source.Height(), BackColor,
                     {Source.Width() - 1, Source.Height() - 1},
                     [bpp](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&) {
                       const auto& r = *static_cast<const TGeometryData*>(d);
                       std::memcpy(lines[r.Second - y] + (r.First - x / bpp) * bpp, p[0], bpp);
                     });
}

bool TEffects::Rotate(plat::Bitmap& Source, plat::Bitmap& Dest, long double Angle,
                      std::optional<TColor> BackColor) {
  constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;
  constexpr long double kPi = std::numbers::pi_v<long double>;
  // One remainder step instead of adding or subtracting 2 pi in a loop: the
  // same result, and a huge angle can't keep the loop running.
  Angle = std::fmod(Angle, kTwoPi);
  if (Angle < 0) Angle += kTwoPi;
  if (Angle >= kTwoPi) Angle -= kTwoPi;
  if (std::fabs(Angle) <= 1e-16L) {
    if (Source.Empty()) return false;
    Dest.Resize(Source.Width(), Source.Height(), PixelFormatBits(PixelSize()));
    if (BackColor) FillChannels(Dest, AllChannels, *BackColor);
    SetPixelFormat(Source, PixelSize());
    DrawBitmap(Source, Dest);
    return true;
  }
  if (SameAngle(Angle, kPi / 2)) return Rotate90(Source, Dest, BackColor);
  if (SameAngle(Angle, kPi)) return Rotate180(Source, Dest, BackColor);
  if (SameAngle(Angle, 3 * kPi / 2)) return Rotate270(Source, Dest, BackColor);
  return false;
}

}  // namespace effects
