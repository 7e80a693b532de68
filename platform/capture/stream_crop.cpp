#include "platform/capture/stream_crop.h"

#include <algorithm>
#include <cstring>

namespace plat {

void BlackPicture(const ScreenRect& rect, Bitmap& out) {
  out.Resize(rect.width, rect.height, 32);  // Resize zero-fills
}

bool CropStreamPicture(const StreamPicture& picture, const ScreenRect& rect, Bitmap& out) {
  out.Resize(rect.width, rect.height, 32);
  if (out.Empty() || !picture.pixels) return false;
  const int x0 = std::max(rect.left, 0), y0 = std::max(rect.top, 0);
  const int x1 = std::min(rect.Right(), picture.width);
  const int y1 = std::min(rect.Bottom(), picture.height);
  const bool inside = x0 == rect.left && y0 == rect.top && x1 == rect.Right() &&
                      y1 == rect.Bottom();
  if (x1 <= x0 || y1 <= y0) return false;
  const int count = x1 - x0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* s = picture.pixels + static_cast<size_t>(y) * picture.stride +
                       static_cast<size_t>(x0) * 4;
    uint8_t* d = out.ScanLine(y - rect.top) + static_cast<size_t>(x0 - rect.left) * 4;
    if (picture.redFirst) {
      for (int i = 0; i < count; ++i, s += 4, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 0;
      }
    } else {
      // Whole words, the fourth byte (x or alpha) cleared on the way: one
      // pass over the row (the compiler vectorises it).
      uint32_t* w = reinterpret_cast<uint32_t*>(d);
      for (int i = 0; i < count; ++i, s += 4) {
        uint32_t px;
        std::memcpy(&px, s, 4);
        w[i] = px & 0x00FFFFFFu;
      }
    }
  }
  return inside;
}

}  // namespace plat
