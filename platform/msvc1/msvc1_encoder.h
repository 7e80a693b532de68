// The project's own Microsoft Video 1 encoder, 16-bit mode: 5-5-5 colour in
// 4x4 blocks, each coded as a skip, one colour, two colours, or four 2x2
// quarters of two colours each. The output is the standard bitstream that
// FFmpeg's msvideo1 decoder and the players built on it read.
#pragma once

#include <memory>
#include <string>

#include "platform/core/video_encoder.h"

namespace plat::msvc1 {

// Quality used when the settings ask for the encoder's default (-1).
constexpr int kDefaultQuality = 6550;

// Largest colour error a block may carry in a cheaper mode at `quality`
// (0..10000, clamped): the sum over the 16 pixels of the squared differences
// of red, green and blue in 5-bit units. A block is coded with one colour when
// that stays within the limit, else with two colours when that does, else
// with four quarters of two colours each, the best fit the format allows.
// Between key frames a block is skipped when the picture the decoder holds
// is within the limit of the new block. 10000 gives 0: only exact fits.
int BlockErrorLimit(int quality);

// Threads the encoder codes bands on for `requested` (EncoderSettings::threads;
// 0 = one less than the cores, at most 8) and a frame `height` pixels high:
// each thread gets at least 8 rows of blocks.
int EncoderThreads(int requested, int height);

// nullptr with `error` set when the size is not divisible by 4 or the depth
// is not 8/16/24/32. Input frames are packed DIBs of that size and depth
// (bottom-up rows; 32 = B,G,R,X with X ignored; 24 = B,G,R; 16 = 5-5-5;
// 8 = palette in the DIB's colour table).
std::unique_ptr<VideoEncoder> CreateEncoder(const EncoderSettings& settings, std::string& error);

}  // namespace plat::msvc1
