/*
 * Measures, edits and mixes raw sample buffers one sample at a time, with a separate branch for
 * each sample width. The two format tests pick the branch, and a format that fits neither is
 * refused through the return value. The channel count is not consulted: interleaved samples are
 * treated as one run. Conversion between formats is handed to the platform's converter.
 */
#include "audio/pcm.h"

#include <algorithm>
#include <cstring>

#include "platform/pulse/sound_convert.h"

namespace audio {

namespace {

bool IsPcm8(const WaveFormatEx& f) { return f.wFormatTag == 1 && f.wBitsPerSample == 8; }
bool IsPcm16(const WaveFormatEx& f) { return f.wFormatTag == 1 && f.wBitsPerSample == 16; }

// 16-bit samples are read and written byte-wise: buffers need no alignment.
int16_t Get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

int PCMPeakLevel(const void* data, size_t bytes, const WaveFormatEx& f) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (IsPcm8(f)) {
    int m = 0;
    // Only the highest byte counts: 255 gives 127 * 100 / 127 = 100, and a buffer that never rises
    // above 128, or an empty one, gives 0.
    for (size_t i = 0; i < bytes; ++i) m = std::max<int>(m, p[i]);
    return m >= 128 ? (m - 128) * 100 / 127 : 0;
  }
  if (IsPcm16(f)) {
    int m = 0;
    // The bound i + 1 keeps a trailing odd byte out. Negative samples never beat the starting 0.
    for (size_t i = 0; i + 1 < bytes; i += 2) m = std::max<int>(m, Get16(p + i));
    return m * 100 / 32767;
  }
  return -1;
}

bool PCMReverse(void* data, size_t bytes, const WaveFormatEx& f) {
  auto* p = static_cast<uint8_t*>(data);
  if (IsPcm8(f)) {
    std::reverse(p, p + bytes);
    return true;
  }
  if (IsPcm16(f)) {
    size_t n = bytes / 2;
    // j is one past the right-hand sample. Five samples swap 0 with 4 and 1 with 3, then stop at i
    // = 2, j = 3 with the middle one in place. Both bytes of a sample move together, which keeps
    // their order.
    for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
      std::swap(p[2 * i], p[2 * (j - 1)]);
      std::swap(p[2 * i + 1], p[2 * (j - 1) + 1]);
    }
    return true;
  }
  return false;
}

bool PCMFillSilence(void* data, size_t bytes, const WaveFormatEx& f) {
  if (IsPcm8(f)) {
    std::memset(data, 128, bytes);
    return true;
  }
  if (IsPcm16(f)) {
    std::memset(data, 0, bytes - bytes % 2);
    return true;
  }
  return false;
}

bool PCMChangeVolume(void* data, size_t bytes, const WaveFormatEx& f, int percent) {
  auto* p = static_cast<uint8_t*>(data);
  // percent is a change, not a target: 0 keeps the level, -100 gives silence, and 50 turns a
  // distance of 72 into 108. The 64-bit product cannot overflow before the clamp.
  auto scale = [percent](int64_t d) { return d + d * percent / 100; };
  if (IsPcm8(f)) {
    // Scaling works on the distance from 128: at +50, 200 becomes 128 + 108 = 236, while 240 would
    // reach 296 and is held at 255.
    for (size_t i = 0; i < bytes; ++i)
      p[i] = static_cast<uint8_t>(std::clamp<int64_t>(128 + scale(p[i] - 128), 0, 255));
    return true;
  }
  if (IsPcm16(f)) {
    for (size_t i = 0; i + 1 < bytes; i += 2)
      Put16(p + i, static_cast<int>(std::clamp<int64_t>(scale(Get16(p + i)), -32767, 32767)));
    return true;
  }
  return false;
}

bool PCMMix(const std::vector<std::pair<const void*, size_t>>& sources, size_t count,
            const WaveFormatEx& f, size_t out_bytes, void* out) {
  if (!IsPcm8(f) && !IsPcm16(f)) return false;
  // Cut to the list's length so that the divisor matches the sources really read; zero is refused
  // next, before it can divide.
  count = std::min(count, sources.size());
  if (count == 0 || !out) return false;
  auto* o = static_cast<uint8_t*>(out);
  const int n = static_cast<int>(count);
  if (IsPcm8(f)) {
    for (size_t j = 0; j < out_bytes; ++j) {
      int sum = 0;
      for (size_t s = 0; s < count; ++s) {
        const auto* p = static_cast<const uint8_t*>(sources[s].first);
        // An ended source still counts in the divisor: 200 mixed with one gives (200 + 128) / 2 =
        // 164.
        sum += j < sources[s].second ? p[j] : 128;
      }
      o[j] = static_cast<uint8_t>(sum / n);
    }
  } else {
    for (size_t j = 0; j + 1 < out_bytes; j += 2) {
      int64_t sum = 0;
      for (size_t s = 0; s < count; ++s) {
        const auto* p = static_cast<const uint8_t*>(sources[s].first);
        sum += j + 1 < sources[s].second ? Get16(p + j) : 0;
      }
      Put16(o + j, static_cast<int>(sum / n));
    }
  }
  return true;
}

bool ACMConvert(const WaveFormatEx& src_fmt, const void* src, size_t src_bytes,
                size_t* converted_bytes, std::vector<uint8_t>* converted,
                const WaveFormatEx& dst_fmt) {
  std::vector<uint8_t> out;
  bool ok = plat::ConvertSound(src_fmt, static_cast<const uint8_t*>(src), src_bytes, dst_fmt,
                               &out);
  // The size is taken before the move below empties out. Both results are filled on failure too.
  if (converted_bytes) *converted_bytes = out.size();
  if (converted) *converted = std::move(out);
  return ok;
}

}  // namespace audio
