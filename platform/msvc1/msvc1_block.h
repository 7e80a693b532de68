// Coding of one 4x4 block of the Microsoft Video 1 16-bit bitstream.
// Pixels are 5-5-5 words (bit 15 clear) in stream order: index = row * 4 + x,
// row 0 being the bottom row of the block, as the decoder paints it.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Sum of squared red, green and blue differences of two blocks, 5-bit units.
int BlockError(const uint16_t a[16], const uint16_t b[16]);

// Writes skip codes for `run` blocks and returns the bytes written
// (2 per kMaxSkipRun blocks or part of it).
size_t WriteSkip(int run, uint8_t* out);

}  // namespace plat::msvc1
