// Cuts a rectangle out of a stream's picture into a 32-bit bitmap in the
// recorders' byte order (blue, green, red, 0), black where the rectangle
// leaves the picture; and finds where a rectangle of the desktop lies in the
// picture of one monitor's stream.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/bitmap.h"
#include "platform/x11/screen.h"

namespace plat {

struct StreamPicture {
  const uint8_t* pixels = nullptr;  // top row first, 4 bytes a pixel
  int stride = 0;                   // bytes per row
  int width = 0;
  int height = 0;
  bool redFirst = false;  // RGBx / RGBA in memory; else BGRx / BGRA
};

// Resizes `out` to rect's size at 32 bits and fills it. `rect` is in the
// picture's pixels. Returns true when the rectangle lies wholly inside.
bool CropStreamPicture(const StreamPicture& picture, const ScreenRect& rect, Bitmap& out);

// Where a stream's monitor lies on the desktop, as the portal says: its
// top-left and its size in the desktop's layout, the coordinates the
// program's windows (and so the area window) have. width or height 0: the
// size was not given.
struct StreamPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// `desktop` (desktop layout coordinates) in the pixels of a stream picture
// of pictureWidth x pictureHeight: its top-left moved by the monitor's and,
// on a scaled monitor (given size not the picture's), scaled to the
// picture's pixels. The size stays: one pixel of the frame a recorder asked
// for is one pixel of the stream.
ScreenRect StreamRectOf(const ScreenRect& desktop, const StreamPlacement& placement,
                        int pictureWidth, int pictureHeight);

// Checks where the portal says the monitor lies against the desktop's
// monitors (desktop coordinates, as XRandR of the program's display has
// them). Kept when it is one of them, or when there are fewer than two;
// otherwise (not said, or said at a place no monitor has: wlroots' portal
// says 0,0 for every monitor) it becomes the place of the one monitor whose
// size is width x height, the stream's. Unchanged when none or several have
// that size. True when it was changed.
bool PlaceAmongMonitors(const std::vector<ScreenRect>& monitors, bool positionGiven, int width,
                        int height, StreamPlacement& placement);

// True when the monitor's size on the desktop is given and is not the
// picture's (a scaled monitor): an area is then not read at its own size.
bool PlacementScaled(const StreamPlacement& placement, int pictureWidth, int pictureHeight);

// A black picture of rect's size (no frame has come yet).
void BlackPicture(const ScreenRect& rect, Bitmap& out);

}  // namespace plat
