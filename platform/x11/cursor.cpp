#include "platform/x11/cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "platform/x11/x11_common.h"

namespace plat {

struct CursorService::Impl {
  x11::DisplayPtr display;
  Window root = 0;
  bool hasXFixes = false;
  int eventBase = 0;
  // CurrentHotspot's cache: valid until a cursor notification arrives.
  bool watching = false;
  bool stale = true;
  std::optional<CursorHotspot> hotspot;
};

CursorService::CursorService() : impl_(std::make_unique<Impl>()) {
  impl_->display = x11::OpenDisplay();
  impl_->root = DefaultRootWindow(impl_->display.get());
  int errorBase = 0;
  impl_->hasXFixes = XFixesQueryExtension(impl_->display.get(), &impl_->eventBase, &errorBase);
}

CursorService::~CursorService() = default;

std::optional<PointerPosition> CursorService::Position() {
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(impl_->display.get(), impl_->root, &rootReturn, &child, &rootX, &rootY,
                     &winX, &winY, &mask))
    return std::nullopt;
  return PointerPosition{rootX, rootY};
}

std::optional<CursorImage> CursorService::Current() {
  if (!impl_->hasXFixes) return std::nullopt;
  XFixesCursorImage* raw = XFixesGetCursorImage(impl_->display.get());
  if (!raw) return std::nullopt;
  std::unique_ptr<XFixesCursorImage, int (*)(void*)> owned(raw, XFree);
  CursorImage image;
  image.width = raw->width;
  image.height = raw->height;
  image.xhot = raw->xhot;
  image.yhot = raw->yhot;
  const size_t count = static_cast<size_t>(raw->width) * raw->height;
  image.argb.resize(count);
  // Each pixel comes as an unsigned long whose high bits may be set on 64-bit
  // systems: only the low 32 bits are the pixel.
  for (size_t i = 0; i < count; ++i) image.argb[i] = static_cast<uint32_t>(raw->pixels[i] & 0xffffffffu);
  return image;
}

std::optional<CursorHotspot> CursorService::CurrentHotspot() {
  if (!impl_->hasXFixes) return std::nullopt;
  Display* d = impl_->display.get();
  if (!impl_->watching) {
    // Asked before the first fetch below, so no change after it goes unseen.
    XFixesSelectCursorInput(d, impl_->root, XFixesDisplayCursorNotifyMask);
    impl_->watching = true;
    impl_->stale = true;
  }
  // What the server has sent already; no round trip.
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == impl_->eventBase + XFixesCursorNotify) impl_->stale = true;
  }
  if (impl_->stale) {
    XFixesCursorImage* raw = XFixesGetCursorImage(d);
    if (!raw) return std::nullopt;
    impl_->hotspot = CursorHotspot{raw->xhot, raw->yhot};
    XFree(raw);
    impl_->stale = false;
  }
  return impl_->hotspot;
}

void DrawCursorImage(Bitmap& target, int x, int y, const CursorImage& image) {
  if (target.Depth() != 32) return;
  DrawCursorPixels(target.Data(), target.Stride(), target.Width(), target.Height(), x, y, image);
}

void DrawCursorPixels(uint8_t* top, size_t stride, int width, int height, int x, int y,
                      const CursorImage& image) {
  if (!top || image.width <= 0 || image.height <= 0) return;
  if (image.argb.size() < static_cast<size_t>(image.width) * image.height) return;
  // Visible part of the picture, in picture coordinates, computed in 64 bits.
  const int64_t x0 = std::max<int64_t>(0, -int64_t{x});
  const int64_t y0 = std::max<int64_t>(0, -int64_t{y});
  const int64_t x1 = std::min<int64_t>(image.width, int64_t{width} - x);
  const int64_t y1 = std::min<int64_t>(image.height, int64_t{height} - y);
  for (int64_t sy = y0; sy < y1; ++sy) {
    const uint32_t* src = image.argb.data() + sy * image.width;
    auto* dst = reinterpret_cast<uint32_t*>(top + stride * static_cast<size_t>(y + sy));
    for (int64_t sx = x0; sx < x1; ++sx) {
      const uint32_t s = src[sx];
      const uint32_t a = s >> 24;
      if (a == 0) continue;
      uint32_t& d = dst[x + sx];
      if (a == 255) {
        d = s & 0x00ffffffu;
        continue;
      }
      // Premultiplied "over": out = src + dst * (255 - a) / 255 per channel,
      // rounded; the sum cannot pass 255 for a valid premultiplied pixel but
      // is clamped for pictures that are not.
      const uint32_t inv = 255 - a;
      uint32_t out = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xff;
        const uint32_t dc = (d >> shift) & 0xff;
        uint32_t t = dc * inv + 128;
        t = (t + (t >> 8)) >> 8;
        out |= std::min<uint32_t>(sc + t, 255) << shift;
      }
      d = out;
    }
  }
}

}  // namespace plat
