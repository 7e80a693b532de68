#include "platform/x11/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "platform/core/band_pool.h"
#include "platform/x11/dib_pack.h"
#include "platform/x11/x11_common.h"

namespace plat {
namespace {

using x11::DisplayPtr;

struct FormatInfo {
  int bitsPerPixel = 0;
  int scanlinePad = 32;
};

FormatInfo PixmapFormatFor(Display* display, int depth) {
  FormatInfo info;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) {
      info.bitsPerPixel = formats[i].bits_per_pixel;
      info.scanlinePad = formats[i].scanline_pad;
    }
  }
  if (formats) XFree(formats);
  return info;
}

struct ImageDestroyer {
  void operator()(XImage* image) const {
    if (image) XDestroyImage(image);
  }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

// Position of the lowest set bit and number of bits of a channel mask.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask) {
    if (mask == 0) return;
    while (!(mask & 1)) { mask >>= 1; ++shift; }
    while (mask & 1) { mask >>= 1; ++bits; }
  }
  uint8_t Extract(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    return bits >= 8 ? static_cast<uint8_t>(v >> (bits - 8))
                     : static_cast<uint8_t>((v * 255) / ((1ul << bits) - 1));
  }
};

// A pixmap of the screen's depth and the graphics context that copies the
// root window into it, for servers that won't read the root directly. Both
// are server resources of `display`, freed before the connection closes.
struct CopyPixmap {
  Display* display = nullptr;
  Pixmap pixmap = 0;
  GC gc = nullptr;
  int width = 0;
  int height = 0;

  ~CopyPixmap() { Release(); }

  void Release() {
    if (gc) XFreeGC(display, gc);
    if (pixmap) XFreePixmap(display, pixmap);
    gc = nullptr;
    pixmap = 0;
    width = height = 0;
  }

  // Holds at least w x h pixels afterwards; false when the server refused.
  bool Ensure(Window root, int depth, int w, int h) {
    if (pixmap && w <= width && h <= height) return true;
    Release();
    x11::ErrorTrap trap(display);
    pixmap = XCreatePixmap(display, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                           static_cast<unsigned>(depth));
    // The windows on the root are part of the copy; no exposure events,
    // which nobody reads on the grabber's connection and would pile up.
    XGCValues values{};
    values.subwindow_mode = IncludeInferiors;
    values.graphics_exposures = False;
    gc = XCreateGC(display, pixmap, GCSubwindowMode | GCGraphicsExposures, &values);
    if (trap.Sync() != 0) {
      Release();
      return false;
    }
    width = w;
    height = h;
    return true;
  }
};

}  // namespace

std::optional<ScreenCaps> GetScreenCaps() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  const int screen = DefaultScreen(display.get());
  ScreenCaps caps;
  caps.bitsPixel = PixmapFormatFor(display.get(), DefaultDepth(display.get(), screen)).bitsPerPixel;
  caps.horzRes = DisplayWidth(display.get(), screen);
  caps.vertRes = DisplayHeight(display.get(), screen);
  return caps;
}

struct ScreenGrabber::Impl {
  DisplayPtr display;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  int width = 0;
  int height = 0;
  FormatInfo format;
  Channel red{0}, green{0}, blue{0};
  bool fastPath = false;  // 32-bit pixels x-r-g-b, least significant byte first

  bool shmUsable = false;
  XShmSegmentInfo shm{};
  bool shmAttached = false;
  ImagePtr shmImage;
  size_t shmCapacity = 0;  // bytes of the segment
  bool throughPixmap = false;  // the root is read by copying it into `copy`
  CopyPixmap copy;
  Bitmap scratch;          // GrabPacked's bitmap when it can't pack in place
  ImagePtr lent;           // GrabInPlace's image when the shared one could not be used
  bool inPlaceRefused = false;  // the server's images can't be lent out as DIB rows
  // Packs large frames in bands on a few threads (made on the first one):
  // the copy out of the shared image is bound by memory, not by one core.
  std::unique_ptr<BandPool> packPool;
  int packBands = 1;

  ~Impl() { ReleaseShm(); }

  void ReleaseShm() {
    if (shmImage) {
      shmImage->data = nullptr;  // the segment is not Xlib's to free
      shmImage.reset();
    }
    if (shmAttached) {
      XShmDetach(display.get(), &shm);
      XSync(display.get(), False);
      shmAttached = false;
    }
    if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
    shm = XShmSegmentInfo{};
    shmCapacity = 0;
  }

  size_t StrideFor(int w) const {
    const size_t bits = static_cast<size_t>(w) * format.bitsPerPixel;
    const size_t pad = format.scanlinePad > 0 ? format.scanlinePad : 32;
    return ((bits + pad - 1) / pad) * pad / 8;
  }

