// Conversion of sound between PCM formats (rate, channels, sample size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pulse/mm_types.h"

namespace plat {

// Converts `size` bytes of `src`-format sound into `dst` format, replacing
// `out`. Formats: tag 1 (PCM) with 8, 16 or 32 bits, tag 3 (IEEE float) with
// 32 bits, 1 to 8 channels, rates 1..768000 Hz. False for other formats or
// when the converter fails; `out` is then empty.
bool ConvertSound(const WaveFormatEx& src, const uint8_t* data, size_t size,
                  const WaveFormatEx& dst, std::vector<uint8_t>* out);

}  // namespace plat
