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

// Lengthens the sound of a whole PCM WAV file with silence until it lasts at
// least `seconds` (whole sample frames), so that a recovered recording's sound
// ends with its picture. Nothing is changed when it lasts as long already or
// the file is not a whole PCM WAV file whose "data" chunk comes last (result
// Whole or NotWave). The silence is written and synced before the sizes, so a
// kill in between leaves the old, valid file with unused bytes behind it; a
// failure (a full disk) takes the added bytes away again: the file is as it
// was, never shorter. Result Repaired when silence was added.
WaveRepairReport PadWaveWithSilence(const std::string& path, double seconds);

}  // namespace audio
