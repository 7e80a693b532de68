// Small bitmaps with chosen pixels for the effects tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/core/bitmap.h"

namespace effects_test {

// A width x height bitmap whose pixels are given row by row, each as its
// BytesPerPixel bytes in memory order.
inline plat::Bitmap MakeBitmap(int width, int height, int depth,
                               std::initializer_list<std::vector<uint8_t>> pixels) {
  plat::Bitmap bmp(width, height, depth);
  int i = 0;
  for (const auto& px : pixels) {
    uint8_t* p = bmp.ScanLine(i / width) + (i % width) * bmp.BytesPerPixel();
    for (size_t b = 0; b < px.size() && b < static_cast<size_t>(bmp.BytesPerPixel()); ++b) p[b] = px[b];
    ++i;
  }
  return bmp;
}

inline std::vector<uint8_t> Pixel(const plat::Bitmap& bmp, int x, int y) {
  const uint8_t* p = bmp.ScanLine(y) + x * bmp.BytesPerPixel();
  return std::vector<uint8_t>(p, p + bmp.BytesPerPixel());
}

inline void SetPixel(plat::Bitmap& bmp, int x, int y, const std::vector<uint8_t>& bytes) {
  uint8_t* p = bmp.ScanLine(y) + x * bmp.BytesPerPixel();
  for (size_t b = 0; b < bytes.size() && b < static_cast<size_t>(bmp.BytesPerPixel()); ++b) p[b] = bytes[b];
}

}  // namespace effects_test
