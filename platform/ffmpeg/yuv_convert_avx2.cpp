// The YUV 4:2:0 row coder on AVX2, 16 pixels a step: the plain coder's
// fixed-point arithmetic (yuv_convert.cpp) on eight 32-bit lanes, so every
// sample is the same. Only these functions are built for AVX2 (a target
// attribute, not a flag for the file), so nothing else in the program comes
// to need it; the caller checks the processor first.
#include "platform/ffmpeg/yuv_convert_rows.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define QUILLO_AVX2 __attribute__((target("avx2")))

namespace plat::ffmpeg::detail {

namespace {

// Four 16-bit coefficients for one pixel's B, G, R, padding, in every
// 64-bit lane, as madd multiplies them.
QUILLO_AVX2 __m256i PixelWeights(int b, int g, int r) {
  const uint64_t lane = static_cast<uint64_t>(static_cast<uint16_t>(b)) |
                        static_cast<uint64_t>(static_cast<uint16_t>(g)) << 16 |
                        static_cast<uint64_t>(static_cast<uint16_t>(r)) << 32;
  return _mm256_set1_epi64x(static_cast<long long>(lane));
}

struct Constants {
  __m256i luma, cb, cr, yOffset, cOffset, order;
};

// Eight pixels widened to 16 bits: `lo` holds pixels 0, 1 | 4, 5 (per
// 128-bit half), `hi` pixels 2, 3 | 6, 7.
struct Wide {
  __m256i lo, hi;
};

QUILLO_AVX2 inline Wide Widen(const uint8_t* px) {
  const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
  const __m256i zero = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi8(p, zero), _mm256_unpackhi_epi8(p, zero)};
}

// The luma of eight pixels, as 32-bit values in pixel order.
QUILLO_AVX2 inline __m256i Luma(const Wide& w, const Constants& k) {
  const __m256i s = _mm256_hadd_epi32(_mm256_madd_epi16(w.lo, k.luma),
                                      _mm256_madd_epi16(w.hi, k.luma));
  return _mm256_srai_epi32(_mm256_add_epi32(s, k.yOffset), 15);
}

// The sums of the four horizontal pairs of eight pixels, per colour, 16 bits:
// pairs 0, 1 | 2, 3.
QUILLO_AVX2 inline __m256i PairSums(const Wide& w) {
  return _mm256_add_epi16(_mm256_unpacklo_epi64(w.lo, w.hi), _mm256_unpackhi_epi64(w.lo, w.hi));
}

// Sixteen 32-bit values (a: 0..7, b: 8..15, each in order) to bytes with
// saturation, which is the plain coder's clamp to 0..255; the first 16 bytes
// of the result are the values in order.
QUILLO_AVX2 inline __m128i Narrow(__m256i a, __m256i b, const Constants& k) {
  const __m256i words = _mm256_packs_epi32(a, b);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, k.order));
}

// Cb or Cr of eight pairs from their weighted sums: w0 pairs 0..3, w1 4..7.
QUILLO_AVX2 inline __m256i Chroma(__m256i w0, __m256i w1, __m256i weights, const Constants& k) {
  const __m256i front = _mm256_permute2x128_si256(w0, w1, 0x20);  // pairs 0, 1, 4, 5
  const __m256i back = _mm256_permute2x128_si256(w0, w1, 0x31);   // pairs 2, 3, 6, 7
  const __m256i s = _mm256_hadd_epi32(_mm256_madd_epi16(front, weights),
                                      _mm256_madd_epi16(back, weights));
  return _mm256_srai_epi32(_mm256_add_epi32(s, k.cOffset), 16);
}

// The 1, 3, 3, 1 weighted sum of one column of pair sums.
QUILLO_AVX2 inline __m256i Weighted(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i middle = _mm256_add_epi16(b, c);
  return _mm256_add_epi16(_mm256_add_epi16(a, d),
                          _mm256_add_epi16(middle, _mm256_add_epi16(middle, middle)));
}

}  // namespace

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

QUILLO_AVX2
int Yuv420BlockRowAvx2(const uint8_t* above, const uint8_t* first, const uint8_t* second,
                       const uint8_t* below, uint8_t* yFirst, uint8_t* ySecond, uint8_t* u,
                       uint8_t* v, int width, const Coefficients& c) {
  const Constants k{PixelWeights(c.yb, c.yg, c.yr),
                    PixelWeights(c.ub, c.ug, c.ur),
                    PixelWeights(c.vb, c.vg, c.vr),
                    _mm256_set1_epi32(c.yOffset),
                    _mm256_set1_epi32(c.cOffset),
                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)};
  const int done = width & ~15;
  for (int x = 0; x < done; x += 16) {
    const int at = 4 * x;
    const Wide a0 = Widen(above + at), a1 = Widen(above + at + 32);
    const Wide b0 = Widen(first + at), b1 = Widen(first + at + 32);
    const Wide c0 = Widen(second + at), c1 = Widen(second + at + 32);
    const Wide d0 = Widen(below + at), d1 = Widen(below + at + 32);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yFirst + x), Narrow(Luma(b0, k), Luma(b1, k), k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ySecond + x),
                     Narrow(Luma(c0, k), Luma(c1, k), k));
    const __m256i w0 = Weighted(PairSums(a0), PairSums(b0), PairSums(c0), PairSums(d0));
    const __m256i w1 = Weighted(PairSums(a1), PairSums(b1), PairSums(c1), PairSums(d1));
    // Cb in bytes 0..7, Cr in bytes 8..15.
    const __m128i uv = Narrow(Chroma(w0, w1, k.cb, k), Chroma(w0, w1, k.cr, k), k);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi64(uv, uv));
  }
  return done;
}

}  // namespace plat::ffmpeg::detail

#else

namespace plat::ffmpeg::detail {
bool HaveAvx2() { return false; }
int Yuv420BlockRowAvx2(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                       uint8_t*, uint8_t*, uint8_t*, int, const Coefficients&) {
  return 0;
}
}  // namespace plat::ffmpeg::detail

#endif
