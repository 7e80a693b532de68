// Operations on PCM sample buffers (8-bit unsigned around 128, 16-bit signed
// little-endian around 0) and conversion between wave formats. Stateless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/wave_format.h"

namespace audio {

// Peak of the positive half of the wave, 0..100; -1 when the format is not
// 8- or 16-bit PCM.
int PCMPeakLevel(const void* data, size_t bytes, const WaveFormatEx& f);

// Each returns false and leaves the buffer alone unless the format is 8- or
// 16-bit PCM.
bool PCMReverse(void* data, size_t bytes, const WaveFormatEx& f);
bool PCMFillSilence(void* data, size_t bytes, const WaveFormatEx& f);
bool PCMChangeVolume(void* data, size_t bytes, const WaveFormatEx& f, int percent);
// Output sample j = sum of the sources' sample j / number of sources; a source
// shorter than the output gives the zero level for what it lacks.
bool PCMMix(const std::vector<std::pair<const void*, size_t>>& sources, size_t count,
            const WaveFormatEx& f, size_t out_bytes, void* out);

// Converts `src_bytes` of `src_fmt` sound to `dst_fmt`; `converted` receives
// the bytes produced (empty when none). True when the converter succeeded.
bool ACMConvert(const WaveFormatEx& src_fmt, const void* src, size_t src_bytes,
                size_t* converted_bytes, std::vector<uint8_t>* converted,
                const WaveFormatEx& dst_fmt);

}  // namespace audio
