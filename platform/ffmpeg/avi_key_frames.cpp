#include "platform/ffmpeg/avi_key_frames.h"

#include <algorithm>
#include <cstring>

namespace plat::ffmpeg {
namespace {

bool Is(uint32_t compression, const char* id) { return std::memcmp(&compression, id, 4) == 0; }

bool AnyOf(uint32_t compression, std::initializer_list<const char*> ids) {
  return std::any_of(ids.begin(), ids.end(), [&](const char* id) { return Is(compression, id); });
}

bool IsMsvc(uint32_t c) { return AnyOf(c, {"MSVC", "msvc", "CRAM", "cram", "WHAM", "wham"}); }
bool IsH264(uint32_t c) { return AnyOf(c, {"H264", "h264", "X264", "x264", "avc1", "AVC1"}); }
bool IsMpeg4(uint32_t c) { return AnyOf(c, {"FMP4", "fmp4", "XVID", "xvid", "DIVX", "divx", "DX50", "MP4V", "mp4v"}); }
bool IsFfv1(uint32_t c) { return AnyOf(c, {"FFV1"}); }
bool IsZmbv(uint32_t c) { return AnyOf(c, {"ZMBV"}); }

// Position just behind the next start code 00 00 01 at or after `from`, or size.
size_t NextStartCode(const uint8_t* d, size_t size, size_t from) {
  for (size_t i = from; i + 3 <= size; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i + 3;
  return size;
}

// H.264 in a byte stream: the first picture's NAL unit decides (5 = IDR).
bool H264Key(const uint8_t* d, size_t size) {
  for (size_t at = NextStartCode(d, size, 0); at < size; at = NextStartCode(d, size, at)) {
    const int type = d[at] & 0x1F;
    if (type == 5) return true;
    if (type >= 1 && type <= 4) return false;
  }
  return false;
}

// MPEG-4 part 2: the VOP start code 00 00 01 B6, then two bits of coding type (0 = I).
bool Mpeg4Key(const uint8_t* d, size_t size) {
  for (size_t at = NextStartCode(d, size, 0); at < size; at = NextStartCode(d, size, at))
    if (d[at] == 0xB6) return at + 1 < size && (d[at + 1] >> 6) == 0;
  return false;
}

// FFV1: the frame opens with its key-frame bit, range coded with state 128
// (low = the first two bytes, range 0xFF00: the bit is 1 when low is in the
// upper part of the range).
bool Ffv1Key(const uint8_t* d, size_t size) {
  if (size < 2) return false;
  const uint32_t low = (uint32_t{d[0]} << 8) | d[1];
  const uint32_t range = 0xFF00, one = (range * 128) >> 8;
  return low >= range - one;
}

// Microsoft Video 1 at 16 bits: one code per 4x4 block, bottom row of blocks
// first. A frame that skips no block paints the whole picture by itself.
bool MsvcKey(const KeyFrameRule& rule, const uint8_t* d, size_t size) {
  const int64_t blocks = int64_t{rule.width / 4} * (std::abs(int64_t{rule.height}) / 4);
  if (blocks <= 0) return false;
  size_t at = 0;
  for (int64_t done = 0; done < blocks;) {
    if (at + 2 > size) return false;
    const uint8_t b = d[at + 1];  // the code's high byte
    if ((b & 0xFC) == 0x84) return false;  // a run of skipped blocks
    if (b < 0x80) {
      if (at + 6 > size) return false;
      const bool eight = (d[at + 3] & 0x80) != 0;  // first colour's top bit: eight colours
      at += eight ? 18 : 6;
    } else {
      at += 2;  // one colour
    }
    ++done;
  }
  return true;
}

}  // namespace

bool IntraOnlyCodec(uint32_t compression) {
  return compression == 0 || AnyOf(compression, {"MJPG", "mjpg", "MPNG", "png ", "ULRG", "HFYU", "hfyu", "DIB "});
}

bool ReadsKeyFrames(uint32_t c) { return IsMsvc(c) || IsH264(c) || IsMpeg4(c) || IsFfv1(c) || IsZmbv(c); }

size_t KeyFrameBytesNeeded(const KeyFrameRule& rule, uint32_t chunkSize) {
  if (IsMsvc(rule.compression)) return chunkSize;
  if (IsFfv1(rule.compression) || IsZmbv(rule.compression)) return std::min<uint32_t>(chunkSize, 2);
  // Parameter sets and the encoder's note come before the first picture.
  return std::min<uint32_t>(chunkSize, 64 * 1024);
}

bool KeyFrameIn(const KeyFrameRule& rule, const uint8_t* data, size_t size) {
  if (!data || size == 0) return false;
  const uint32_t c = rule.compression;
  if (IsMsvc(c)) return MsvcKey(rule, data, size);
  if (IsH264(c)) return H264Key(data, size);
  if (IsMpeg4(c)) return Mpeg4Key(data, size);
  if (IsFfv1(c)) return Ffv1Key(data, size);
  if (IsZmbv(c)) return (data[0] & 1) != 0;
  return false;
}

}  // namespace plat::ffmpeg
