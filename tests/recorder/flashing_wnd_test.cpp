/*
 * Checks the frame window's geometry and region around a capture area, and that a fill colour is
 * kept only once an area has been set.
 */
#include "recorder/flashing_wnd.h"

#include <gtest/gtest.h>

using quillo::TFlashingWnd;

TEST(FlashingWnd, RegionFor100x50HasFourCornerMarks) {
  TFlashingWnd w;
  w.SetArea(200, 100, 100, 50);
  // The window reaches 8 pixels past the area on each side: 200 - 8 = 192, and 100 + 2 * 8 = 116.
  EXPECT_EQ(w.geometry(), QRect(192, 92, 116, 66));
  EXPECT_EQ(w.AreaRect.left, 200);
  // Right and bottom are inclusive: 200 + 100 - 1 = 299.
  EXPECT_EQ(w.AreaRect.right, 299);
  EXPECT_EQ(w.AreaRect.bottom, 149);
  const QRegion& r = w.FrameRegion;
  // Points are relative to the window, so the area covers x 8 to 107 and y 8 to 57.
  struct Probe {
    int x, y;
    bool in;
  } probes[] = {
      {0, 0, true},     {7, 7, true},      {8, 8, false},    // left/top bands touch the area
      {23, 0, true},    {24, 0, false},    {0, 23, true},    {0, 24, false},
      {50, 30, false},  // inside the captured rectangle
      {108, 8, false},  {109, 8, true},    // right band stands one pixel off
      {89, 0, true},    {88, 0, false},    // arms reach 27 from the right edge
      {115, 65, true},  {108, 58, false},  {109, 59, true},
      {0, 39, true},    {0, 38, false},    {58, 0, false},
  };
  for (const Probe& p : probes) EXPECT_EQ(r.contains(QPoint(p.x, p.y)), p.in) << p.x << "," << p.y;
}

TEST(FlashingWnd, FillBeforeAreaPaintsNothing) {
  TFlashingWnd w;
  w.FillFrame(Qt::red);
  EXPECT_FALSE(w.CurrentColor().isValid());
  w.SetArea(0, 0, 100, 50);
  w.FillFrame(QColor(0, 255, 80));
  EXPECT_EQ(w.CurrentColor(), QColor(0, 255, 80));
}
