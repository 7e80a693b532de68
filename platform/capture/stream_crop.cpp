#include "platform/capture/stream_crop.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// v (desktop units from the monitor's edge) in picture pixels, rounded
// down; kept far enough inside int that a rectangle's right edge can't
// overflow (such a rectangle lies wholly off the picture either way).
int ToPicture(int64_t v, int picture, int desktop) {
  int64_t p = v;
  if (desktop > 0 && picture != desktop) {
    const int64_t scaled = v * picture;
    p = scaled / desktop;
    if (scaled % desktop < 0) --p;
  }
  constexpr int64_t kFar = int64_t{1} << 30;
  return static_cast<int>(std::clamp(p, -kFar, kFar));
}

}  // namespace

ScreenRect StreamRectOf(const ScreenRect& desktop, const StreamPlacement& placement,
                        int pictureWidth, int pictureHeight) {
  ScreenRect r = desktop;
  r.left = ToPicture(int64_t{desktop.left} - placement.x, pictureWidth, placement.width);
  r.top = ToPicture(int64_t{desktop.top} - placement.y, pictureHeight, placement.height);
  return r;
}

bool PlaceAmongMonitors(const std::vector<ScreenRect>& monitors, bool positionGiven, int width,
                        int height, StreamPlacement& placement) {
  if (monitors.size() < 2) return false;
  const ScreenRect said{placement.x, placement.y, width, height};
  if (positionGiven && std::find(monitors.begin(), monitors.end(), said) != monitors.end())
    return false;
  const ScreenRect* found = nullptr;
  for (const ScreenRect& m : monitors) {
    if (m.width != width || m.height != height) continue;
    if (found) return false;  // two of that size: no telling which
    found = &m;
  }
  if (!found) return false;
  placement = StreamPlacement{found->left, found->top, width, height};
  return true;
}

bool PlacementScaled(const StreamPlacement& placement, int pictureWidth, int pictureHeight) {
  return placement.width > 0 && placement.height > 0 &&
         (placement.width != pictureWidth || placement.height != pictureHeight);
}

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
