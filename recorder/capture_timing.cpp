/*
 * Maps elapsed milliseconds to frame indices and plans sleeps in short slices. Decide only
 * compares with the last written index; Written must follow a written frame to move it on.
 */
#include "recorder/capture_timing.h"

namespace quillo {

// Rounds to the nearest frame, ties to the even index: at period 100, 250 gives 2 and 350 gives 4.
int CaptureTiming::FrameIndexFor(uint32_t elapsedMs, int periodMs) {
  const uint64_t p = static_cast<uint64_t>(periodMs > 0 ? periodMs : 1);
  const uint64_t q = elapsedMs / p;
  const uint64_t r = elapsedMs % p;
  uint64_t index = q;
  if (2 * r > p || (2 * r == p && (q & 1) == 1)) ++index;
  return static_cast<int>(index);
}

CycleDecision CaptureTiming::Decide(uint32_t elapsedMs) const {
  CycleDecision d;
  d.index = FrameIndexFor(elapsedMs, period_);
  // Going from index 3 to 6 counts 2 dropped.
  if (d.index - lastIndex_ > 1) d.dropped = d.index - lastIndex_ - 1;
  d.write = d.index == 0 || d.index > lastIndex_;
  return d;
}

void CaptureTiming::Written(const CycleDecision& d, uint32_t elapsedMs) {
  lastWriteMs_ = elapsedMs;
  lastIndex_ = d.index;
}

SleepPlan PlanSleep(int periodMs, uint32_t cycleMs) {
  SleepPlan plan;
  const uint32_t p = static_cast<uint32_t>(periodMs > 0 ? periodMs : 1);
  // Periods under 10 would give a zero slice and a division by zero.
  plan.slice = p / 10 > 0 ? p / 10 : 1;
  if (p > cycleMs) {
    const uint32_t left = p - cycleMs;
    plan.slices = left / plan.slice;
    plan.rest = left - plan.slices * plan.slice;
  }
  return plan;
}

// Rounding applies here too: at period 100, a start of 260 is frame 3, so the boundary is 400.
uint32_t NextBoundary(uint32_t cycleStartMs, int periodMs) {
  const uint32_t p = static_cast<uint32_t>(periodMs > 0 ? periodMs : 1);
  const uint32_t index = static_cast<uint32_t>(CaptureTiming::FrameIndexFor(cycleStartMs, periodMs));
  return (index + 1) * p;
}

SleepPlan PlanSleepUntil(int periodMs, uint32_t nowMs, uint32_t deadlineMs) {
  SleepPlan plan;
  const uint32_t p = static_cast<uint32_t>(periodMs > 0 ? periodMs : 1);
  plan.slice = p / 10 > 0 ? p / 10 : 1;
  // Signed distance, so a deadline just behind a wrapped clock still counts
  // as passed.
  const int32_t left = static_cast<int32_t>(deadlineMs - nowMs);
  if (left > 0) {
    const uint32_t l = static_cast<uint32_t>(left);
    plan.slices = l / plan.slice;
    plan.rest = l - plan.slices * plan.slice;
  }
  return plan;
}

}  // namespace quillo
