// The pixel engine: walks every pixel of a bitmap row by row and hands each to
// a handler, alone (Scan / OnScan), with the rows of a destination bitmap
// (ScanPair / OnScanPair) or with the range cell it lies in (ScanRange /
// OnScanRange). Effects built on it install their per-pixel step as the
// handler for one scan and put the previous handler back afterwards. Beside
// the walks: hiding data in the lowest bits of a bitmap, and the sizing and
// copying utilities the masks need.
//
// An engine object is used by one thread at a time; nothing in it is shared.
//
// Handlers may call back into the engine: a scan takes what it needs before
// it starts and holds it to its end. It keeps the pixel size, the pixels its
// mask selects (worked out before the first pixel) and, for ScanRange, its own
// copy of the range cells. A handler may therefore change PixelSize, refit or
// replace MaskBitmap, or run Scan or ScanRange on another bitmap; what it
// changes takes effect with the next scan (RangeMap ends up with the shapes
// of the outermost ScanRange, which finishes last). A handler that reshapes
// or converts the very bitmap being walked (its rows move) ends that walk,
// which then returns false. ScanPair's destination is not watched: its row
// addresses are taken once, so a pair handler must leave its size and depth.
//
// Bitmaps of depths other than 8, 16, 24 and 32 are refused (false) wherever
// they enter the engine, as are sizes whose byte offsets, cell numbers or
// allocation cannot be represented; a refusal leaves its outputs unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "effects/pixel_format.h"
#include "effects/shapes.h"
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

// RangeIndex: the cell's number, row by row from 0 at the top-left cell, or -1
// for a pixel outside its cell's shape (handed on only when TransparentRange
// is off). Rect: the cell in pixels, inside the bitmap.
using TScanRangeEvent = std::function<void(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex,
                                           int RangeIndex, const TRect& Rect, void* Data, bool& Continue)>;

// Data hiding, once for every bit. Data: the bitmap byte that holds the bit;
// P: the first byte of the data hidden or recovered; Index: the data byte;
// BitIndex: its bit, 0 (lowest) to 7. An import handler sees the byte with
// the bit already in its lowest bit and may change it; an export handler sees
// P[Index] with the bit already in place and may change it.
using TImportEvent = std::function<void(uint8_t& Data, const uint8_t* P, int Index, int BitIndex)>;
using TExportEvent = std::function<void(uint8_t Data, uint8_t* P, int Index, int BitIndex)>;

