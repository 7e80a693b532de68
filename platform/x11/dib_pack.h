// Packing of a captured 32-bit picture into the packed DIB that compressors
// and AVI streams take: bottom-up rows padded to 32 bits, 5-5-5 pixels at 16
// bits, a fixed colour table at 8 bits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/core/bitmap.h"
#include "platform/core/dib.h"

namespace plat {

// Packs `source` (32 bits, top-down, bytes blue, green, red, x) at `depth`
// bits: 8, 16, 24 or 32. The reserved byte of 32-bit output is 0. Returns
// nullptr for another depth, a source that is not 32 bits, or when the block
// can't be allocated. Any thread; no shared state.
std::unique_ptr<PackedDib> PackBitmap(const Bitmap& source, int depth);

// Makes `dib` a width x height block at `depth` bits (8, 16, 24 or 32) with
// the header PackedDib::Create writes and, at 8 bits, the fixed colour table.
// A block of that size and depth already held is kept as it is (its pixels
// are left for the caller to overwrite), so a recorder allocates once per
// recording. False, with `dib` null, for another depth, an empty size or
// when the memory can't be had.
bool PrepareDib(std::unique_ptr<PackedDib>& dib, int width, int height, int depth);

// Packs `rows` rows of 32-bit pixels (bytes blue, green, red, x; x ignored),
// `srcStride` bytes apart and dib.Width() pixels long, into the picture rows
// firstRow.. of `dib` (counted from the top) at the DIB's depth, exactly as
// PackBitmap packs them. The rows must lie inside the DIB.
void PackRows(const uint8_t* src, size_t srcStride, int rows, PackedDib& dib, int firstRow);

// PackBitmap into a block made or kept by PrepareDib. False (`dib` null) where
// PackBitmap gives nullptr.
bool PackBitmapInto(const Bitmap& source, int depth, std::unique_ptr<PackedDib>& dib);

// The fixed 256-colour table written at 8 bits: a 6 x 7 x 6 colour cube
// (6 levels of red and blue, 7 of green, the eye being most sensitive to it),
// index = r * 42 + g * 6 + b with levels spread evenly over 0..255; entries
// 252..255 are black and never chosen. Each pixel maps to the nearest level
// per channel, which is the nearest colour of the cube.
// Entries are blue, green, red, 0 as the DIB colour table stores them.
const std::array<uint32_t, 256>& FixedPalette();

// Index of the nearest cube colour for one pixel.
uint8_t NearestPaletteIndex(uint8_t blue, uint8_t green, uint8_t red);

}  // namespace plat
