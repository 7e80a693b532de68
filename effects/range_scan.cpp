// Range scanning: a walk that hands each pixel on with the cell it lies in,
// when the pixel is inside the cell's shape.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "effects/custom_effects.h"

namespace effects {
namespace {

// The record DoScanRange gets as Data for the length of one ScanRange. It
// holds everything the handler step reads, so that a handler calling back
// into the engine (another ScanRange, a new PixelSize) cannot pull it away.
struct TRangeData {
  int CellWidth;
  int CellHeight;
  int Columns;
  int Width;  // of the bitmap, in pixels
  int Height;
  int BytesPerPixel;  // of the walk
  plat::Bitmap Map;   // the cells' shapes, one byte a pixel; RangeMap's afterwards
  void* Data;         // the caller's
};

// The shapes of every cell of a width x height bitmap, one byte a pixel: the
// shape of every cell size met (at most four: whole cells and those cut by
// the right edge, the bottom edge or both) is worked out once.
bool BuildRangeMap(int width, int height, int cell_width, int cell_height, TRangeType kind, int margin,
                   plat::Bitmap& map) {
  std::optional<plat::Bitmap> made = TryBitmap(width, height, 8);
  if (!made) return false;
  std::map<std::pair<int, int>, std::vector<uint8_t>> shapes;
  for (int top = 0; top < height; top += std::min(cell_height, height - top)) {
    const int h = std::min(cell_height, height - top);
    for (int left = 0; left < width; left += std::min(cell_width, width - left)) {
      const int w = std::min(cell_width, width - left);
      auto found = shapes.find({w, h});
      if (found == shapes.end()) found = shapes.emplace(std::pair{w, h}, CellShape(kind, w, h, margin)).first;
      for (int y = 0; y < h; ++y)
        std::memcpy(made->ScanLine(top + y) + left, found->second.data() + static_cast<size_t>(y) * w, w);
    }
  }
  map = std::move(*made);
  return true;
}

// Gives the walk's range cells back to RangeMap when the scan ends (a handler
// may have run another ScanRange meanwhile), also when a handler throws.
struct MapHandOver {
  plat::Bitmap& from;
  plat::Bitmap& to;
  ~MapHandOver() { to = std::move(from); }
};

}  // namespace

bool TCustomEffects::ScanRange(plat::Bitmap& Bitmap, int CellWidth, int CellHeight, void* Data,
                               plat::Bitmap* Mask) {
  if (Bitmap.Empty() || CellWidth < 1 || CellHeight < 1 || !OnScanRange || !KnownDepth(Bitmap.Depth()))
    return false;
  const int width = Bitmap.Width(), height = Bitmap.Height();
  const int64_t columns = (int64_t{width} + CellWidth - 1) / CellWidth;
  const int64_t rows = (int64_t{height} + CellHeight - 1) / CellHeight;
  // RangeIndex numbers the cells as an int.
  if (columns * rows > std::numeric_limits<int>::max()) return false;

  TRangeData range{CellWidth, CellHeight, static_cast<int>(columns), width, height, BytesPerPixel, {}, Data};
  try {
    if (!BuildRangeMap(width, height, CellWidth, CellHeight, RangeType, ShapePoints.Margin, range.Map))
      return false;
    RangeMap = range.Map;  // readable by an overridden DoScanRange during the scan
  } catch (const std::bad_alloc&) {
    return false;
  }
  MapHandOver hand_over{range.Map, RangeMap};
  HandlerSwap<TScanEvent> swap(OnScan, [this](const TPixelRef& ref, int& x, int& y, void* data, bool& cont) {
    DoScanRange(ref, x, y, data, cont);
  });
  return Scan(Bitmap, &range, Mask);
}

void TCustomEffects::DoScanRange(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                                 bool& Continue) {
  const auto& range = *static_cast<const TRangeData*>(Data);
  const int px = HorzIndex / range.BytesPerPixel;
  const int py = VertIndex;
  const bool inside = range.Map.ScanLine(py)[px] != 0;
  if (!inside && TransparentRange) return;
  const int column = px / range.CellWidth, row = py / range.CellHeight;
  const int left = column * range.CellWidth, top = row * range.CellHeight;
  const TRect rect{left, top, left + std::min(range.CellWidth, range.Width - left),
                   top + std::min(range.CellHeight, range.Height - top)};
  if (OnScanRange)
    OnScanRange(PixelRef, HorzIndex, VertIndex, inside ? row * range.Columns + column : -1, rect, range.Data,
                Continue);
}

}  // namespace effects