// The failures of data hiding: "The data size is zero", "Out of bitmap space".
class EEffectsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  // The mask pixel is compared in the mask's own depth with MaskKey converted
  // to that depth as a colour is (white: FF FF FF [FF] at 24 and 32 bits,
  // 7FFF at 16, the palette's white at 8; the unused top bit of a 16-bit
  // pixel is not compared), so a white mask selects at every depth.
  bool Masked = false;
  // The engine's own objects: assigning another bitmap or shape copies it in.
  plat::Bitmap MaskBitmap;
  // ScanRange takes only its Margin (for the frame and the polygon kinds):
  // the kind comes from RangeType and the rectangle is each cell.
  TShapePoints ShapePoints;
  TRangeType RangeType = rtRect;
  // On: ScanRange passes over the pixels outside their cell's shape.
  bool TransparentRange = true;

  TImportEvent OnImport;
  TExportEvent OnExport;
  TScanEvent OnScan;
  TScanPairEvent OnScanPair;
  TScanRangeEvent OnScanRange;

  // Data hiding. One bit of data goes into the lowest bit of each pixel byte
  // of Bitmap in PixelSize (row padding excluded), row 0 first, bytes in
  // memory order, each data byte lowest bit first: a bitmap holds
  // Width x Height x BytesPerPixel / 8 data bytes.
  //
  // ImportData hides the bytes of Stream from its position to its end and
  // converts Bitmap itself to PixelSize (in place: the bits live in the
  // converted pixels). Afterwards the stream stands at its end with the eof
  // and fail flags that reading to the end set cleared, so tellg() tells how
  // far it was read. ExportData writes the Size bytes hidden in Bitmap to
  // Stream; it reads a converted copy when Bitmap is not in PixelSize and
  // never changes Bitmap; false when Stream refuses them. Both throw
  // EEffectsError "The data size is zero" for no data and "Out of bitmap
  // space" for more than Bitmap holds (Bitmap then unchanged); a negative
  // Size, an unknown depth or a failed conversion is false.
  virtual bool ImportData(plat::Bitmap& Bitmap, std::istream& Stream);
  virtual bool ExportData(const plat::Bitmap& Bitmap, std::ostream& Stream, int Size);
  // Data bytes Bitmap holds in PixelSize.
  int64_t DataCapacity(const plat::Bitmap& Bitmap) const;

  // Converts Bitmap to PixelSize and hands every pixel to DoScan, row 0 first,
  // left to right. Mask may be null. False (nothing done) for an empty bitmap,
  // an unknown depth of Bitmap or of the mask in use, and a row whose byte
  // offsets in PixelSize do not fit an int.
  virtual bool Scan(plat::Bitmap& Bitmap, void* Data, plat::Bitmap* Mask = nullptr);
  // Walks Source and hands each pixel with Dest's row addresses to
  // OnScanPair. Dest must be sized by the caller; it is converted to PixelSize.
  virtual bool ScanPair(plat::Bitmap& Source, plat::Bitmap& Dest, void* Data, plat::Bitmap* Mask = nullptr);
  // Divides Bitmap into cells of CellWidth x CellHeight pixels from its
  // top-left corner (the last column and row of cells are cut by the edges)
  // and walks it as Scan does, handing every pixel inside its cell's
  // RangeType shape to OnScanRange. The shape is fitted into the cell as cut.
  // False (nothing done) for an empty bitmap, a cell size below 1, more
  // cells than an int numbers, or no OnScanRange. RangeMap holds the shapes
  // afterwards. The cell shapes follow RangeType and ShapePoints.Margin only
  // (ShapePoints' Kind and Rect are not read).
  virtual bool ScanRange(plat::Bitmap& Bitmap, int CellWidth, int CellHeight, void* Data,
                         plat::Bitmap* Mask = nullptr);

  // Sets one channel (0 blue .. 3 alpha) of every pixel to Value.
  virtual bool FillChannel(plat::Bitmap& Bitmap, int Channel, uint8_t Value) = 0;
  // Sets the selected channels of every pixel to those of Color.
  virtual bool FillChannels(plat::Bitmap& Bitmap, const TChannelFlags& Flags, TColor Color) = 0;

  // Sizing and copying. Every bitmap these write is in PixelSize; sources are
  // only read. False (outputs unchanged) for empty bitmaps, sizes below 1,
  // rectangles with no pixel inside the source, unknown depths and results
  // too large to allocate.
  //
  // The largest size of Width:Height's shape inside MaxWidth x MaxHeight,
  // larger or smaller than Width x Height, each side rounded and at least 1.
  virtual bool FitSize(int Width, int Height, int MaxWidth, int MaxHeight, int& FitWidth,
                       int& FitHeight) const;
  // Cuts the rectangle of origin (X, Y) and size Width x Height down to the
  // part inside Bitmap: false when no pixel is inside.
  virtual bool ClipRect(const plat::Bitmap& Bitmap, int& X, int& Y, int& Width, int& Height) const;
  // Dest becomes the part of Source inside the rectangle, clipped as ClipRect.
  virtual bool CopyRect(const plat::Bitmap& Source, int X, int Y, int Width, int Height, plat::Bitmap& Dest);
  // Dest becomes Source stretched to Width x Height: each pixel takes the
  // source pixel under its centre (nearest neighbour, so a mask keeps its
  // exact values). Source and Dest may be one bitmap.
  virtual bool StretchBitmap(const plat::Bitmap& Source, plat::Bitmap& Dest, int Width, int Height);
  // Bitmap stretched to Width x Height in place.
  virtual bool ResizeBitmap(plat::Bitmap& Bitmap, int Width, int Height);
  // CopyRect of MaskBitmap.
  virtual bool CopyMaskRect(int X, int Y, int Width, int Height, plat::Bitmap& Dest);
  // Dest becomes MaskBitmap fitted to Width x Height: stretched to it, or
  // (Stretch false) scaled by FitSize and centred on MaskBackground.
  virtual bool FitMask(int Width, int Height, bool Stretch, plat::Bitmap& Dest);
  // MaskBitmap replaced by FitMask's result.
  virtual bool FitMaskBitmap(int Width, int Height, bool Stretch);

 protected:
  // One bit hidden: puts bit BitIndex of P[Index] into the lowest bit of
  // Data, then calls OnImport.
  virtual void DoImport(uint8_t& Data, const uint8_t* P, int Index, int BitIndex);
  // One bit recovered: puts the lowest bit of Data into bit BitIndex of
  // P[Index] (cleared before), then calls OnExport.
  virtual void DoExport(uint8_t Data, uint8_t* P, int Index, int BitIndex);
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
  // OnScan during ScanRange: Data is the range record. Finds the pixel's cell
  // and hands the pixel to OnScanRange when RangeMap has it inside the
  // shape, or with RangeIndex -1 when it is outside and TransparentRange off.
  virtual void DoScanRange(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                           bool& Continue);

  // The walk of Scan: converts Bitmap to PixelSize, applies the masking rule
  // and calls visit(PixelRef, HorzIndex, VertIndex, Continue, Moved) for every
  // pixel to hand on, following the indexes the visit leaves. Scan visits
  // through DoScan; an effect may visit its own step directly (see TEffects).
  // kBpp, when not 0, is BytesPerPixel known at compile time.
  template <int kBpp = 0, typename Visit>
  bool Walk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, Visit&& visit);

  int BytesPerPixel = 4;
  // One byte per pixel of the last ScanRange's bitmap: non-zero inside the
  // shape of the pixel's cell.
  plat::Bitmap RangeMap{0, 0, 8};
  std::array<uint8_t, 4> MaskKey{0xFF, 0xFF, 0xFF, 0xFF};
  // Shows around MaskBitmap when FitMask centres it.
  TColor MaskBackground = 0;

 private:
  // Steps 1 to 3 of the walk: false for a bitmap or mask the engine refuses;
  // otherwise Bitmap is in PixelSize and `selected` holds one byte a pixel of
  // Bitmap, row by row, non-zero where the mask selects the pixel (empty
  // without masking).
  bool PrepareWalk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, std::vector<uint8_t>& selected);
  // The mask in use for a walk of Bitmap (refilled when too small), or null.
  bool MaskInUse(const plat::Bitmap& Bitmap, plat::Bitmap* Mask, plat::Bitmap*& mask);
};

