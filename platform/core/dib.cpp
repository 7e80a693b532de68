/*
 * Builds a packed DIB in one zero-filled block, working out its sizes in 64 bits and returning
 * null when they are out of range or memory runs out.
 */
#include "dib.h"

#include <cstring>
#include <limits>
#include <new>

namespace plat {

std::unique_ptr<PackedDib> PackedDib::Create(int width, int height, int depth) {
  if (width <= 0 || height <= 0 || depth <= 0 || depth > 32) return nullptr;
  const uint64_t row = DibRowSize(width, depth);
  const uint64_t image = row * static_cast<uint64_t>(height);
  const uint64_t colors = DibColorCount(depth);
  // For 5x2 at 8 bits: rows of 8 bytes, 16 of image, 256 colours, so 40 + 1024 + 16 = 1080 bytes.
  const uint64_t total = sizeof(BitmapInfoHeader) + 4 * colors + image;
  if (image > std::numeric_limits<uint32_t>::max() || total > (uint64_t{1} << 34)) return nullptr;
  std::unique_ptr<PackedDib> dib(new (std::nothrow) PackedDib());
  if (!dib) return nullptr;
  try {
    dib->block_.assign(static_cast<size_t>(total), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<uint16_t>(depth);
  h.biSizeImage = static_cast<uint32_t>(image);
  h.biClrUsed = static_cast<uint32_t>(colors);
  std::memcpy(dib->block_.data(), &h, sizeof h);
  return dib;
}

}  // namespace plat
