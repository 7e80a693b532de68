// Inside the YUV 4:2:0 conversion (yuv_convert.cpp): the fixed-point
// coefficients both of its row coders use, and the AVX2 row coder
// (yuv_convert_avx2.cpp). Not for other callers.
#pragma once

#include <cstdint>

#include "platform/ffmpeg/yuv_convert.h"

namespace plat::ffmpeg::detail {

// Luma: 15 fraction bits on 8-bit R, G, B. Chroma: applied to the weighted
// sums of a block (16 times the mean, at most 4080), 12 fraction bits, so the
// result has 16. Every coefficient fits in 16 signed bits.
struct Coefficients {
  int yr, yg, yb, yOffset;              // Y = (yr R + yg G + yb B + yOffset) >> 15
  int ur, ug, ub, vr, vg, vb, cOffset;  // Cb = (ur sR + ug sG + ub sB + cOffset) >> 16
};

Coefficients CoefficientsFor(YuvMatrix matrix, YuvRange range);

// True when this processor runs Yuv420BlockRowAvx2.
bool HaveAvx2();

// One chroma row and the two luma rows beneath it, from the four source rows
// it weighs (above, first, second, below; 32-bit B, G, R, padding), for the
// leading pixels in whole steps of 16: returns how many pixels it did (a
// multiple of 16, at most `width`), the caller codes the rest. The same
// arithmetic as the plain coder, so the same bytes. AVX2 only: call it only
// where HaveAvx2() is true.
int Yuv420BlockRowAvx2(const uint8_t* above, const uint8_t* first, const uint8_t* second,
                       const uint8_t* below, uint8_t* yFirst, uint8_t* ySecond, uint8_t* u,
                       uint8_t* v, int width, const Coefficients& c);

}  // namespace plat::ffmpeg::detail