  // Makes sure the shared image holds at least w x h pixels. False (and the
  // shared image given up for good) when the segment can't be had or attached.
  bool EnsureShm(int w, int h) {
    const size_t needed = StrideFor(w) * static_cast<size_t>(h);
    if (shmImage && needed <= shmCapacity) return true;
    ReleaseShm();
    shmImage.reset(XShmCreateImage(display.get(), visual, depth, ZPixmap, nullptr, &shm,
                                   static_cast<unsigned>(w), static_cast<unsigned>(h)));
    if (!shmImage) return DisableShm();
    const size_t bytes = static_cast<size_t>(shmImage->bytes_per_line) * h;
    shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm.shmid < 0) return DisableShm();
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes when both sides detach,
    // also when this process dies.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (shm.shmaddr == reinterpret_cast<char*>(-1)) return DisableShm();
    shm.readOnly = False;
    shmImage->data = shm.shmaddr;
    {
      x11::ErrorTrap trap(display.get());
      const bool sent = XShmAttach(display.get(), &shm);
      if (!sent || trap.Sync() != 0) return DisableShm();
    }
    shmAttached = true;
    shmCapacity = bytes;
    return true;
  }

  bool DisableShm() {
    ReleaseShm();
    shmUsable = false;
    return false;
  }

  // Reads w x h pixels at (x, y), all inside the screen. Returns the image
  // (the shared one or a fresh one from XGetImage, owned by `fresh`).
  XImage* Fetch(int x, int y, int w, int h, ImagePtr& fresh) {
    if (shmUsable && EnsureShm(w, h)) {
      // The shared image was made for its capacity; the request takes its
      // size from these fields and the server writes rows of StrideFor(w).
      shmImage->width = w;
      shmImage->height = h;
      shmImage->bytes_per_line = static_cast<int>(StrideFor(w));
      x11::ErrorTrap trap(display.get());
      const bool ok = XShmGetImage(display.get(), root, shmImage.get(), x, y, AllPlanes);
      if (ok && trap.Error() == 0) return shmImage.get();
      // A refused shared copy: fall through to the plain one for this grab.
    }
    if (!throughPixmap) {
      x11::ErrorTrap trap(display.get());
      fresh.reset(XGetImage(display.get(), root, x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap));
      const int error = trap.Error();
      if (error == 0 && fresh) return fresh.get();
      fresh.reset();
      // BadMatch for a rectangle on a screen of unchanged size: the server
      // won't read its root (XWayland). Any other refusal is this grab's.
      if (error != BadMatch || !SameScreenSize()) return nullptr;
      throughPixmap = true;
    }
    return FetchThroughPixmap(x, y, w, h, fresh);
  }

  // The root's w x h pixels at (x, y) copied into the grabber's pixmap, and
  // read from there; null when the server refused.
  XImage* FetchThroughPixmap(int x, int y, int w, int h, ImagePtr& fresh) {
    if (copy.display == nullptr) copy.display = display.get();
    if (!copy.Ensure(root, depth, w, h)) return nullptr;
    x11::ErrorTrap trap(display.get());
    XCopyArea(display.get(), root, copy.pixmap, copy.gc, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h), 0, 0);
    fresh.reset(XGetImage(display.get(), copy.pixmap, 0, 0, static_cast<unsigned>(w),
                          static_cast<unsigned>(h), AllPlanes, ZPixmap));
    if (trap.Error() != 0) fresh.reset();
    return fresh.get();
  }

  // The root window's size as the server has it now; false when it won't say.
  bool ReadRootSize(int& w, int& h) {
    Window rootReturn = 0;
    int x = 0, y = 0;
    unsigned int uw = 0, uh = 0, border = 0, d = 0;
    if (!XGetGeometry(display.get(), root, &rootReturn, &x, &y, &uw, &uh, &border, &d))
      return false;
    w = static_cast<int>(uw);
    h = static_cast<int>(uh);
    return true;
  }

  // True when the root window still has the size the grabber knows.
  bool SameScreenSize() {
    int w = 0, h = 0;
    return ReadRootSize(w, h) && w == width && h == height;
  }

  // Reads the root window's size again; true when it changed.
  bool RefreshScreenSize() {
    int w = 0, h = 0;
    if (!ReadRootSize(w, h) || (w == width && h == height)) return false;
    width = w;
    height = h;
    return true;
  }

  // PackRows of a whole frame, split into bands of rows on the pack pool
  // for frames of a quarter megapixel and more.
  void PackInBands(const uint8_t* top, size_t stride, PackedDib& dib) {
    const int h = dib.Height();
    if (int64_t{dib.Width()} * h >= kParallelPackPixels && !packPool) {
      const int cores = static_cast<int>(std::thread::hardware_concurrency());
      packBands = std::clamp(cores, 1, kMaxPackBands);
      if (packBands > 1) packPool = std::make_unique<BandPool>(packBands - 1);
    }
    if (!packPool || int64_t{dib.Width()} * h < kParallelPackPixels) {
      PackRows(top, stride, h, dib, 0);
      return;
    }
    const int bands = packBands;
    packPool->Run(bands, [&](int band) {
      const int y0 = band * h / bands, y1 = (band + 1) * h / bands;
      PackRows(top + stride * static_cast<size_t>(y0), stride, y1 - y0, dib, y0);
    });
  }
  static constexpr int64_t kParallelPackPixels = 1 << 18;
  static constexpr int kMaxPackBands = 4;

  bool PackableInPlace(const XImage* image) const {
    return fastPath && image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  }

  void Convert(const XImage* image, int w, int h, Bitmap& out, int dx, int dy) const {
    const bool fast = fastPath && image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int row = 0; row < h; ++row) {
      uint32_t* dst = reinterpret_cast<uint32_t*>(out.ScanLine(dy + row)) + dx;
      if (fast) {
        const auto* src = reinterpret_cast<const uint32_t*>(
            image->data + static_cast<size_t>(image->bytes_per_line) * row);
        for (int col = 0; col < w; ++col) dst[col] = src[col] & 0x00ffffffu;
      } else {
        XImage* img = const_cast<XImage*>(image);  // XGetPixel takes no const
        for (int col = 0; col < w; ++col) {
          const unsigned long p = XGetPixel(img, col, row);
          dst[col] = static_cast<uint32_t>(blue.Extract(p)) |
                     static_cast<uint32_t>(green.Extract(p)) << 8 |
                     static_cast<uint32_t>(red.Extract(p)) << 16;
        }
      }
    }
  }
};

