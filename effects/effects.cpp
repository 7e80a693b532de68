/*
 * Colour effects rewrite channel bytes in place, while geometric effects copy whole pixels to
 * computed places in a fresh destination. A public call turns the engine's BytesPerPixel into a
 * compile-time N through WithPixelBytes, packs its parameters into a record and passes a small
 * step to RunStep or RunPairStep. Those install the step as the scan handler, then walk the pixels
 * directly or go through the overridable scan methods. The handler slots, Masked and the pixel
 * size belong to the engine object, so it can run one effect at a time.
 */
#include "effects/effects.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "effects/random.h"

namespace effects {
namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

TChannelFlags OneChannel(int channel) {
  TChannelFlags flags = NoChannels;
  if (channel >= 0 && channel < 4) flags[channel] = 1;
  return flags;
}

// The per-pixel steps below are lambdas marked always_inline: on the direct
// path of RunStep they are visited once a pixel inside the walk's loop, and a
// call there would cost as much as the step's own arithmetic.
//
// Calls f with std::integral_constant<int, bytes> for 1..4 bytes a pixel.
template <typename F>
bool WithPixelBytes(int bytes, F&& f) {
  // Each case builds its own copy of the step with N known to the compiler, so the channel loops
  // have a fixed length. A count other than 1, 2 or 3 runs the 4-byte version.
  switch (bytes) {
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 2:
      return f(std::integral_constant<int, 2>{});
    case 3:
      return f(std::integral_constant<int, 3>{});
    default:
      return f(std::integral_constant<int, 4>{});
  }
}

// |a - b| within max(1e-16, min(|a|, |b|) * 1e-16).
bool SameAngle(long double a, long double b) {
  // Wide enough for an angle computed in double: pi as a double is about 1.22e-16 away from the
  // long double value, and the limit near pi is about 3.14e-16. The floor of 1e-16 applies when
  // either angle is below 1.
  const long double tolerance = std::max(1e-16L, std::min(std::fabs(a), std::fabs(b)) * 1e-16L);
  return std::fabs(a - b) <= tolerance;
}

}  // namespace

bool TEffects::HasChannels(const TChannelFlags& Flags, unsigned Excluded) const {
  for (int i = 0; i < 4; ++i)
    if (Flags[i] != 0 && (Excluded & (1u << i)) == 0) return true;
  return false;
}

// Compares the dynamic type, so a derived class takes the slower path even if it overrides
// nothing.
bool TEffects::Exact() const { return typeid(*this) == typeid(TEffects); }

template <int N, typename Record, typename Step>
bool TEffects::RunStep(plat::Bitmap& Bitmap, Record& Data, Step step) {
  HandlerSwap<TScanEvent> swap(OnScan, TScanEvent(step));
  if (!Exact()) return Scan(Bitmap, &Data, nullptr);
  // A copy that nothing outside this scan can reach, so the compiler may keep
  // the parameters in registers while the step writes pixel bytes.
  Record local = Data;
  return Walk<N>(Bitmap, nullptr,
                 [&step, &local](const TPixelRef& ref, int& x, int& y, bool& cont, bool& moved) {
                   // The step gets x and y by reference and may change them, so the old values are
                   // compared afterwards to tell the walk whether the position was moved.
                   const int old_x = x, old_y = y;
                   step(ref, x, y, &local, cont);
                   moved = old_x != x || old_y != y;
                 });
}

