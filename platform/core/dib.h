// Packed device-independent bitmap: the frame format of both recorders and the
// input of every compressor. One zero-initialised block holding, without gaps,
// a 40-byte BITMAPINFOHEADER, a colour table (4 * 2^depth bytes for depths of
// 8 bits or less) and the pixel rows, bottom-up, each padded to 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

// Field list of the 40-byte bitmap information header, little-endian as stored.
#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: rows stored bottom-up
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;  // BI_RGB
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);

constexpr uint32_t BI_RGB = 0;

// Row size in bytes: ((width * depth + 31) div 32) * 4, the product in 64 bits.
inline uint64_t DibRowSize(int64_t width, int64_t depth) {
  return static_cast<uint64_t>((width * depth + 31) / 32) * 4;
}
// Number of colour-table entries: 2^depth at 8 bits or less, else none.
inline uint32_t DibColorCount(int depth) { return depth <= 8 ? (1u << depth) : 0u; }

// A frame's rows in a DIB's pixel layout, wherever they are held: stored row
// i (row 0 is the bottom of the picture, as a DIB stores its rows) starts at
// first + i * step bytes. A packed DIB's own rows are {Bits(), RowSize()}; a
// top-down image of `stride` bytes per row is {top + (h - 1) * stride,
// -stride}. At 32 bits the fourth byte of each pixel is padding, whatever it
// holds. The rows are borrowed: valid while their holder keeps them.
struct DibRows {
  const uint8_t* first = nullptr;
  ptrdiff_t step = 0;
  const uint8_t* Row(int i) const { return first + step * static_cast<ptrdiff_t>(i); }
};

// Owner of one packed DIB block. Movable, not copyable.
class PackedDib {
 public:
  // Allocates and fills the header for a width x height bitmap at `depth`
  // bits (1, 4, 8, 16, 24, 32). Returns nullptr when the memory can't be had
  // or the size is not representable.
  static std::unique_ptr<PackedDib> Create(int width, int height, int depth);

  BitmapInfoHeader* Header() { return reinterpret_cast<BitmapInfoHeader*>(block_.data()); }
  const BitmapInfoHeader* Header() const {
    return reinterpret_cast<const BitmapInfoHeader*>(block_.data());
  }
  // Colour table: biClrUsed entries of blue, green, red, reserved.
  uint8_t* ColorTable() { return block_.data() + Header()->biSize; }
  // Pixels start at biSize + 4 * biClrUsed bytes from the start of the block.
  uint8_t* Bits() { return block_.data() + Header()->biSize + 4 * Header()->biClrUsed; }
  const uint8_t* Bits() const {
    return block_.data() + Header()->biSize + 4 * Header()->biClrUsed;
  }
  // Row `y` counted from the top of the picture (stored bottom-up).
  uint8_t* TopRow(int y) { return Bits() + RowSize() * static_cast<size_t>(Height() - 1 - y); }
  const uint8_t* TopRow(int y) const {
    return Bits() + RowSize() * static_cast<size_t>(Height() - 1 - y);
  }

  DibRows Rows() const { return DibRows{Bits(), static_cast<ptrdiff_t>(RowSize())}; }

  int Width() const { return Header()->biWidth; }
  int Height() const { return Header()->biHeight; }
  int Depth() const { return Header()->biBitCount; }
  size_t RowSize() const { return static_cast<size_t>(DibRowSize(Width(), Depth())); }
  size_t FormatSize() const { return Header()->biSize + 4 * Header()->biClrUsed; }
  size_t Size() const { return block_.size(); }
  uint8_t* Data() { return block_.data(); }
  const uint8_t* Data() const { return block_.data(); }

 private:
  PackedDib() = default;
  std::vector<uint8_t> block_;
};

}  // namespace plat
