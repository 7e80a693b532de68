// The pixel engine: walks every pixel of a bitmap row by row and hands each to
// a handler, alone (Scan / OnScan) or with the rows of a destination bitmap
// (ScanPair / OnScanPair). Effects built on it install their per-pixel step as
// the handler for one scan and put the previous handler back afterwards.
//
// An engine object is used by one thread at a time; nothing in it is shared.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/pixel_format.h"
#include "platform/core/bitmap.h"

namespace effects {

// Byte addresses of the current pixel's channels in memory order blue, green,
// red, fourth byte. Only the first BytesPerPixel entries are set; the rest
// are null and never touched.
using TPixelRef = std::array<uint8_t*, 4>;

// Per-channel switches in the order blue, green, red, alpha; non-zero selects.
using TChannelFlags = std::array<uint8_t, 4>;
inline constexpr TChannelFlags AllChannels{1, 1, 1, 1};
inline constexpr TChannelFlags NoChannels{0, 0, 0, 0};

// Per-channel signed values in the order blue, green, red, alpha.
using TChannelValues = std::array<int16_t, 4>;
// Takes the arguments red first and stores them blue, green, red, alpha; each
// keeps its low 16 bits as a signed value.
inline TChannelValues ChannelValues(int Red, int Green, int Blue, int Alpha) {
  return {static_cast<int16_t>(Blue), static_cast<int16_t>(Green), static_cast<int16_t>(Red),
          static_cast<int16_t>(Alpha)};
}

// Colour as 0xAABBGGRR (red in the low byte; the high byte fills the fourth channel).
using TColor = uint32_t;

// Start address of every row of a bitmap, index = row (0 at the top).
using TLines = std::vector<uint8_t*>;
struct TPairData {
  TLines Lines;
  void* Data = nullptr;
};

// HorzIndex: byte offset of the pixel in its row (a multiple of BytesPerPixel);
// VertIndex: its row. A handler may move both (keeping HorzIndex inside the row
// and VertIndex >= 0) and clears Continue to end the scan.
using TScanEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                                      bool& Continue)>;
using TScanPairEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex,
                                          const TLines& Lines, void* Data, bool& Continue)>;

// Calls f(std::integral_constant<int, i>) for i = 0 .. N-1, unrolled.
template <int N, typename F>
inline void ForEachChannel(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { (f(std::integral_constant<int, I>{}), ...); }
  (std::make_integer_sequence<int, N>{});
}

// Puts `handler` into `slot` for its lifetime and the previous value back when
// it ends, also when a handler throws through it.
template <typename Event>
class HandlerSwap {
 public:
  HandlerSwap(Event& slot, Event handler) : slot_(slot), previous_(std::exchange(slot, std::move(handler))) {}
  ~HandlerSwap() { slot_ = std::move(previous_); }
  HandlerSwap(const HandlerSwap&) = delete;
  HandlerSwap& operator=(const HandlerSwap&) = delete;

 private:
  Event& slot_;
  Event previous_;
};

class TCustomEffects {
 public:
  TCustomEffects();
  virtual ~TCustomEffects() = default;
  TCustomEffects(const TCustomEffects&) = delete;
  TCustomEffects& operator=(const TCustomEffects&) = delete;

  // pf8bit 1 byte, pf15bit / pf16bit 2 (reads back pf16bit), pf24bit 3,
  // pf32bit 4. The formats outside the engine's range (pfDevice, pf1bit,
  // pf4bit, pfCustom) are taken as pf32bit.
  TPixelFormat PixelSize() const;
  void SetPixelSize(TPixelFormat value);
  int BytesPerPixelValue() const { return BytesPerPixel; }

  // Only pixels whose mask pixel equals MaskKey are handed on (see Scan).
  bool Masked = false;
  plat::Bitmap MaskBitmap;

  TScanEvent OnScan;
  TScanPairEvent OnScanPair;

