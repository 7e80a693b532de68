// Geometry of range scanning: rectangles, points, the shapes of the range
// cells and the polygons of the polygon shapes.
//
// Coordinates are pixels with (0, 0) the top-left corner of a bitmap. A
// rectangle's Right and Bottom are exclusive, and a polygon's points lie on
// pixel edges: a pixel belongs to a shape when its centre (x + 0.5, y + 0.5)
// lies inside it.
#pragma once

#include <cstdint>
#include <vector>

namespace effects {

struct TPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TPoint&) const = default;
};
using TPoints = std::vector<TPoint>;

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;   // exclusive
  int Bottom = 0;  // exclusive
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

// Shape of a range cell. Triangles point up (0), right (1), down (2) and
// left (3).
enum TRangeType {
  rtRect,
  rtEllipse,
  rtFrame,
  rtStar5,
  rtStar6,
  rtTriangle0,
  rtTriangle1,
  rtTriangle2,
  rtTriangle3,
  rtRhomb,
  rtCross
};

// True for the kinds whose shape is the polygon of TShapePoints.
bool IsPolygonRange(TRangeType kind);

// The polygon of a polygon range kind inside Rect shrunk by Margin on every
// side: a triangle of 3 points, a rhomb of 4 (the middles of the sides) or a
// cross of 12 (arms a third of the width and height thick).
class TShapePoints {
 public:
  int Margin = 2;
  TRect Rect;
  TRangeType Kind = rtTriangle0;

  // Clockwise from the first point. Empty for the other kinds, when the
  // margins leave no room and when a corner of the polygon (a negative margin
  // widens it) lies outside int's range.
  TPoints Points() const;
};

// Whether (x, y) lies inside the polygon (even-odd rule).
bool InsidePolygon(const TPoints& polygon, double x, double y);

// The shape of a Width x Height cell: one byte per pixel, row by row, 1 for a
// pixel inside the shape and 0 outside. rtRect covers the cell; rtEllipse is
// the ellipse touching its sides; rtFrame is the cell's border, max(1,
// Margin) pixels wide; the stars are regular, point upward and touch the
// ellipse; the polygon kinds take their polygon from a TShapePoints with the
// given Margin. Empty for an empty cell.
std::vector<uint8_t> CellShape(TRangeType kind, int Width, int Height, int Margin);

}  // namespace effects
