// Cuts a rectangle out of a stream's picture into a 32-bit bitmap in the
// recorders' byte order (blue, green, red, 0), black where the rectangle
// leaves the picture.
#pragma once

#include <cstdint>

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

// A black picture of rect's size (no frame has come yet).
void BlackPicture(const ScreenRect& rect, Bitmap& out);

}  // namespace plat
