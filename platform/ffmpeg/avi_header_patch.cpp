// An AVI file's 'strh' chunks: read as they stand, and the values libavformat
// does not take from its caller (flags, priority, language, quality, suggested
// buffer size, frame rectangle) written into a finished file's headers.
#include <algorithm>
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
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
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

AVISTREAMINFO Parse(const uint8_t* h) {
  AVISTREAMINFO i;
  i.fccType = U32(h);
  i.fccHandler = U32(h + 4);
  i.dwFlags = U32(h + 8);
  i.wPriority = U16(h + 12);
  i.wLanguage = U16(h + 14);
  i.dwInitialFrames = U32(h + 16);
  i.dwScale = U32(h + 20);
  i.dwRate = U32(h + 24);
  i.dwStart = U32(h + 28);
  i.dwLength = U32(h + 32);
  i.dwSuggestedBufferSize = U32(h + 36);
  i.dwQuality = U32(h + 40);
  i.dwSampleSize = U32(h + 44);
  i.rcFrame = {static_cast<int16_t>(U16(h + 48)), static_cast<int16_t>(U16(h + 50)),
               static_cast<int16_t>(U16(h + 52)), static_cast<int16_t>(U16(h + 54))};
  return i;
}

}  // namespace

std::vector<AVISTREAMINFO> ReadStreamHeaders(const std::string& path) {
  std::vector<AVISTREAMINFO> out;
  File f(std::fopen(path.c_str(), "rb"), std::fclose);
  uint8_t head[24];
  if (!f || !ReadAt(f.get(), 0, head, sizeof head) || !Is(head, "RIFF") || !Is(head + 8, "AVI ") ||
      !Is(head + 12, "LIST") || !Is(head + 20, "hdrl"))
    return out;
  // The header list is read whole, up to a size no real header comes near.
  const uint32_t hdrlSize = std::min<uint32_t>(U32(head + 16), 1u << 20);
  if (hdrlSize < 4) return out;
  const size_t end = hdrlSize - 4;
  std::vector<uint8_t> hdrl(end);
  if (!ReadAt(f.get(), 24, hdrl.data(), end)) return out;
  for (size_t at = 0; at + 8 <= end;) {
    const uint32_t size = U32(&hdrl[at + 4]);
    if (Is(&hdrl[at], "LIST") && at + 12 <= end && Is(&hdrl[at + 8], "strl")) {
      // A stream list without a whole header would shift every later stream.
      if (at + 20 + 56 > end || !Is(&hdrl[at + 12], "strh") || U32(&hdrl[at + 16]) < 56) return {};
      out.push_back(Parse(&hdrl[at + 20]));
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

StreamHeaderValues HeaderValues(const AVISTREAMINFO& info) {
  StreamHeaderValues v;
  v.fccType = info.fccType;
  v.dwFlags = info.dwFlags;
  v.wPriority = info.wPriority;
  v.wLanguage = info.wLanguage;
  v.dwSuggestedBufferSize = info.dwSuggestedBufferSize;
  v.dwQuality = info.dwQuality;
  v.rcFrame = info.rcFrame;
  return v;
}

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
