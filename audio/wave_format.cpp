/*
 * Builds, describes and measures wave formats. The fixed PCM list is turned into records by
 * arithmetic on the enum value, so the order of TPCMFormat is part of the logic. The time and size
 * conversions all go through MulDiv and differ only in how they round to whole sample frames.
 */
#include "audio/wave_format.h"

#include <cstdio>
#include <cstring>

namespace audio {

// Smaller sizes are raised to the fixed record size, so get() can be read without a size check.
WaveFormatRecord::WaveFormatRecord(size_t size)
    : bytes_(size < sizeof(WaveFormatEx) ? sizeof(WaveFormatEx) : size, 0) {}

WaveFormatRecord::WaveFormatRecord(const WaveFormatEx& f) : bytes_(sizeof(WaveFormatEx), 0) {
  // Only the fixed part is copied. cbSize is then cleared because the extra bytes it announced are
  // not in this block.
  std::memcpy(bytes_.data(), &f, sizeof f);
  get()->cbSize = 0;
}

// For example, cbSize 32 needs 50 bytes; in an 18-byte block the result is 0, which tells the
// caller not to trust cbSize.
size_t WaveFormatRecord::RecordSize() const {
  size_t n = sizeof(WaveFormatEx) + get()->cbSize;
  return n <= bytes_.size() ? n : 0;
}

// Out-of-range arguments are clamped, not refused: rate 9 becomes index 4, and any nonzero
// channels value means stereo. Stereo 16 bit gives (32 + 4) / 8 = 4 bytes per frame, and at 44100
// Hz 176400 bytes per second.
void SetPCMWaveFormat(WaveFormatEx* f, int channels, int rate, int bits) {
  f->wFormatTag = plat::WAVE_FORMAT_PCM;
  f->nChannels = channels == 0 ? 1 : 2;
  f->nSamplesPerSec = plat::kPCMRates[rate < 0 ? 0 : rate > 4 ? 4 : rate];
  f->wBitsPerSample = bits == 0 ? 8 : 16;
  f->nBlockAlign = static_cast<uint16_t>((f->nChannels * f->wBitsPerSample + 4) / 8);
  f->nAvgBytesPerSec = f->nBlockAlign * f->nSamplesPerSec;
  f->cbSize = 0;
}

void PCMFormatToWaveFormat(WaveFormatEx* f, TPCMFormat value) {
  if (value == nonePCM || value >= kPCMFormatCount) return;
  // Splits the zero-based value into its parts. Stereo16bit44100Hz is 16, so v is 15: 15 % 2 = 1
  // is stereo, 15 / 4 = 3 is 44100 Hz and (15 % 4) / 2 = 1 is 16 bit.
  const int v = value - 1;
  SetPCMWaveFormat(f, v % 2, v / 4, (v % 4) / 2);
}

std::string WaveFormatTagName(uint16_t tag) {
  switch (tag) {
    case 1: return "PCM";
    case 2: return "Microsoft ADPCM";
    case 3: return "PCM IEEE";
    case 4: return "VSELP";
    case 5: return "CSVD";
    case 6: return "A-Law";
    case 7: return "u-Law";
    case 8: return "DTS";
    case 17: return "IMA ADPCM";
    case 49: return "GSM 6.10";
    case 67: return "Microsoft G.723.1";
    case 80: return "MPEG";
    case 85: return "MPEG Layer-3";
    default: return "";
  }
}

// Gives text such as "PCM: 44.100 kHz, 16 Bit, Stereo". The bit part is left out when the format
// has no sample size, and the name when the tag is unknown.
std::string DescribeWaveFormat(const WaveFormatEx& f) {
  char buf[128];
  const double khz = f.nSamplesPerSec / 1000.0;
  const char* layout = f.nChannels == 1 ? "Mono" : f.nChannels == 2 ? "Stereo" : nullptr;
  if (f.wBitsPerSample == 0) {
    if (layout)
      std::snprintf(buf, sizeof buf, "%.3f kHz, %s", khz, layout);
    else
      std::snprintf(buf, sizeof buf, "%.3f kHz, %d Ch", khz, f.nChannels);
  } else if (layout) {
    std::snprintf(buf, sizeof buf, "%.3f kHz, %d Bit, %s", khz, f.wBitsPerSample, layout);
  } else {
    std::snprintf(buf, sizeof buf, "%.3f kHz, %d Bit, %d Ch", khz, f.wBitsPerSample,
                  f.nChannels);
  }
  std::string name = WaveFormatTagName(f.wFormatTag);
  return name.empty() ? std::string(buf) : name + ": " + buf;
}

int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  // The product of two 64-bit values needs 128 bits. Signs are taken off before half the divisor
  // is added, so halves round away from zero: -5 * 1 / 2 becomes (5 + 1) / 2 = 3, then -3.
  const __int128 p = static_cast<__int128>(a) * b;
  const bool neg = (p < 0) != (c < 0);
  const __int128 ap = p < 0 ? -p : p;
  const __int128 ac = c < 0 ? -static_cast<__int128>(c) : c;
  const __int128 q = (ap + ac / 2) / ac;
  return static_cast<int64_t>(neg ? -q : q);
}

// At 44100 bytes per second with 4-byte frames, 25 ms is 1102.5 bytes, rounded to 1103 and then
// raised to 1104.
uint32_t TimeToBytesUp(const WaveFormatEx& f, uint32_t ms) {
  int64_t bytes = MulDiv(ms, f.nAvgBytesPerSec, 1000);
  if (f.nBlockAlign > 1 && bytes % f.nBlockAlign != 0)
    bytes += f.nBlockAlign - bytes % f.nBlockAlign;
  return static_cast<uint32_t>(bytes);
}

// The same 25 ms gives 1103 and is cut to 1100, so an offset never falls inside a frame.
uint32_t TimeToBytesDown(const WaveFormatEx& f, uint32_t ms) {
  int64_t bytes = MulDiv(f.nAvgBytesPerSec, ms, 1000);
  if (f.nBlockAlign >= 2) bytes -= bytes % f.nBlockAlign;
  return static_cast<uint32_t>(bytes);
}

uint32_t BytesToTime(const WaveFormatEx& f, uint32_t bytes) {
  if (f.nAvgBytesPerSec == 0) return 0;
  return static_cast<uint32_t>(MulDiv(1000, bytes, f.nAvgBytesPerSec));
}

}  // namespace audio
