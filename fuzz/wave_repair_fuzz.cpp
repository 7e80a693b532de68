// The start-up recovery over any file named like a recording's sound (see
// repair_check.h): the repair of its sizes, then the silence that pads it to
// its picture's end (a length taken from the input's first byte, up to 0.255 s).
#include "audio/wave_repair.h"
#include "fuzz/repair_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzcheck::ScratchPath("wave-repair", ".wav");
  const double picture = size > 0 ? data[0] / 1000.0 : 0;
  return fuzzcheck::CheckRepair(path, data, size, [picture](const std::string& p) {
    const audio::WaveRepairResult repaired = audio::RepairUnfinishedWave(p).result;
    const audio::WaveRepairResult padded = audio::PadWaveWithSilence(p, picture).result;
    if (repaired == audio::WaveRepairResult::Repaired || padded == audio::WaveRepairResult::Repaired)
      return fuzzcheck::RepairOutcome::Repaired;
    if (repaired == audio::WaveRepairResult::Whole) return fuzzcheck::RepairOutcome::Whole;
    return fuzzcheck::RepairOutcome::Other;
  });
}
