// The effects on top of the pixel engine. Colour effects change the selected
// channel bytes of every pixel in place; geometric effects copy each pixel of
// a source into its new place in a destination they size themselves.
//
// Every effect: no selected channel -> false, bitmap untouched; otherwise its
// per-pixel step is the OnScan (or OnScanPair) handler for one scan, the
// previous handler is back afterwards (also when the scan throws), and the
// scan's result is returned. Pixels of 1 or 2 bytes are treated as channel
// bytes like the others (blue, green).
#pragma once

#include <optional>

#include "effects/custom_effects.h"

namespace effects {

// Parameter records handed to the per-pixel steps through the scan's Data.
struct TNoiseData {
  TChannelFlags Flags;
  uint8_t Amount;
};
struct TSaturationData {
  TChannelFlags Flags;
  uint8_t Amount;  // 0 = fully grey, 255 = unchanged
};
struct TAddChannelsData {
  TChannelFlags Flags;
  TChannelFlags Wrap;  // per channel: wrap around modulo 256 instead of clamping
  TChannelValues Values;
};
struct TContrastData {
  TChannelFlags Flags;
  TChannelValues Values;
};
// Geometric steps: a byte offset or row count fixed before the scan.
struct TGeometryData {
  int First;
  int Second;
};

class TEffects : public TCustomEffects {
 public:
  // True when a channel i (0 blue .. 3 alpha) has its flag set and bit i of
  // Excluded is clear.
  bool HasChannels(const TChannelFlags& Flags, unsigned Excluded = 0) const;

  bool FillChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Value) override;
  bool FillChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, TColor Color) override;

  // Per channel: c = clamp(c + Random(Amount) - Random(Amount)), draws in that order.
  bool Noise(plat::Bitmap& Bitmap, const TChannelFlags& Flags, uint8_t Amount);
  // Pulls the selected channels toward their average: Amount 255 keeps them.
  bool Saturation(plat::Bitmap& Bitmap, const TChannelFlags& Flags, uint8_t Amount);
  // c + value, clamped to 0..255 or (Wrap) modulo 256.
  bool AddChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, const TChannelFlags& Wrap,
                   const TChannelValues& Values);
  // Positive values spread the channel away from 127, negative pull it toward 127.
  bool Contrast(plat::Bitmap& Bitmap, const TChannelFlags& Flags, const TChannelValues& Values);

  // One-channel forms (Channel 0 blue .. 3 alpha; anything else selects nothing).
  bool NoiseChannel(plat::Bitmap& Bitmap, uint8_t Amount, int Channel);
  bool SaturationChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Amount);
  bool AddChannel(plat::Bitmap& Bitmap, int Channel, int16_t Value, bool Wrap);
  bool ContrastChannel(plat::Bitmap& Bitmap, int Channel, int16_t Value);

  // Angle in radians. 0 copies; pi/2, pi, 3pi/2 are Rotate90, Rotate180,
  // Rotate270. Other angles are not supported: false, Dest untouched.
  bool Rotate(plat::Bitmap& Source, plat::Bitmap& Dest, long double Angle,
              std::optional<TColor> BackColor = std::nullopt);
  // Dest is sized (and converted to PixelSize) by the operation. BackColor is
  // painted over Dest first, only when Masked is on.
  bool Rotate90(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor = std::nullopt);
  bool Rotate270(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor = std::nullopt);
  bool Rotate180(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor = std::nullopt);
  bool FlipVertical(plat::Bitmap& Source, plat::Bitmap& Dest, std::optional<TColor> BackColor = std::nullopt);
  bool MirrorHorizontal(plat::Bitmap& Source, plat::Bitmap& Dest,
                        std::optional<TColor> BackColor = std::nullopt);

 private:
  // Runs one effect's per-pixel step as the OnScan (OnScanPair) handler for
  // one scan. An engine whose dynamic type is exactly TEffects has no
  // overridden Scan or DoScan, so the step is visited directly by the walk
  // (inlined, no calls through the handler slots per pixel) with the same
  // results; derived engines go through Scan and DoScan.
  // N is BytesPerPixel.
  template <int N, typename Record, typename Step>
  bool RunStep(plat::Bitmap& Bitmap, Record& Data, Step step);
  template <int N, typename Step>
  bool RunPairStep(plat::Bitmap& Source, plat::Bitmap& Dest, int DestWidth, int DestHeight,
                   std::optional<TColor> BackColor, TGeometryData Data, Step step);
  bool Exact() const;
};

}  // namespace effects
