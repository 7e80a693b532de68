/*
 * Turns DIB rows into 5-5-5 words by dropping the low three bits of each 8-bit channel; 16-bit
 * pixels only lose bit 15. For 8-bit frames the palette words must be made first, since each pixel
 * is then just a lookup. The functions keep no state and write only to their output array, so the
 * encoder's bands can convert different rows at once.
 */
#include "platform/msvc1/msvc1_convert.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::msvc1 {
namespace {

inline uint16_t From888(unsigned b, unsigned g, unsigned r) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

}  // namespace

void RowTo555(const uint8_t* src, int width, int depth, const uint16_t* palette, uint16_t* dst) {
  switch (depth) {
    case 32: {
      int x = 0;
#if defined(__SSE2__)
      // Eight pixels a step; each result fits 15 bits, so the signed pack of
      // 32-bit lanes to 16 bits keeps it.
      const __m128i red = _mm_set1_epi32(0x7C00), green = _mm_set1_epi32(0x03E0), blue = _mm_set1_epi32(0x001F);
      const auto to555 = [&](__m128i v) {
        // Red sits in bits 16 to 23, so shifting by 9 puts its top five bits at 10 to 14: red 0xFF
        // alone gives 0x7C00. The masks drop X and the neighbouring channels' bits.
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 9), red), _mm_and_si128(_mm_srli_epi32(v, 6), green)),
                            _mm_and_si128(_mm_srli_epi32(v, 3), blue));
      };
      for (; x + 8 <= width; x += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packs_epi32(to555(lo), to555(hi)));
      }
#endif
      // Takes the last width % 8 pixels, or the whole row without SSE2, with the same arithmetic
      // as the vector loop.
      for (; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);  // B, G, R, X little-endian
        dst[x] = static_cast<uint16_t>(((v >> 9) & 0x7C00) | ((v >> 6) & 0x03E0) | ((v >> 3) & 0x001F));
      }
      break;
    }
    case 24:
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = src + 3 * x;
        dst[x] = From888(p[0], p[1], p[2]);
      }
      break;
    case 16:
      for (int x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, src + 2 * x, 2);
        dst[x] = static_cast<uint16_t>(v & 0x7FFF);
      }
      break;
    case 8:
      for (int x = 0; x < width; ++x) dst[x] = palette[src[x]];
      break;
    default:
      break;
  }
}

void PaletteTo555(const uint8_t* table, int count, uint16_t out[256]) {
  for (int i = 0; i < 256; ++i) {
    out[i] = i < count ? From888(table[4 * i], table[4 * i + 1], table[4 * i + 2]) : 0;
  }
}

}  // namespace plat::msvc1
