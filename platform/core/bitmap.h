// An in-memory picture with top-down rows, the working form of a captured
// frame before it is packed into a DIB (and what the effects engine walks).
// Pixel bytes are in memory order blue, green, red[, alpha]; 16-bit pixels are
// 5-5-5 (x-r-g-b, little-endian); 8-bit pixels index a 256-entry colour table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

class Bitmap {
 public:
  Bitmap() = default;
  // depth: 8, 16, 24 or 32 bits per pixel. Rows are padded to 32 bits.
  Bitmap(int width, int height, int depth) { Resize(width, height, depth); }

  void Resize(int width, int height, int depth) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    depth_ = depth;
    stride_ = ((static_cast<size_t>(width_) * depth_ + 31) / 32) * 4;
    pixels_.assign(stride_ * height_, 0);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Depth() const { return depth_; }
  int BytesPerPixel() const { return depth_ / 8; }
  size_t Stride() const { return stride_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }

  // Row y, 0 at the top.
  uint8_t* ScanLine(int y) { return pixels_.data() + stride_ * static_cast<size_t>(y); }
  const uint8_t* ScanLine(int y) const { return pixels_.data() + stride_ * static_cast<size_t>(y); }
  uint8_t* Data() { return pixels_.data(); }
  const uint8_t* Data() const { return pixels_.data(); }

 private:
  int width_ = 0;
  int height_ = 0;
  int depth_ = 32;
  size_t stride_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace plat
