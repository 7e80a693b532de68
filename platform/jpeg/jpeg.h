// JPEG compression and decompression of in-memory pictures.
// Thread-safe: every call uses its own codec state. Errors never abort the
// program; they come back as false with libjpeg's own message in `error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/bitmap.h"

namespace plat {

// Compresses a 24- or 32-bit Bitmap (B,G,R[,X] bytes) to JPEG at quality
// 0..100 (values outside are clamped). On success `out` holds the whole file.
bool EncodeJpeg(const Bitmap& src, int quality, std::vector<uint8_t>& out, std::string& error);

// Decodes JPEG bytes into a 32-bit Bitmap (B,G,R,0xFF), or with grayscale=true
// into a 32-bit Bitmap whose B=G=R=luminance (0xFF in the fourth byte).
// `out` is left untouched on failure.
bool DecodeJpeg(const uint8_t* data, size_t size, bool grayscale, Bitmap& out, std::string& error);

}  // namespace plat
