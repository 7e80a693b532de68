// Key frames of a video stream told from the coded frames themselves, for an
// index rebuilt after the writer was killed (its own key-frame flags were
// still in memory). Each codec of the catalogue marks a frame that decodes on
// its own in its bitstream; this reads that mark and nothing else.
//
// Internal to the AVI backend. Pure functions of the bytes given, safe for
// any input (they never read past `size`).
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::ffmpeg {

// How a stream's frames are told apart, from its format (strf).
struct KeyFrameRule {
  uint32_t compression = 0;  // biCompression
  int32_t width = 0;         // biWidth
  int32_t height = 0;        // biHeight (its magnitude)
};

// True when every frame of the codec decodes on its own (uncompressed rows,
// MJPEG, PNG, Ut Video, HuffYUV).
bool IntraOnlyCodec(uint32_t compression);

// True when the rule reads key frames from the frames' bytes (MSVC, H.264,
// MPEG-4, FFV1, ZMBV).
bool ReadsKeyFrames(uint32_t compression);

// How many bytes at the start of a chunk KeyFrameIn needs at most: a whole
// frame for Microsoft Video 1 (a skip may come last), a head for the others.
size_t KeyFrameBytesNeeded(const KeyFrameRule& rule, uint32_t chunkSize);

// Whether the coded frame `data` (the first `size` bytes of a chunk) is a key
// frame: an IDR picture (H.264), an I-VOP (MPEG-4), FFV1's key-frame bit,
// ZMBV's key-frame flag, an MSVC frame that skips no block. An empty or
// unreadable frame is not one.
bool KeyFrameIn(const KeyFrameRule& rule, const uint8_t* data, size_t size);

}  // namespace plat::ffmpeg