template <int N, typename Step>
bool TEffects::RunPairStep(plat::Bitmap& Source, plat::Bitmap& Dest, int DestWidth, int DestHeight,
                           std::optional<TColor> BackColor, TGeometryData Data, Step step) {
  // Source is tested and the new bitmap allocated before Dest is touched, so a refusal here leaves
  // Dest as it was; a later failure leaves it already replaced. Source and Dest must be different
  // objects, because Dest is overwritten before the first source pixel is read.
  if (Source.Empty() || !KnownDepth(Source.Depth())) return false;
  std::optional<plat::Bitmap> made = TryBitmap(DestWidth, DestHeight, PixelFormatBits(PixelSize()));
  if (!made) return false;
  Dest = std::move(*made);
  if (BackColor && Masked) {
    // The background covers the whole destination: the fill itself is not masked.
    struct Unmask {
      // Done in a destructor so that the mask also comes back when FillChannels throws. Setting it
      // to true restores the old state, because this block is entered only while Masked is true.
      bool& masked;
      ~Unmask() { masked = true; }
    } unmask{Masked};
    Masked = false;
    FillChannels(Dest, AllChannels, *BackColor);
  }
  HandlerSwap<TScanPairEvent> swap(OnScanPair, TScanPairEvent(step));
  if (!Exact()) return ScanPair(Source, Dest, &Data, nullptr);
  // ScanPair's own steps, with the pair step visited directly.
  TPairData pair;
  if (!PreparePair(Source, Dest, &Data, pair)) return false;
  HandlerSwap<TScanEvent> pair_swap(OnScan, [this](const TPixelRef& ref, int& x, int& y, void* data,
                                                   bool& cont) { DoScanPair(ref, x, y, data, cont); });
  return Walk<N>(Source, nullptr,
                 [&step, &pair](const TPixelRef& ref, int& x, int& y, bool& cont, bool& moved) {
                   const int old_x = x, old_y = y;
                   step(ref, x, y, pair.Lines, pair.Data, cont);
                   moved = old_x != x || old_y != y;
                 });
}

bool TEffects::FillChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Value) {
  const TChannelFlags flags = OneChannel(Channel);
  // This test has to come before shift[Channel] is read: it turns away channel numbers outside
  // 0..3, which would index past the table.
  if (!HasChannels(flags)) return false;
  TColor colour = 0;
  const int shift[4] = {16, 8, 0, 24};  // where blue, green, red, alpha sit in a TColor
  colour = static_cast<TColor>(Value) << shift[Channel];
  return FillChannels(Bitmap, flags, colour);
}

// Steps are written for pixels of N bytes: each loads the pixel's bytes and
// the record first, so the compiler keeps them in registers.
bool TEffects::FillChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, TColor Color) {
  if (!HasChannels(Flags)) return false;
  struct FillData {
    TChannelFlags Flags;
    uint8_t Bytes[4];
  } data{Flags,
         {static_cast<uint8_t>(Color >> 16), static_cast<uint8_t>(Color >> 8), static_cast<uint8_t>(Color),
          static_cast<uint8_t>(Color >> 24)}};
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunStep<N>(
        Bitmap, data, [](const TPixelRef& p, int&, int&, void* d, bool&) __attribute__((always_inline)) {
          const FillData r = *static_cast<const FillData*>(d);
          ForEachChannel<N>([&](auto i) {
            if (r.Flags[i]) *p[i] = r.Bytes[i];
          });
        });
  });
}

bool TEffects::Noise(plat::Bitmap& Bitmap, const TChannelFlags& Flags, uint8_t Amount) {
  if (!HasChannels(Flags)) return false;
  TNoiseData data{Flags, Amount};
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunStep<N>(
        Bitmap, data, [](const TPixelRef& p, int&, int&, void* d, bool&) __attribute__((always_inline)) {
          const TNoiseData r = *static_cast<const TNoiseData*>(d);
          ForEachChannel<N>([&](auto i) {
            if (!r.Flags[i]) return;
            // The two draws stand in separate statements because C++ doesn't fix the order of
            // operands within one expression. Clamping waits for both: 250 with draws 20 and 15
            // goes to 270 and then 255, where an early clamp would give 240.
            const int v = static_cast<int>(Random(r.Amount)) + *p[i];
            *p[i] = Clamp(v - static_cast<int>(Random(r.Amount)));
          });
        });
  });
}

