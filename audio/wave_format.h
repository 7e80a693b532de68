// Sound formats: the fixed PCM list the user picks from, wave format records,
// their descriptions, and time/size arithmetic on a format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pulse/mm_types.h"

namespace audio {

using plat::WaveFormatEx;

enum TPCMFormat : uint8_t {
  nonePCM = 0,
  Mono8Bit8000Hz, Stereo8bit8000Hz, Mono16bit8000Hz, Stereo16bit8000Hz,
  Mono8bit11025Hz, Stereo8bit11025Hz, Mono16bit11025Hz, Stereo16bit11025Hz,
  Mono8bit22050Hz, Stereo8bit22050Hz, Mono16bit22050Hz, Stereo16bit22050Hz,
  Mono8bit44100Hz, Stereo8bit44100Hz, Mono16bit44100Hz, Stereo16bit44100Hz,
  Mono8bit48000Hz, Stereo8bit48000Hz, Mono16bit48000Hz, Stereo16bit48000Hz,
};
constexpr int kPCMFormatCount = 21;

// A wave format record with its extra bytes in one zero-filled block of at
// least 18 bytes. Owned by whoever holds the pointer.
class WaveFormatRecord {
 public:
  explicit WaveFormatRecord(size_t size = sizeof(WaveFormatEx));
  explicit WaveFormatRecord(const WaveFormatEx& f);
  WaveFormatEx* get() { return reinterpret_cast<WaveFormatEx*>(bytes_.data()); }
  const WaveFormatEx* get() const { return reinterpret_cast<const WaveFormatEx*>(bytes_.data()); }
  WaveFormatEx* operator->() { return get(); }
  const WaveFormatEx* operator->() const { return get(); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  // 18 + cbSize when the block holds that many bytes, else 0.
  size_t RecordSize() const;

 private:
  std::vector<uint8_t> bytes_;
};
using PWaveFormat = std::unique_ptr<WaveFormatRecord>;

// Fills the first 18 bytes for values 1..20; nonePCM leaves `f` untouched.
void PCMFormatToWaveFormat(WaveFormatEx* f, TPCMFormat value);
// channels: 0 mono, 1 stereo; rate: 0..4 for 8000..48000 Hz; bits: 0 eight, 1 sixteen.
void SetPCMWaveFormat(WaveFormatEx* f, int channels, int rate, int bits);

std::string WaveFormatTagName(uint16_t tag);
std::string DescribeWaveFormat(const WaveFormatEx& f);

// a * b / c in 64 bits, rounded to the nearest, halves away from zero;
// -1 when c is 0 (the system's MulDiv, widened).
int64_t MulDiv(int64_t a, int64_t b, int64_t c);

// Capture buffer size for `ms`: rounded up to whole sample frames.
uint32_t TimeToBytesUp(const WaveFormatEx& f, uint32_t ms);
// Data offset of time `ms`: rounded down to whole sample frames.
uint32_t TimeToBytesDown(const WaveFormatEx& f, uint32_t ms);
// Milliseconds of `bytes`; 0 when the byte rate is 0.
uint32_t BytesToTime(const WaveFormatEx& f, uint32_t bytes);

}  // namespace audio