ScreenGrabber::ScreenGrabber(Read first) : impl_(std::make_unique<Impl>()) {
  impl_->display = x11::OpenDisplay();
  Display* d = impl_->display.get();
  const int screen = DefaultScreen(d);
  impl_->root = RootWindow(d, screen);
  impl_->visual = DefaultVisual(d, screen);
  impl_->depth = DefaultDepth(d, screen);
  impl_->width = DisplayWidth(d, screen);
  impl_->height = DisplayHeight(d, screen);
  impl_->format = PixmapFormatFor(d, impl_->depth);
  impl_->red = Channel(impl_->visual->red_mask);
  impl_->green = Channel(impl_->visual->green_mask);
  impl_->blue = Channel(impl_->visual->blue_mask);
  impl_->fastPath = impl_->format.bitsPerPixel == 32 && impl_->visual->red_mask == 0xff0000 &&
                    impl_->visual->green_mask == 0xff00 && impl_->visual->blue_mask == 0xff;
  impl_->shmUsable = first == Read::SharedMemory && XShmQueryExtension(d);
  impl_->throughPixmap = first == Read::ThroughPixmap;
}

ScreenGrabber::~ScreenGrabber() = default;

int ScreenGrabber::ScreenWidth() const { return impl_->width; }
int ScreenGrabber::ScreenHeight() const { return impl_->height; }
bool ScreenGrabber::UsesSharedMemory() const { return impl_->shmUsable; }
bool ScreenGrabber::ReadsThroughPixmap() const { return impl_->throughPixmap; }

bool ScreenGrabber::Grab(const ScreenRect& rect, Bitmap& out) {
  if (rect.width <= 0 || rect.height <= 0) {
    out.Resize(0, 0, 32);
    return false;
  }
  // The part of the rectangle that lies on the screen, in 64 bits so that
  // extreme rectangles can't overflow.
  const int64_t x0 = std::max<int64_t>(rect.left, 0);
  const int64_t y0 = std::max<int64_t>(rect.top, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{rect.left} + rect.width, impl_->width);
  const int64_t y1 = std::min<int64_t>(int64_t{rect.top} + rect.height, impl_->height);
  const bool wholeOnScreen = x0 == rect.left && y0 == rect.top &&
                             x1 == int64_t{rect.left} + rect.width &&
                             y1 == int64_t{rect.top} + rect.height;
  if (out.Width() == rect.width && out.Height() == rect.height && out.Depth() == 32) {
    // The caller's bitmap of the last frame is used again; only what the
    // screen won't cover needs clearing.
    if (!wholeOnScreen) std::memset(out.Data(), 0, out.Stride() * out.Height());
  } else {
    // A frame past kMaxPixels is refused before any memory is asked for: the
    // system may kill the process rather than let the allocation fail.
    if (int64_t{rect.width} * rect.height > kMaxPixels) {
      out.Resize(0, 0, 32);
      return false;
    }
    try {
      out.Resize(rect.width, rect.height, 32);  // zero-filled: black
    } catch (const std::exception&) {  // bad_alloc, length_error
      out.Resize(0, 0, 32);
      return false;
    }
  }
  if (x1 <= x0 || y1 <= y0) return true;  // wholly off the screen: all black
  const int w = static_cast<int>(x1 - x0);
  const int h = static_cast<int>(y1 - y0);
  ImagePtr fresh;
  const XImage* image = impl_->Fetch(static_cast<int>(x0), static_cast<int>(y0), w, h, fresh);
  if (!image && impl_->RefreshScreenSize()) {
    // The screen changed size since the grabber looked: clip anew and retry.
    return Grab(rect, out);
  }
  if (!image) {
    std::memset(out.Data(), 0, out.Stride() * out.Height());
    return false;
  }
  impl_->Convert(image, w, h, out, static_cast<int>(x0 - rect.left),
                 static_cast<int>(y0 - rect.top));
  return true;
}

}  // namespace plat

