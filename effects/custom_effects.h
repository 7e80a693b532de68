// The pixel engine: walks every pixel of a bitmap row by row and hands each to
// a handler, alone (Scan / OnScan) or with the rows of a destination bitmap
// (ScanPair / OnScanPair). Effects built on it install their per-pixel step as
// the handler for one scan and put the previous handler back afterwards.
//
// An engine object is used by one thread at a time; nothing in it is shared.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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
using TScanEvent =
    std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data, bool& Continue)>;
using TScanPairEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex,
                                          const TLines& Lines, void* Data, bool& Continue)>;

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
  // OnScan during ScanPair: Data is the TPairData. Passes the pixel to
  // OnScanPair, or over it when none is assigned.
  virtual void DoScanPair(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                          bool& Continue);

  int BytesPerPixel = 4;
  std::array<uint8_t, 4> MaskKey{0xFF, 0xFF, 0xFF, 0xFF};
};

}  // namespace effects
