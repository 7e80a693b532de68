// Range scanning: a walk that hands each pixel on with the cell it lies in,
// when the pixel is inside the cell's shape.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "effects/custom_effects.h"

namespace effects {
namespace {

// The record DoScanRange gets as Data for the length of one ScanRange.
struct TRangeData {
  int CellWidth;
  int CellHeight;
  int Columns;
  int Width;  // of the bitmap, in pixels
  int Height;
  void* Data;  // the caller's
};

}  // namespace

bool TCustomEffects::ScanRange(plat::Bitmap& Bitmap, int CellWidth, int CellHeight, void* Data,
                               plat::Bitmap* Mask) {
  if (Bitmap.Empty() || CellWidth < 1 || CellHeight < 1 || !OnScanRange) return false;
  const int width = Bitmap.Width(), height = Bitmap.Height();
  const int columns = static_cast<int>((int64_t{width} + CellWidth - 1) / CellWidth);

  // The shape of every cell size met (at most four: whole cells and those cut
  // by the right edge, the bottom edge or both) is worked out once.
  RangeMap.Resize(width, height, 8);
  std::map<std::pair<int, int>, std::vector<uint8_t>> shapes;
  for (int top = 0; top < height; top += std::min(CellHeight, height - top)) {
    const int h = std::min(CellHeight, height - top);
    for (int left = 0; left < width; left += std::min(CellWidth, width - left)) {
      const int w = std::min(CellWidth, width - left);
      auto found = shapes.find({w, h});
      if (found == shapes.end())
        found = shapes.emplace(std::pair{w, h}, CellShape(RangeType, w, h, ShapePoints.Margin)).first;
      for (int y = 0; y < h; ++y)
        std::memcpy(RangeMap.ScanLine(top + y) + left, found->second.data() + static_cast<size_t>(y) * w, w);
    }
  }

  TRangeData range{CellWidth, CellHeight, columns, width, height, Data};
  HandlerSwap<TScanEvent> swap(OnScan, [this](const TPixelRef& ref, int& x, int& y, void* data, bool& cont) {
    DoScanRange(ref, x, y, data, cont);
  });
  return Scan(Bitmap, &range, Mask);
}

void TCustomEffects::DoScanRange(const TPixelRef& PixelRef, int& HorzIndex, int& VertIndex, void* Data,
                                 bool& Continue) {
  const auto& range = *static_cast<const TRangeData*>(Data);
  const int px = HorzIndex / BytesPerPixel;
  const int py = VertIndex;
  const bool inside = RangeMap.ScanLine(py)[px] != 0;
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
