#include "recorder/capture_timing.h"

#include <gtest/gtest.h>

using quillo::CaptureTiming;

TEST(CaptureTiming, IndexRoundsHalfToEven) {
  struct Case {
    uint32_t elapsed;
    int index;
  } cases[] = {{0, 0}, {49, 0}, {50, 0}, {51, 1}, {150, 2}, {250, 2}, {260, 3}, {350, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(CaptureTiming::FrameIndexFor(c.elapsed, 100), c.index) << c.elapsed;
}

TEST(CaptureTiming, SlowCycleDropsAndSameIndexIsNotWrittenExceptZero) {
  CaptureTiming t(100);
  // Frames whose index rounds to 0 are all written at position 0.
  for (uint32_t e : {0u, 20u, 40u}) {
    auto d = t.Decide(e);
    EXPECT_EQ(d.index, 0);
    EXPECT_TRUE(d.write);
    t.Written(d, e);
  }
  auto d = t.Decide(100);
  EXPECT_TRUE(d.write);
  EXPECT_EQ(d.dropped, 0);
  t.Written(d, 100);
  // Within half a period of the last write: the same index, not written.
  d = t.Decide(140);
  EXPECT_EQ(d.index, 1);
  EXPECT_FALSE(d.write);
  // A cycle of 2.6 periods: the index moves by 3, two positions dropped.
  d = t.Decide(360);
  EXPECT_EQ(d.index, 4);
  EXPECT_EQ(d.dropped, 2);
  EXPECT_TRUE(d.write);
}

TEST(CaptureTiming, SleepPlanInTenthsOfThePeriod) {
  struct Case {
    int period;
    uint32_t took;
    uint32_t slice, slices, rest;
  } cases[] = {{100, 0, 10, 10, 0}, {100, 37, 10, 6, 3}, {100, 100, 10, 0, 0},
               {100, 260, 10, 0, 0}, {5, 2, 1, 3, 0},   {33, 10, 3, 7, 2}};
  for (const Case& c : cases) {
    const auto p = quillo::PlanSleep(c.period, c.took);
    EXPECT_EQ(p.slice, c.slice);
    EXPECT_EQ(p.slices, c.slices) << c.period << "/" << c.took;
    EXPECT_EQ(p.rest, c.rest) << c.period << "/" << c.took;
  }
}

// The sleep aims at the boundary after the cycle's own position: a cycle that
// started late or early by less than half a period still ends at the next
// boundary, so oversleeping never adds up to a skipped position.
TEST(CaptureTiming, SleepAimsAtTheNextBoundary) {
  struct Case {
    uint32_t start, now;  // elapsed ms at the cycle's start and end
    uint32_t boundary, slices, rest;
  } cases[] = {
      {0, 0, 100, 10, 0},       // on time, no work
      {103, 140, 200, 6, 0},    // 3 ms late: the next sleep is 3 ms shorter
      {198, 230, 300, 7, 0},    // 2 ms early: still the boundary after its own position
      {160, 170, 300, 13, 0},   // more than half a period late: position 2, boundary 300
      {100, 260, 200, 0, 0},    // the cycle ran past the boundary: no sleep
      {100, 200, 200, 0, 0},    // exactly at the boundary
  };
  for (const Case& c : cases) {
    const uint32_t b = quillo::NextBoundary(c.start, 100);
    EXPECT_EQ(b, c.boundary) << c.start;
    const auto p = quillo::PlanSleepUntil(100, c.now, b);
    EXPECT_EQ(p.slice, 10u);
    EXPECT_EQ(p.slices, c.slices) << c.start << "/" << c.now;
    EXPECT_EQ(p.rest, c.rest) << c.start << "/" << c.now;
  }
  // A deadline a little behind a clock that wrapped counts as passed.
  const auto passed = quillo::PlanSleepUntil(100, 5, 4294967290u);
  EXPECT_EQ(passed.slices + passed.rest, 0u);
  const auto ahead = quillo::PlanSleepUntil(33, 4294967290u, 20);  // 26 ms ahead across the wrap
  EXPECT_EQ(ahead.slice, 3u);
  EXPECT_EQ(ahead.slices, 8u);
  EXPECT_EQ(ahead.rest, 2u);
}

// Simulated cycles of 40 ms whose every sleep oversleeps by 0.4 ms, read on a
// clock of whole milliseconds: 100 cycles fill 100 positions, none skipped.
TEST(CaptureTiming, OversleepDoesNotAddUp) {
  CaptureTiming t(100);
  double now = 0;  // true time, ms
  int dropped = 0, written = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    const uint32_t e = static_cast<uint32_t>(now);
    const auto d = t.Decide(e);
    dropped += d.dropped;
    if (d.write) t.Written(d, e), ++written;
    now += 40;
    const auto plan = quillo::PlanSleepUntil(100, static_cast<uint32_t>(now), quillo::NextBoundary(e, 100));
    for (uint32_t i = 0; i < plan.slices; ++i) now += plan.slice + 0.4;
    if (plan.rest) now += plan.rest + 0.4;
  }
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(written, 100);
  EXPECT_EQ(t.LastIndex(), 99);
}
