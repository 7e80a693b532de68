// Pixel formats of the effects engine and the camera's frames, and the
// conversions between them on plat::Bitmap.
//
// Depths: 8 bits index the fixed 256-colour StandardPalette (the bitmap type
// carries no colour table of its own); 16 bits are 5-5-5 x-r-g-b,
// little-endian; 24 bits are B,G,R; 32 bits are B,G,R and a fourth byte.
// A conversion to 32 bits from a smaller depth sets the fourth byte to 0; a
// conversion from 32 bits drops it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/core/bitmap.h"

namespace effects {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits a pixel of the format takes in our bitmaps: pf8bit 8, pf15bit and
// pf16bit 16, pf24bit 24, every other value 32.
int PixelFormatBits(TPixelFormat format);
// The format a bitmap of `depth` bits is in (8, 16, 24; anything else pf32bit).
TPixelFormat PixelFormatOfDepth(int depth);

// 256 entries, each 0x00RRGGBB: a 6x6x6 colour cube (index r*36 + g*6 + b over
// the levels 0, 51, ..., 255) followed by 40 grey levels between its greys.
const std::array<uint32_t, 256>& StandardPalette();
// Index of the StandardPalette entry nearest to the colour (squared distance).
uint8_t NearestPaletteIndex(uint8_t blue, uint8_t green, uint8_t red);

// Converts the pixels of `bitmap` to the depth of `format` in place (size kept).
// Nothing happens when the depth already matches or the bitmap is empty.
void SetPixelFormat(plat::Bitmap& bitmap, TPixelFormat format);

// The depths the engine and these conversions work in: 8, 16, 24 and 32.
// plat::Bitmap takes any depth; a bitmap of another one is refused wherever
// it enters the engine.
bool KnownDepth(int depth);

// Whether a width x height bitmap of `depth` bits can be asked for: sizes at
// least 0, its byte count representable and below the machine's physical
// memory, so that an absurd size is refused before the allocator is asked
// (which may end the program rather than throw under a sanitizer).
bool BitmapFits(int64_t width, int64_t height, int depth);

// A width x height bitmap of `depth` bits, or nothing when BitmapFits says no
// or the allocation fails.
std::optional<plat::Bitmap> TryBitmap(int width, int height, int depth);

// SetPixelFormat that reports instead of throwing: false (bitmap unchanged)
// for an unknown depth or when the converted copy cannot be allocated.
bool TrySetPixelFormat(plat::Bitmap& bitmap, TPixelFormat format);

// Draws `src` into `dst` at (0, 0): the overlapping min(widths) x min(heights)
// pixels are converted to dst's depth; dst's size, depth and other pixels stay.
void DrawBitmap(const plat::Bitmap& src, plat::Bitmap& dst);

// `src` stretched to width x height in its own depth: each pixel takes the
// source pixel under its centre (nearest neighbour). Empty when either is.
plat::Bitmap Stretched(const plat::Bitmap& src, int width, int height);
// Stretched that reports instead of throwing: false (out unchanged) for an
// unknown source depth or when the result cannot be allocated.
bool TryStretched(const plat::Bitmap& src, int width, int height, plat::Bitmap& out);

// Copies the width x height pixels of `src` at (sx, sy) into `dst` at (dx, dy),
// converted to dst's depth, leaving out whatever falls outside either bitmap.
void CopyPixels(const plat::Bitmap& src, int sx, int sy, plat::Bitmap& dst, int dx, int dy, int width,
                int height);

}  // namespace effects
