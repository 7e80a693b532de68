// The start-up repair over any file named like a recording's sound (see repair_check.h).
#include "audio/wave_repair.h"
#include "fuzz/repair_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzcheck::ScratchPath("wave-repair", ".wav");
  return fuzzcheck::CheckRepair(path, data, size, [](const std::string& p) {
    switch (audio::RepairUnfinishedWave(p).result) {
      case audio::WaveRepairResult::Repaired: return fuzzcheck::RepairOutcome::Repaired;
      case audio::WaveRepairResult::Whole: return fuzzcheck::RepairOutcome::Whole;
      default: return fuzzcheck::RepairOutcome::Other;
    }
  });
}
