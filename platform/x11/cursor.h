// The mouse pointer: where it is, what it looks like, and drawing a cursor
// picture into a captured frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/bitmap.h"

namespace plat {

// A cursor picture: width x height pixels, row-major and top-down, each a
// 32-bit value 0xAARRGGBB with the colour premultiplied by alpha (the layout
// of QImage::Format_ARGB32_Premultiplied, and what the X server gives).
// (xhot, yhot) is the hotspot inside the picture.
struct CursorImage {
  int width = 0;
  int height = 0;
  int xhot = 0;
  int yhot = 0;
  std::vector<uint32_t> argb;
};

// Where the hotspot lies inside a cursor picture.
struct CursorHotspot {
  int xhot = 0;
  int yhot = 0;
};

struct PointerPosition {
  int x = 0;
  int y = 0;
};

// Pointer position and the current cursor of the X screen.
//
// Thread contract: one instance belongs to one thread at a time (the
// recording thread, say); it has its own Display connection. Construction
// throws std::runtime_error when the display can't be opened.
class CursorService {
 public:
  CursorService();
  ~CursorService();
  CursorService(const CursorService&) = delete;
  CursorService& operator=(const CursorService&) = delete;

  // Pointer position in root window coordinates; empty when the pointer is on
  // another screen of the display.
  std::optional<PointerPosition> Position();
  // The cursor the server shows now, with its hotspot; empty without XFixes.
  std::optional<CursorImage> Current();
  // The hotspot of the cursor the server shows now, as Current() gives it,
  // without fetching the picture every time: the picture is fetched once and
  // again only after the server announced a cursor change. The announcements
  // that arrived before the last round trip of this connection are seen, so
  // after Position() the answer is as fresh as Current() would be. Empty
  // without XFixes.
  std::optional<CursorHotspot> CurrentHotspot();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blends `image` (premultiplied ARGB, see CursorImage) into `target`, a 32-bit
// bitmap, with the picture's top-left pixel at (x, y) of the bitmap: the
// hotspot is not subtracted here. Pixels outside the bitmap are clipped away;
// the reserved byte of the target stays 0. A target of another depth is left
// unchanged. Any thread.
void DrawCursorImage(Bitmap& target, int x, int y, const CursorImage& image);

// The same blend into 32-bit pixels held elsewhere: `height` rows of `width`
// pixels, top-down, `stride` bytes apart. Only the blue, green and red bytes
// are read; a pixel the picture covers gets its fourth byte cleared, the
// others keep theirs.
void DrawCursorPixels(uint8_t* top, size_t stride, int width, int height, int x, int y,
                      const CursorImage& image);

}  // namespace plat