template <int kBpp, typename Visit>
bool TCustomEffects::Walk(plat::Bitmap& Bitmap, plat::Bitmap* Mask, Visit&& visit) {
  std::vector<uint8_t> selected;
  if (!PrepareWalk(Bitmap, Mask, selected)) return false;
  const int bpp = kBpp > 0 ? kBpp : BytesPerPixel;
  const int width = Bitmap.Width();
  const int height = Bitmap.Height();
  const int row_bytes = width * bpp;  // PrepareWalk made sure it fits
  // The rows' place, to notice a handler that moves them. Watched on the
  // walks that call handlers (kBpp 0); an effect's own steps never call back.
  const uint8_t* const pixels = Bitmap.Data();
  const size_t stride = Bitmap.Stride();
  auto selection_row = [&](int row) {
    return selected.empty() ? nullptr : selected.data() + static_cast<size_t>(row) * width;
  };

  TPixelRef ref{};
  int y = 0;
  while (y < height) {
    uint8_t* row = Bitmap.ScanLine(y);
    const uint8_t* selection = selection_row(y);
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
      if (selection == nullptr || selection[x / bpp] != 0) {
        visit(ref, x, y, cont, moved);
        if constexpr (kBpp == 0)
          if (Bitmap.Data() != pixels || Bitmap.Stride() != stride || Bitmap.Height() != height) return false;
      }
      if (!cont) return true;
      if (moved) {
        if (y >= height || y < 0 || x < 0) return true;
        row = Bitmap.ScanLine(y);
        selection = selection_row(y);
      } else {
        x += bpp;
      }
    }
    if (!moved) ++y;
  }
  return true;
}

}  // namespace effects