  // Converts Bitmap to PixelSize and hands every pixel to DoScan, row 0 first,
  // left to right. Mask may be null. False (nothing done) for an empty bitmap.
  virtual bool Scan(plat::Bitmap& Bitmap, void* Data, plat::Bitmap* Mask = nullptr);
  // Walks Source and hands each pixel with Dest's row addresses to
  // OnScanPair. Dest must be sized by the caller; it is converted to PixelSize.
  virtual bool ScanPair(plat::Bitmap& Source, plat::Bitmap& Dest, void* Data, plat::Bitmap* Mask = nullptr);

  // Sets one channel (0 blue .. 3 alpha) of every pixel to Value.
  virtual bool FillChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Value) = 0;
  // Sets the selected channels of every pixel to those of Color.
  virtual bool FillChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, TColor Color) = 0;

 protected:
  // Calls OnScan and reports in Moved whether it changed either index; with no
  // OnScan, clears Continue so the scan stops after the first pixel.
  virtual void DoScan(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data, bool& Continue,
                      bool& Moved);
  // Steps 1 and 2 of ScanPair: false when either bitmap is empty; otherwise
  // Dest is in PixelSize and `pair` holds its row addresses and Data.
  bool PreparePair(plat::Bitmap& Source, plat::Bitmap& Dest, void* Data, TPairData& pair);
  // OnScan during ScanPair: Data is the TPairData. Passes the pixel to
  // OnScanPair, or over it when none is assigned.
  virtual void DoScanPair(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                          bool& Continue);

  // The walk of Scan: converts Bitmap to PixelSize, applies the masking rule
  // and calls visit(PixelRef, HorzIndex, VertIndex, Continue, Moved) for every
  // pixel to hand on, following the indexes the visit leaves. Scan visits
  // through DoScan; an effect may visit its own step directly (see TEffects).
  // kBpp, when not 0, is BytesPerPixel known at compile time.
  template <int kBpp = 0, typename Visit>
  bool Walk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, Visit&& visit);

  int BytesPerPixel = 4;
  std::array<uint8_t, 4> MaskKey{0xFF, 0xFF, 0xFF, 0xFF};

 private:
  // Steps 1 to 3 of the walk: false for an empty bitmap; otherwise Bitmap is
  // in PixelSize and `mask` is the mask in use (null without masking).
  bool PrepareWalk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, plat::Bitmap*& mask);
};

template <int kBpp, typename Visit>
bool TCustomEffects::Walk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, Visit&& visit) {
  plat::Bitmap* mask = nullptr;
  if (!PrepareWalk(Bitmap, Mask, mask)) return false;
  const int bpp = kBpp > 0 ? kBpp : BytesPerPixel;
  const int height = Bitmap.Height();
  const int row_bytes = Bitmap.Width() * bpp;
  const uint8_t* key = MaskKey.data();

  TPixelRef ref{};
  int y = 0;
  while (y < height) {
    uint8_t* row = Bitmap.ScanLine(y);
    const uint8_t* mask_row = mask != nullptr ? mask->ScanLine(y) : nullptr;
    bool moved = false;
    int x = 0;
    // Stops before a pixel that would run past the row, also for a handler
    // that sets HorzIndex off the pixel grid.
    while (x >= 0 && x <= row_bytes - bpp) {
      if constexpr (kBpp > 0)
        ForEachChannel<kBpp>([&](auto i) { ref[i] = row + x + i; });
      else
        for (int i = 0; i < bpp; ++i) ref[i] = row + x + i;
      bool cont = true;
      moved = false;
      if (mask_row == nullptr || std::equal(key, key + bpp, mask_row + x)) visit(ref, x, y, cont, moved);
      if (!cont) return true;
      if (moved) {
        if (y >= height || y < 0 || x < 0) return true;
        row = Bitmap.ScanLine(y);
        mask_row = mask != nullptr ? mask->ScanLine(y) : nullptr;
      } else {
        x += bpp;
      }
    }
    if (!moved) ++y;
  }
  return true;
}

}  // namespace effects
