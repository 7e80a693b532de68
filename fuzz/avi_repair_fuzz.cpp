// The start-up repair over any file named like a recording (see repair_check.h).
#include "fuzz/repair_check.h"
#include "platform/ffmpeg/avi_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzcheck::ScratchPath("avi-repair", ".avi");
  return fuzzcheck::CheckRepair(path, data, size, [](const std::string& p) {
    switch (plat::RepairUnfinishedAvi(p).result) {
      case plat::AviRepairResult::Repaired: return fuzzcheck::RepairOutcome::Repaired;
      case plat::AviRepairResult::Whole: return fuzzcheck::RepairOutcome::Whole;
      default: return fuzzcheck::RepairOutcome::Other;
    }
  });
}
