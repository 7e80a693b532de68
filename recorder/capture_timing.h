// The capture loop's timing rule. The file's time axis is the frame index,
// I = elapsed / period rounded half to even; a frame is written when its
// index is new (or 0), and skipped indexes count as dropped frames. Between
// cycles the loop sleeps the rest of the period in slices of a tenth of it,
// so that a stop is noticed within one slice.
#pragma once

#include <cstdint>

namespace quillo {

struct CycleDecision {
  int index = 0;    // FrameIndex of this cycle
  int dropped = 0;  // positions skipped since the last written frame
  bool write = false;
};

class CaptureTiming {
 public:
  explicit CaptureTiming(int periodMs) : period_(periodMs > 0 ? periodMs : 1) {}

  // Decides for a frame captured `elapsedMs` after the start; call Written()
  // after a good write of that frame.
  CycleDecision Decide(uint32_t elapsedMs) const;
  void Written(const CycleDecision& d, uint32_t elapsedMs);

  int LastIndex() const { return lastIndex_; }
  uint32_t LastWriteMs() const { return lastWriteMs_; }

  // Rounds elapsed / period to the nearest integer, halves to even.
  static int FrameIndexFor(uint32_t elapsedMs, int periodMs);

 private:
  int period_;
  int lastIndex_ = 0;
  uint32_t lastWriteMs_ = 0;
};

// The sleep after a cycle that took `cycleMs`: `slices` sleeps of `slice` ms,
// then `rest` ms. Nothing when the cycle took the whole period or longer.
struct SleepPlan {
  uint32_t slice = 1;
  uint32_t slices = 0;
  uint32_t rest = 0;
};
SleepPlan PlanSleep(int periodMs, uint32_t cycleMs);

}  // namespace quillo
