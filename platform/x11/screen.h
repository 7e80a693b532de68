// The X screen as the recorders see it: its size and colour depth, and a
// grabber that copies a rectangle of it into a 32-bit bitmap.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/core/bitmap.h"
#include "platform/core/dib.h"
#include "platform/x11/cursor.h"

namespace plat {

// A rectangle in screen (root window) pixels; right and bottom exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;

  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool Contains(int x, int y) const {
    return x >= left && y >= top && x < Right() && y < Bottom();
  }
  bool operator==(const ScreenRect&) const = default;
};

// Screen size and colour depth in the manner of the device-caps query:
// bitsPixel is the bits per pixel of the frame buffer (32 for the usual
// 24-bit-depth true-colour screen with 32-bit pixels), horzRes x vertRes the
// size of the default screen in pixels.
struct ScreenCaps {
  int bitsPixel = 0;
  int horzRes = 0;
  int vertRes = 0;
};

// Asks the display named by $DISPLAY through a short-lived connection of its
// own. Empty when no display can be opened. Any thread.
std::optional<ScreenCaps> GetScreenCaps();

// A cursor picture to draw into a grabbed frame, its top-left pixel at (x, y)
// of the frame (the hotspot already subtracted). No picture: nothing drawn.
struct CursorStamp {
  const CursorImage* image = nullptr;
  int x = 0;
  int y = 0;
};

// Copies rectangles of the X screen into 32-bit bitmaps (bytes blue, green,
// red, 0 per pixel, top-down rows).
//
// Thread contract: one grabber belongs to one thread at a time (it is meant to
// live on the recording thread); it has its own Display connection, so grabbers
// on different threads never share state. Construction throws
// std::runtime_error when the display can't be opened.
//
// It keeps one MIT-SHM image and reuses it for every grab, making it anew only
// when a grab needs more pixels than it holds; without MIT-SHM (a remote
// display, a failed attach) it falls back to XGetImage for every grab. A
// server that refuses to read its root window at all (XWayland answers
// XGetImage of the root with BadMatch) is read through a pixmap of the
// grabber's: the root copied into it, then the pixmap read. XWayland also
// refuses the shared image when it runs as another user than this process
// (the segment is private to this user), so there that route takes every
// grab. XWayland's root holds no window's pixels (each window has its own
// picture there), so what comes back is black, of the screen's size.
class ScreenGrabber {
 public:
  // How the grabber asks first; the ones after it are its fallbacks.
  enum class Read {
    SharedMemory,   // MIT-SHM, then XGetImage of the root, then the pixmap
    GetImage,       // XGetImage of the root, then the pixmap
    ThroughPixmap,  // the pixmap only (for comparisons)
  };
  explicit ScreenGrabber(Read first = Read::SharedMemory);
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // Resizes `out` to rect.width x rect.height at 32 bits (a bitmap of that
  // size already is used as it is, saving the allocation per frame) and fills
  // it with the screen's pixels; the parts of the rectangle outside the screen
  // are black. Returns false when the server refused the copy (the bitmap is
  // then black), or the rectangle is empty or too large for memory (the bitmap
  // is then empty). Rectangles of more than kMaxPixels pixels are refused.
  bool Grab(const ScreenRect& rect, Bitmap& out);

  // The frame a recorder takes, in one pass: the rectangle, the cursor that
  // `cursor` names (asked once, right after the server's copy) blended in, packed at `depth` bits into `dib` (made or kept by PrepareDib, so a
  // recording allocates its frame once). The pixels are exactly those of
  // Grab, DrawCursorImage and PackBitmap in turn. When the rectangle lies on
  // the screen and the server's pixels are 32-bit x-r-g-b, the cursor is
  // blended into the grabbed image itself and packed from there; otherwise
  // the steps run one after the other through a bitmap the grabber keeps.
  // Returns what Grab returns; `dib` is null exactly when PackBitmap would
  // give nullptr (an empty or refused rectangle, another depth, no memory).
  bool GrabPacked(const ScreenRect& rect, int depth, const std::function<CursorStamp()>& cursor,
                  std::unique_ptr<PackedDib>& dib);

  // GrabPacked at 32 bits without the pack: the rectangle and the cursor
  // blended in, left in the grabber's own image and lent out as `rows` (the
  // layout of a 32-bit DIB's rows, top-down; the padding byte is the
  // server's) until the next grab or the grabber's end. Only when the
  // rectangle lies on the screen and the server's pixels are 32-bit x-r-g-b;
  // otherwise (and when the server refused the copy) returns false, leaves
  // `rows` empty and grabs nothing more: the caller then takes GrabPacked.
  bool GrabInPlace(const ScreenRect& rect, const std::function<CursorStamp()>& cursor,
                   DibRows& rows);

  // The server's copy of the rectangle into the grabber's own image and
  // nothing else: what a grab cannot do without, the reference the cost of a
  // frame is measured against. The rectangle must lie on the screen. False
  // when the server refused it.
  bool GrabRaw(const ScreenRect& rect);

  // Largest grab in pixels: 1 GiB at 32 bits.
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;

  // The screen's size as read at construction, and again after a grab the
  // server refused because the screen had changed size.
  int ScreenWidth() const;
  int ScreenHeight() const;
  // True while grabs go through the shared image.
  bool UsesSharedMemory() const;
  // True once grabs go through the grabber's pixmap (asked for, or the
  // server refused to read its root directly).
  bool ReadsThroughPixmap() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
