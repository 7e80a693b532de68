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
