// Writes the stream header values libavformat does not take from its caller
// (flags, priority, language, quality, suggested buffer size, frame rectangle)
// into a finished AVI file's 'strh' chunks.
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ffmpeg/avi_internal.h"

namespace plat::ffmpeg {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool ReadAt(std::FILE* f, long offset, void* buf, size_t n) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}
bool WriteAt(std::FILE* f, long offset, const void* buf, size_t n) {
  return std::fseek(f, offset, SEEK_SET) == 0 && std::fwrite(buf, 1, n, f) == n;
}
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
bool Is(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// strh data: fccType 0, fccHandler 4, dwFlags 8, wPriority 12, wLanguage 14,
// dwInitialFrames 16, dwScale 20, dwRate 24, dwStart 28, dwLength 32,
// dwSuggestedBufferSize 36, dwQuality 40, dwSampleSize 44, rcFrame 48 (4 x 16 bits).
bool Patch(std::FILE* f, long data, uint32_t size, const StreamHeaderValues& v) {
  if (size < 56) return false;
  uint8_t h[56];
  if (!ReadAt(f, data, h, sizeof h) || U32(h) != v.fccType) return false;
  Put32(h + 8, v.dwFlags);
  Put16(h + 12, v.wPriority);
  Put16(h + 14, v.wLanguage);
  if (v.dwSuggestedBufferSize > U32(h + 36)) Put32(h + 36, v.dwSuggestedBufferSize);
  Put32(h + 40, v.dwQuality);
  const AviRect& r = v.rcFrame;
  if (r.right > r.left && r.bottom > r.top) {
    Put16(h + 48, static_cast<uint32_t>(r.left));
    Put16(h + 50, static_cast<uint32_t>(r.top));
    Put16(h + 52, static_cast<uint32_t>(r.right));
    Put16(h + 54, static_cast<uint32_t>(r.bottom));
  }
  return WriteAt(f, data, h, sizeof h);
}

}  // namespace

bool PatchStreamHeaders(const std::string& path, const std::vector<StreamHeaderValues>& values) {
  File f(std::fopen(path.c_str(), "r+b"), std::fclose);
  if (!f) return false;
  uint8_t riff[12];
  if (!ReadAt(f.get(), 0, riff, sizeof riff) || !Is(riff, "RIFF") || !Is(riff + 8, "AVI "))
    return false;
  // The first chunk is LIST 'hdrl'; its 'strl' lists hold the stream headers in order.
  uint8_t chunk[12];
  if (!ReadAt(f.get(), 12, chunk, sizeof chunk) || !Is(chunk, "LIST") || !Is(chunk + 8, "hdrl"))
    return false;
  const long hdrlEnd = 12 + 8 + static_cast<long>(U32(chunk + 4));
  size_t stream = 0;
  bool ok = true;
  for (long at = 24; at + 8 <= hdrlEnd && stream < values.size();) {
    if (!ReadAt(f.get(), at, chunk, 12)) return false;
    const long size = static_cast<long>(U32(chunk + 4));
    if (Is(chunk, "LIST") && Is(chunk + 8, "strl")) {
      uint8_t sub[8];
      if (ReadAt(f.get(), at + 12, sub, sizeof sub) && Is(sub, "strh"))
        ok = Patch(f.get(), at + 20, U32(sub + 4), values[stream]) && ok;
      ++stream;
    }
    at += 8 + size + (size & 1);
  }
  return std::fflush(f.get()) == 0 && ok && stream == values.size();
}

}  // namespace plat::ffmpeg
