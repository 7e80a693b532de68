// Range scanning: cells, the shapes inside them, and the polygons of the
// polygon shapes.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "effects/effects.h"

namespace {

using effects::TEffects;
using effects::TPixelRef;
using effects::TRangeType;
using effects::TRect;

struct Seen {
  int index;
  TRect rect;
};

// Runs ScanRange and records what the handler got for every pixel (x, y).
std::map<std::pair<int, int>, Seen> ScanCells(TEffects& engine, plat::Bitmap& bmp, int cell_w, int cell_h) {
  std::map<std::pair<int, int>, Seen> seen;
  engine.OnScanRange = [&](const TPixelRef&, int& x, int& y, int index, const TRect& rect, void* data,
                           bool&) {
    EXPECT_EQ(data, &seen);
    EXPECT_TRUE(seen.emplace(std::pair{x / engine.BytesPerPixelValue(), y}, Seen{index, rect}).second);
  };
  EXPECT_TRUE(engine.ScanRange(bmp, cell_w, cell_h, &seen));
  return seen;
}

TEST(EffectsRange, DefaultsAndOwnedObjects) {
  TEffects engine;
  EXPECT_EQ(engine.RangeType, effects::rtRect);
  EXPECT_TRUE(engine.TransparentRange);
  EXPECT_EQ(engine.ShapePoints.Margin, 2);
  EXPECT_EQ(engine.ShapePoints.Kind, effects::rtTriangle0);
  EXPECT_TRUE(engine.ShapePoints.Rect.Empty());
  EXPECT_TRUE(engine.MaskBitmap.Empty());
  EXPECT_FALSE(engine.OnImport || engine.OnExport || engine.OnScanRange);

  // The margin of an assigned shape is the one range scanning draws with: a
  // frame one pixel wide, then two (the whole 4 x 4 cell).
  engine.RangeType = effects::rtFrame;
  int inside = 0;
  engine.OnScanRange = [&](const TPixelRef&, int&, int&, int, const TRect&, void*, bool&) { ++inside; };
  plat::Bitmap bmp(4, 4, 32);
  effects::TShapePoints shape;
  for (const auto& [margin, count] : {std::pair{1, 12}, std::pair{2, 16}}) {
    shape.Margin = margin;
    engine.ShapePoints = shape;
    inside = 0;
    ASSERT_TRUE(engine.ScanRange(bmp, 4, 4, nullptr));
    EXPECT_EQ(inside, count) << "margin " << margin;
  }
}

TEST(EffectsRange, PolygonsOfThePolygonKinds) {
  effects::TShapePoints shape;
  shape.Rect = {10, 20, 20, 30};  // margin 2: the polygon lies in (12, 22) .. (18, 28)
  const struct {
    TRangeType kind;
    size_t count;
    effects::TPoint first;
  } cases[] = {
      {effects::rtTriangle0, 3, {15, 22}},  // tip at the top middle
      {effects::rtTriangle1, 3, {12, 22}},  // tip at the right: its first point at the top left
      {effects::rtTriangle2, 3, {12, 22}},
      {effects::rtTriangle3, 3, {18, 22}},
      {effects::rtRhomb, 4, {15, 22}},
      {effects::rtCross, 12, {14, 22}},  // arms a third thick: 12 + 6 / 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    shape.Kind = c.kind;
    const effects::TPoints points = shape.Points();
    ASSERT_EQ(points.size(), c.count);
    EXPECT_EQ(points[0], c.first);
    for (const auto& p : points) {
      EXPECT_TRUE(p.X >= 12 && p.X <= 18 && p.Y >= 22 && p.Y <= 28) << p.X << "," << p.Y;
    }
  }
  // The tips of the four triangles: up, right, down, left.
  shape.Kind = effects::rtTriangle1;
  EXPECT_EQ(shape.Points()[1], (effects::TPoint{18, 25}));
  shape.Kind = effects::rtTriangle2;
  EXPECT_EQ(shape.Points()[2], (effects::TPoint{15, 28}));
  shape.Kind = effects::rtTriangle3;
  EXPECT_EQ(shape.Points()[2], (effects::TPoint{12, 25}));

  // Other kinds have no polygon, nor has a rectangle the margins use up.
  for (TRangeType kind : {effects::rtRect, effects::rtEllipse, effects::rtFrame, effects::rtStar5}) {
    shape.Kind = kind;
    EXPECT_TRUE(shape.Points().empty()) << kind;
  }
  shape.Kind = effects::rtRhomb;
  shape.Rect = {0, 0, 4, 10};
  EXPECT_TRUE(shape.Points().empty());
  shape.Margin = 1;
  EXPECT_EQ(shape.Points().size(), 4u);
}

// Whether pixel (x, y) of a bitmap is handed on, and with which cell.
TEST(EffectsRange, ShapesProbedAtKnownPixels) {
  const struct {
    TRangeType kind;
    int margin, cell, width, height, x, y;
    int index;  // -1: passed over
  } cases[] = {
      // Ellipse touching the sides of 10 x 10 cells, two cells side by side.
      {effects::rtEllipse, 2, 10, 20, 10, 5, 5, 0},
      {effects::rtEllipse, 2, 10, 20, 10, 15, 5, 1},
      {effects::rtEllipse, 2, 10, 20, 10, 1, 1, 0},   // just inside the curve
      {effects::rtEllipse, 2, 10, 20, 10, 0, 1, -1},  // just outside it
      {effects::rtEllipse, 2, 10, 20, 10, 10, 0, -1},
      {effects::rtEllipse, 2, 10, 20, 10, 19, 5, 1},
      // The cut cell at the right of a 15-wide bitmap gets a 5 x 10 ellipse.
      {effects::rtEllipse, 2, 10, 15, 10, 14, 5, 1},
      {effects::rtEllipse, 2, 10, 15, 10, 14, 0, -1},
      // Triangle pointing up inside a 2-pixel margin: rows 3 to 7, widening.
      {effects::rtTriangle0, 2, 10, 10, 10, 5, 1, -1},
      {effects::rtTriangle0, 2, 10, 10, 10, 5, 2, -1},
      {effects::rtTriangle0, 2, 10, 10, 10, 5, 3, 0},
      {effects::rtTriangle0, 2, 10, 10, 10, 3, 3, -1},
      {effects::rtTriangle0, 2, 10, 10, 10, 2, 7, 0},
      {effects::rtTriangle0, 2, 10, 10, 10, 7, 7, 0},
      {effects::rtTriangle0, 2, 10, 10, 10, 1, 7, -1},
      {effects::rtTriangle0, 2, 10, 10, 10, 5, 8, -1},
      {effects::rtTriangle0, 0, 10, 10, 10, 5, 9, 0},  // no margin: the base is the cell's bottom
      // Pointing down: wide at the top.
      {effects::rtTriangle2, 2, 10, 10, 10, 2, 2, 0},
      {effects::rtTriangle2, 2, 10, 10, 10, 5, 6, 0},
      {effects::rtTriangle2, 2, 10, 10, 10, 4, 7, -1},
      // Cross of 12 x 12 cells, arms from 4 to 8.
      {effects::rtCross, 0, 12, 12, 12, 5, 0, 0},
      {effects::rtCross, 0, 12, 12, 12, 0, 5, 0},
      {effects::rtCross, 0, 12, 12, 12, 11, 6, 0},
      {effects::rtCross, 0, 12, 12, 12, 3, 3, -1},
      {effects::rtCross, 0, 12, 12, 12, 8, 8, -1},
      {effects::rtRhomb, 0, 10, 10, 10, 1, 4, 0},
      {effects::rtRhomb, 0, 10, 10, 10, 1, 1, -1},
      {effects::rtRhomb, 0, 10, 10, 10, 8, 5, 0},
      // Frame 2 pixels wide.
      {effects::rtFrame, 2, 8, 8, 8, 1, 4, 0},
      {effects::rtFrame, 2, 8, 8, 8, 2, 4, -1},
      {effects::rtFrame, 2, 8, 8, 8, 6, 4, 0},
      {effects::rtFrame, 2, 8, 8, 8, 4, 7, 0},
      // Stars in a 20 x 20 cell: the five-pointed has its lower tips apart,
      // the six-pointed one tip straight down.
      {effects::rtStar5, 2, 20, 20, 20, 10, 10, 0},
      {effects::rtStar5, 2, 20, 20, 20, 10, 3, 0},
      {effects::rtStar5, 2, 20, 20, 20, 13, 5, -1},
      {effects::rtStar5, 2, 20, 20, 20, 10, 17, -1},
      {effects::rtStar5, 2, 20, 20, 20, 0, 0, -1},
      {effects::rtStar6, 2, 20, 20, 20, 10, 17, 0},
      {effects::rtStar6, 2, 20, 20, 20, 10, 10, 0},
      // Rectangles cover their cells: 4 x 4 cells on 10 x 6, three to a row.
      {effects::rtRect, 2, 4, 10, 6, 9, 5, 5},
      {effects::rtRect, 2, 4, 10, 6, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " margin " << c.margin << " pixel " << c.x << ","
                                    << c.y);
    TEffects engine;
    engine.RangeType = c.kind;
    engine.ShapePoints.Margin = c.margin;
    plat::Bitmap bmp(c.width, c.height, 32);
    const auto seen = ScanCells(engine, bmp, c.cell, c.cell);
    const auto found = seen.find({c.x, c.y});
    if (c.index < 0) {
      EXPECT_EQ(found, seen.end());
    } else {
      ASSERT_NE(found, seen.end());
      EXPECT_EQ(found->second.index, c.index);
    }
  }
}

TEST(EffectsRange, CellRectanglesAreCutByTheEdgesAndOutsidePixelsReportedWhenNotTransparent) {
  TEffects engine;
  engine.SetPixelSize(effects::pf24bit);
  engine.RangeType = effects::rtEllipse;
  engine.TransparentRange = false;
  plat::Bitmap bmp(15, 10, 24);
  const auto seen = ScanCells(engine, bmp, 10, 10);
  EXPECT_EQ(seen.size(), 150u);  // every pixel, each once
  EXPECT_EQ(seen.at({0, 0}).index, -1);
  EXPECT_EQ(seen.at({0, 0}).rect, (TRect{0, 0, 10, 10}));
  EXPECT_EQ(seen.at({12, 5}).index, 1);
  EXPECT_EQ(seen.at({12, 5}).rect, (TRect{10, 0, 15, 10}));
  EXPECT_EQ(seen.at({14, 0}).rect, (TRect{10, 0, 15, 10}));
}

TEST(EffectsRange, RefusesBadInputAndRestoresTheScanHandler) {
  TEffects engine;
  plat::Bitmap bmp(4, 4, 32), empty;
  int calls = 0;
  EXPECT_FALSE(engine.ScanRange(bmp, 2, 2, nullptr));  // no handler
  engine.OnScanRange = [&](const TPixelRef& ref, int&, int&, int, const TRect&, void*, bool& cont) {
    *ref[0] = 9;
    if (++calls == 3) cont = false;
  };
  EXPECT_FALSE(engine.ScanRange(empty, 2, 2, nullptr));
  EXPECT_FALSE(engine.ScanRange(bmp, 0, 2, nullptr));
  EXPECT_FALSE(engine.ScanRange(bmp, 2, -1, nullptr));
  EXPECT_EQ(calls, 0);

  // A cell larger than the bitmap is the whole bitmap; clearing Continue
  // ends the walk, and the previous OnScan is back afterwards.
  bool previous_called = false;
  engine.OnScan = [&](const TPixelRef&, int&, int&, void*, bool&) { previous_called = true; };
  EXPECT_TRUE(engine.ScanRange(bmp, 1 << 30, 1 << 30, nullptr));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(bmp.ScanLine(0)[8], 9);
  EXPECT_EQ(bmp.ScanLine(0)[12], 0);
  EXPECT_FALSE(previous_called);
  engine.Scan(bmp, nullptr);
  EXPECT_TRUE(previous_called);

  // A handler that throws leaves the previous OnScan in place too.
  engine.OnScanRange = [](const TPixelRef&, int&, int&, int, const TRect&, void*, bool&) {
    throw std::runtime_error("step failed");
  };
  previous_called = false;
  EXPECT_THROW(engine.ScanRange(bmp, 2, 2, nullptr), std::runtime_error);
  engine.Scan(bmp, nullptr);
  EXPECT_TRUE(previous_called);
}

TEST(EffectsRange, MaskedPixelsArePassedOver) {
  TEffects engine;
  engine.Masked = true;
  plat::Bitmap bmp(4, 1, 32);
  plat::Bitmap mask(4, 1, 32);
  for (int b = 0; b < 8; ++b) mask.ScanLine(0)[b] = 0xFF;  // the first two pixels pass
  std::vector<int> xs;
  engine.OnScanRange = [&](const TPixelRef&, int& x, int&, int, const TRect&, void*, bool&) {
    xs.push_back(x / 4);
  };
  ASSERT_TRUE(engine.ScanRange(bmp, 1, 1, nullptr, &mask));
  EXPECT_EQ(xs, (std::vector<int>{0, 1}));
}

}  // namespace