bool TEffects::Saturation(plat::Bitmap& Bitmap, const TChannelFlags& Flags, uint8_t Amount) {
  if (!HasChannels(Flags)) return false;
  TSaturationData data{Flags, Amount};
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunStep<N>(
        Bitmap, data, [](const TPixelRef& p, int&, int&, void* d, bool&) __attribute__((always_inline)) {
          const TSaturationData r = *static_cast<const TSaturationData*>(d);
          int c[N];
          int sum = 0;
          int count = 0;
          ForEachChannel<N>([&](auto i) {
            c[i] = *p[i];
            if (r.Flags[i]) sum += c[i], ++count;
          });
          // Only channels inside the pixel count: flags that select none of them
          // (alpha alone on a 3-byte pixel) leave the pixel as it is.
          if (count == 0) return;
          const int avg = sum / count;
          ForEachChannel<N>([&](auto i) {
            // With bytes 200, 100 and 30 and Amount 128 the average is 110, and the offsets 90,
            // -10 and -80 shrink to 45, -5 and -40, giving 155, 105 and 70. No clamp is needed,
            // since the result lies between the average and the old byte.
            if (r.Flags[i]) *p[i] = static_cast<uint8_t>((c[i] - avg) * r.Amount / 255 + avg);
          });
        });
  });
}

bool TEffects::AddChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, const TChannelFlags& Wrap,
                           const TChannelValues& Values) {
  if (!HasChannels(Flags)) return false;
  TAddChannelsData data{Flags, Wrap, Values};
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunStep<N>(
        Bitmap, data, [](const TPixelRef& p, int&, int&, void* d, bool&) __attribute__((always_inline)) {
          const TAddChannelsData r = *static_cast<const TAddChannelsData*>(d);
          uint8_t c[N];
          ForEachChannel<N>([&](auto i) { c[i] = *p[i]; });
          ForEachChannel<N>([&](auto i) {
            if (!r.Flags[i]) return;
            // When wrapping, 250 plus 10 gives 4; when clamping it gives 255. The 0xFF mask serves
            // negative values too: -10 becomes 246, and 5 + 246 = 251 is 5 - 10 modulo 256.
            c[i] = r.Wrap[i] ? static_cast<uint8_t>(c[i] + (r.Values[i] & 0xFF)) : Clamp(c[i] + r.Values[i]);
          });
          ForEachChannel<N>([&](auto i) { *p[i] = c[i]; });
        });
  });
}

bool TEffects::Contrast(plat::Bitmap& Bitmap, const TChannelFlags& Flags, const TChannelValues& Values) {
  if (!HasChannels(Flags)) return false;
  TContrastData data{Flags, Values};
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunStep<N>(
        Bitmap, data, [](const TPixelRef& p, int&, int&, void* d, bool&) __attribute__((always_inline)) {
          const TContrastData r = *static_cast<const TContrastData*>(d);
          uint8_t c[N];
          ForEachChannel<N>([&](auto i) { c[i] = *p[i]; });
          ForEachChannel<N>([&](auto i) {
            // The distance from 127 is scaled by Value / 255 and added on the same side: with
            // Value 100, a byte of 200 becomes 228 and one of 50 becomes 20. Value -255 gives
            // exactly 127, and a lower one carries the byte past it.
            if (r.Flags[i]) c[i] = Clamp(c[i] - (127 - c[i]) * r.Values[i] / 255);
          });
          ForEachChannel<N>([&](auto i) { *p[i] = c[i]; });
        });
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

bool TEffects::Rotate90(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunPairStep<N>(
        Source, Dest, Source.Height(), Source.Width(), BackColor, {0, Source.Width() - 1},
        [](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&)
            __attribute__((always_inline)) {
              const auto& r = *static_cast<const TGeometryData*>(d);
              std::memcpy(lines[r.Second - x / N] + y * N, p[0], N);
            });
  });
}

