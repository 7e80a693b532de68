// The capture loop's timing rule. The file's time axis is the frame index,
// I = elapsed / period rounded half to even; a frame is written when its
// index is new (or 0), and skipped indexes count as dropped frames. Between
// cycles the loop sleeps in slices of a tenth of the period, so that a stop
// is noticed within one slice. The sleep aims at the next period boundary
// after the cycle's own index (an absolute deadline on the elapsed time), so
// that the little each sleep oversleeps is taken off the next one instead of
// adding up until a position is skipped.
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

// The boundary the sleep after a cycle aims at: (I + 1) * period, I being the
// index of the cycle that began `cycleStartMs` after the start. In ms of
// elapsed time, as the loop's clock counts it (unsigned, wraps).
uint32_t NextBoundary(uint32_t cycleStartMs, int periodMs);

// The sleep from `nowMs` until `deadlineMs` (both elapsed ms), in slices of a
// tenth of the period and a rest. Nothing when the deadline has passed.
SleepPlan PlanSleepUntil(int periodMs, uint32_t nowMs, uint32_t deadlineMs);

}  // namespace quillo