namespace plat {

bool ScreenGrabber::GrabPacked(const ScreenRect& rect, int depth,
                               const std::function<CursorStamp()>& cursor,
                               std::unique_ptr<PackedDib>& dib) {
  const bool onScreen = rect.width > 0 && rect.height > 0 && rect.left >= 0 && rect.top >= 0 &&
                        int64_t{rect.left} + rect.width <= impl_->width &&
                        int64_t{rect.top} + rect.height <= impl_->height &&
                        int64_t{rect.width} * rect.height <= kMaxPixels;
  if (onScreen && (depth == 8 || depth == 16 || depth == 24 || depth == 32)) {
    ImagePtr fresh;
    XImage* image = impl_->Fetch(rect.left, rect.top, rect.width, rect.height, fresh);
    if (image && impl_->PackableInPlace(image)) {
      if (!PrepareDib(dib, rect.width, rect.height, depth)) return true;
      auto* top = reinterpret_cast<uint8_t*>(image->data);
      const size_t stride = static_cast<size_t>(image->bytes_per_line);
      const CursorStamp stamp = cursor ? cursor() : CursorStamp{};
      if (stamp.image)
        DrawCursorPixels(top, stride, rect.width, rect.height, stamp.x, stamp.y, *stamp.image);
      impl_->PackInBands(top, stride, *dib);
      return true;
    }
    // Refused, or pixels of another layout: the plain steps below say which.
  }
  const bool grabbed = Grab(rect, impl_->scratch);
  const CursorStamp stamp = cursor ? cursor() : CursorStamp{};
  if (stamp.image) DrawCursorImage(impl_->scratch, stamp.x, stamp.y, *stamp.image);
  PackBitmapInto(impl_->scratch, depth, dib);
  return grabbed;
}

bool ScreenGrabber::GrabInPlace(const ScreenRect& rect, const std::function<CursorStamp()>& cursor,
                                DibRows& rows) {
  rows = DibRows{};
  const bool onScreen = rect.width > 0 && rect.height > 0 && rect.left >= 0 && rect.top >= 0 &&
                        int64_t{rect.left} + rect.width <= impl_->width &&
                        int64_t{rect.top} + rect.height <= impl_->height &&
                        int64_t{rect.width} * rect.height <= kMaxPixels;
  if (!onScreen || !impl_->fastPath || impl_->inPlaceRefused) return false;
  impl_->lent.reset();
  XImage* image = impl_->Fetch(rect.left, rect.top, rect.width, rect.height, impl_->lent);
  if (!image) return false;
  if (!impl_->PackableInPlace(image)) {
    // The server sends another byte order: no grab can be lent out as it is.
    impl_->inPlaceRefused = true;
    return false;
  }
  auto* top = reinterpret_cast<uint8_t*>(image->data);
  const size_t stride = static_cast<size_t>(image->bytes_per_line);
  const CursorStamp stamp = cursor ? cursor() : CursorStamp{};
  if (stamp.image)
    DrawCursorPixels(top, stride, rect.width, rect.height, stamp.x, stamp.y, *stamp.image);
  const auto down = static_cast<ptrdiff_t>(stride);
  rows = DibRows{top + down * (rect.height - 1), -down};
  return true;
}

bool ScreenGrabber::GrabRaw(const ScreenRect& rect) {
  if (rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0 ||
      int64_t{rect.left} + rect.width > impl_->width ||
      int64_t{rect.top} + rect.height > impl_->height)
    return false;
  ImagePtr fresh;
  return impl_->Fetch(rect.left, rect.top, rect.width, rect.height, fresh) != nullptr;
}

}  // namespace plat
