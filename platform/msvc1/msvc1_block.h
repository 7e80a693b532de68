// Coding of one 4x4 block of the Microsoft Video 1 16-bit bitstream.
// Pixels are 5-5-5 words (bit 15 clear) in stream order: index = row * 4 + x,
// row 0 being the bottom row of the block, as the decoder paints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat::msvc1 {

// Most bytes one coded block takes (four quarters: flags + 8 colours).
constexpr size_t kMaxBlockBytes = 18;
// Longest run one skip code covers.
constexpr int kMaxSkipRun = 1023;

// Codes the 16 pixels into `out` (kMaxBlockBytes at least) and returns the
// number of bytes written. `limit` is the error a cheaper mode may carry
// (BlockErrorLimit). When `recon` is not null it receives the 16 pixels the
// decoder will paint.
size_t EncodeBlock(const uint16_t px[16], int limit, uint8_t* out, uint16_t* recon);

// The same coder in plain C++, byte for byte the same output: EncodeBlock on
// CPUs without SSE2, and the reference the vector coder is checked against.
size_t EncodeBlockPlain(const uint16_t px[16], int limit, uint8_t* out, uint16_t* recon);

// Copies the block whose row 0 starts at `at`, rows `stride` pixels apart,
// into `px`. Written as two 16-byte stores where SSE2 is there, so that the
// coder's 16-byte loads of `px` are served from them without a stall.
inline void GatherBlock(const uint16_t* at, size_t stride, uint16_t px[16]) {
#if defined(__SSE2__)
  const auto row = [&](size_t k) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + stride * k)); };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_unpacklo_epi64(row(0), row(1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(px + 8), _mm_unpacklo_epi64(row(2), row(3)));
#else
  for (size_t k = 0; k < 4; ++k) std::memcpy(px + 4 * k, at + stride * k, 8);
#endif
}

// Sum of squared red, green and blue differences of two blocks, 5-bit units.
int BlockError(const uint16_t a[16], const uint16_t b[16]);

// Writes skip codes for `run` blocks and returns the bytes written
// (2 per kMaxSkipRun blocks or part of it).
size_t WriteSkip(int run, uint8_t* out);

}  // namespace plat::msvc1
