// Repair of a WAV file whose writer never finished it (killed, power cut):
// the RIFF and "data" sizes still say 0 (or run past the end), although the
// samples are on disk. The sizes are set from the file's length, counting
// whole sample frames; nothing is cut and no byte of sound is dropped from
// the file (a part frame at the end stays behind the data as its pad).
// Anything that is not a RIFF WAVE file with a "data" chunk is left untouched.
#pragma once

#include <cstdint>
#include <string>

namespace audio {

enum class WaveRepairResult { NotWave, Whole, Repaired, Failed };

struct WaveRepairReport {
  WaveRepairResult result = WaveRepairResult::NotWave;
  uint32_t dataSize = 0;  // bytes of samples after the repair
  std::string error;
};

WaveRepairReport RepairUnfinishedWave(const std::string& path);

}  // namespace audio