bool TEffects::Rotate270(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunPairStep<N>(
        Source, Dest, Source.Height(), Source.Width(), BackColor, {(Source.Height() - 1) * N, 0},
        [](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&)
            __attribute__((always_inline)) {
              const auto& r = *static_cast<const TGeometryData*>(d);
              std::memcpy(lines[x / N] + (r.First - y * N), p[0], N);
            });
  });
}

bool TEffects::FlipVertical(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunPairStep<N>(
        Source, Dest, Source.Width(), Source.Height(), BackColor, {0, Source.Height() - 1},
        [](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&)
            __attribute__((always_inline)) {
              const auto& r = *static_cast<const TGeometryData*>(d);
              std::memcpy(lines[r.Second - y] + x, p[0], N);
            });
  });
}

// First and x are both byte offsets of a pixel's start, so their difference is one too and the
// bytes inside a pixel keep their order. With 4 pixels of 3 bytes First is 9, and the pixel at
// byte 3 moves to byte 6.
bool TEffects::MirrorHorizontal(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunPairStep<N>(
        Source, Dest, Source.Width(), Source.Height(), BackColor, {(Source.Width() - 1) * N, 0},
        [](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&)
            __attribute__((always_inline)) {
              const auto& r = *static_cast<const TGeometryData*>(d);
              std::memcpy(lines[y] + (r.First - x), p[0], N);
            });
  });
}

// First is a pixel index here, not a byte offset as in MirrorHorizontal, so x is divided by N
// before the subtraction and the result multiplied back.
bool TEffects::Rotate180(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor) {
  return WithPixelBytes(BytesPerPixel, [&](auto n) {
    constexpr int N = decltype(n)::value;
    return RunPairStep<N>(
        Source, Dest, Source.Width(), Source.Height(), BackColor, {Source.Width() - 1, Source.Height() - 1},
        [](const TPixelRef& p, int& x, int& y, const TLines& lines, void* d, bool&)
            __attribute__((always_inline)) {
              const auto& r = *static_cast<const TGeometryData*>(d);
              std::memcpy(lines[r.Second - y] + (r.First - x / N) * N, p[0], N);
            });
  });
}

bool TEffects::Rotate(plat::Bitmap& Source, plat::Bitmap& Dest, long double Angle,
                      std::optional<TColor> BackColor) {
  constexpr long double kTwoPi = 2 * std::numbers::pi_v<long double>;
  constexpr long double kPi = std::numbers::pi_v<long double>;
  // One remainder step instead of adding or subtracting 2 pi in a loop: the
  // same result, and a huge angle can't keep the loop running.
  Angle = std::fmod(Angle, kTwoPi);
  // fmod keeps the sign, so -pi/2 is lifted to 3 pi/2 and ends in Rotate270. Adding 2 pi to a tiny
  // negative angle can round to exactly 2 pi, which the next line brings back to 0.
  if (Angle < 0) Angle += kTwoPi;
  if (Angle >= kTwoPi) Angle -= kTwoPi;
  if (std::fabs(Angle) <= 1e-16L) {
    if (Source.Empty() || !KnownDepth(Source.Depth())) return false;
    std::optional<plat::Bitmap> made = TryBitmap(Source.Width(), Source.Height(), PixelFormatBits(PixelSize()));
    // Source itself is converted to the engine's pixel size here. Dest is replaced after both
    // steps have worked, so a failure leaves it untouched.
    if (!made || !TrySetPixelFormat(Source, PixelSize())) return false;
    Dest = std::move(*made);
    if (BackColor) FillChannels(Dest, AllChannels, *BackColor);
    DrawBitmap(Source, Dest);
    return true;
  }
  if (SameAngle(Angle, kPi / 2)) return Rotate90(Source, Dest, BackColor);
  if (SameAngle(Angle, kPi)) return Rotate180(Source, Dest, BackColor);
  if (SameAngle(Angle, 3 * kPi / 2)) return Rotate270(Source, Dest, BackColor);
  // An infinite or NaN angle ends here too, since fmod gives NaN and the comparisons with it are
  // false.
  return false;
}

}  // namespace effects
