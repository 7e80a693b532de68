/*
 * Converts between Bitmap and JPEG bytes through the C codec, which hands back a malloc'd buffer
 * that is copied into the caller's container and then freed. When the codec fails, its message
 * goes to error and out keeps its old contents.
 */
#include "platform/jpeg/jpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/jpeg/jpeg_codec.h"

namespace plat {
namespace {

struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using CBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

}  // namespace

bool EncodeJpeg(const Bitmap& src, int quality, std::vector<uint8_t>& out, std::string& error) {
  if (src.Depth() != 24 && src.Depth() != 32) {
    error = "JPEG 压缩需要 24 位或 32 位的图片";
    return false;
  }
  if (src.Empty()) {
    error = "JPEG 压缩需要至少一个像素的图片";
    return false;
  }
  char text[QJ_ERROR_TEXT];
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  if (!qj_compress(src.Data(), src.Stride(), src.Width(), src.Height(), src.BytesPerPixel(),
                   std::clamp(quality, 0, 100), &raw, &size, text)) {
    error = text;
    return false;
  }
  // Owned before the copy, so the buffer is freed even if assign throws.
  CBuffer owned(raw);
  out.assign(raw, raw + size);
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, bool grayscale, Bitmap& out, std::string& error) {
  // A null pointer counts as empty input, which libjpeg rejects with an error whatever size was
  // passed.
  if (data == nullptr) size = 0;
  char text[QJ_ERROR_TEXT];
  unsigned char* raw = nullptr;
  int width = 0;
  int height = 0;
  if (!qj_decompress(data, size, grayscale ? 1 : 0, &raw, &width, &height, text)) {
    error = text;
    return false;
  }
  CBuffer owned(raw);
  Bitmap picture(width, height, 32);
  const size_t in_pixel = grayscale ? 1 : 4;
  for (int y = 0; y < height; ++y) {
    // Codec rows are packed without padding: at width 5, row 2 starts at byte 10 in grayscale and
    // at byte 40 in colour.
    const unsigned char* in = raw + static_cast<size_t>(y) * width * in_pixel;
    uint8_t* row = picture.ScanLine(y);
    if (!grayscale) {
      std::memcpy(row, in, static_cast<size_t>(width) * 4);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = in[x];
      row[4 * x + 3] = 0xFF;
    }
  }
  out = std::move(picture);
  return true;
}

}  // namespace plat
