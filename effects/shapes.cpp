/*
 * Turns a cell's kind and size into a mask of one byte per pixel, or into polygon corners in whole
 * pixels. CellShape tests pixel centres: the rectangle is filled outright, the ellipse and frame
 * use a formula, and the stars and polygons go through the even-odd test in Inside.
 * TShapePoints::Points supplies the polygon corners, and an empty list from it leaves the mask all
 * zero. CellShape converts the corners to doubles once before its pixel loop, while InsidePolygon
 * converts them on each call.
 */
#include "effects/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace effects {
namespace {

struct Vertex {
  double x, y;
};

// Even-odd rule: count the edges a ray from (x, y) to the right crosses.
bool Inside(const std::vector<Vertex>& polygon, double x, double y) {
  bool inside = false;
  const size_t n = polygon.size();
  // j trails i by one and starts at the last vertex, so the closing edge is tested too. With no
  // vertices the loop does not run.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const Vertex& a = polygon[i];
    const Vertex& b = polygon[j];
    // The strict comparison on one side only counts a vertex lying exactly at height y once for
    // two edges passing through it. It also skips horizontal edges, so b.y - a.y is never zero in
    // the division.
    if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

// A regular star of `points` tips inside the ellipse touching the sides of a
// Width x Height cell, the first tip at the top. Inner radius: where the
// lines between tips cross (the pentagram's 0.382, the hexagram's 1/sqrt(3)).
std::vector<Vertex> Star(int points, int width, int height) {
  const double pi = std::numbers::pi;
  const double inner = std::cos(2 * pi / points) / std::cos(pi / points);
  const double rx = width / 2.0, ry = height / 2.0;
  std::vector<Vertex> star;
  for (int k = 0; k < 2 * points; ++k) {
    // Y grows downwards, so -pi/2 is the top. Even k are tips and odd k the inner corners halfway
    // between them.
    const double angle = -pi / 2 + k * pi / points;
    const double r = k % 2 == 0 ? 1.0 : inner;
    star.push_back({rx + r * rx * std::cos(angle), ry + r * ry * std::sin(angle)});
  }
  return star;
}

std::vector<Vertex> Vertices(const TPoints& points) {
  std::vector<Vertex> out;
  out.reserve(points.size());
  for (const TPoint& p : points) out.push_back({static_cast<double>(p.X), static_cast<double>(p.Y)});
  return out;
}

}  // namespace

// Relies on the enum order: the polygon kinds must stay contiguous from rtTriangle0 to rtCross.
bool IsPolygonRange(TRangeType kind) { return kind >= rtTriangle0 && kind <= rtCross; }

TPoints TShapePoints::Points() const {
  if (!IsPolygonRange(Kind)) return {};
  // 64-bit: a margin near INT_MAX must not wrap the inner rectangle round.
  const int64_t l64 = static_cast<int64_t>(Rect.Left) + Margin, t64 = static_cast<int64_t>(Rect.Top) + Margin;
  const int64_t r64 = static_cast<int64_t>(Rect.Right) - Margin,
                b64 = static_cast<int64_t>(Rect.Bottom) - Margin;
  if (r64 <= l64 || b64 <= t64) return {};
  // A negative margin widens the polygon: past int's range it has no points.
  auto fits = [](int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); };
  if (!fits(l64) || !fits(t64) || !fits(r64) || !fits(b64)) return {};
  const int l = static_cast<int>(l64), t = static_cast<int>(t64), r = static_cast<int>(r64),
            b = static_cast<int>(b64);
  const int cx = static_cast<int>((l64 + r64) / 2), cy = static_cast<int>((t64 + b64) / 2);
  switch (Kind) {
    case rtTriangle0:
      return {{cx, t}, {r, b}, {l, b}};
    case rtTriangle1:
      return {{l, t}, {r, cy}, {l, b}};
    case rtTriangle2:
      return {{l, t}, {r, t}, {cx, b}};
    case rtTriangle3:
      return {{r, t}, {r, b}, {l, cy}};
    case rtRhomb:
      return {{cx, t}, {r, cy}, {cx, b}, {l, cy}};
    default: {  // rtCross
      // The thirds round down and the last part takes the remainder: Left 0, Right 14 and Margin 2
      // give l = 2, r = 12, x1 = 5 and x2 = 8, so the parts are 3, 3 and 4 pixels wide.
      const int x1 = static_cast<int>(l64 + (r64 - l64) / 3),
                x2 = static_cast<int>(l64 + 2 * (r64 - l64) / 3);
      const int y1 = static_cast<int>(t64 + (b64 - t64) / 3),
                y2 = static_cast<int>(t64 + 2 * (b64 - t64) / 3);
      return {{x1, t}, {x2, t}, {x2, y1}, {r, y1}, {r, y2}, {x2, y2},
              {x2, b}, {x1, b}, {x1, y2}, {l, y2}, {l, y1}, {x1, y1}};
    }
  }
}

bool InsidePolygon(const TPoints& polygon, double x, double y) {
  return !polygon.empty() && Inside(Vertices(polygon), x, y);
}

std::vector<uint8_t> CellShape(TRangeType kind, int Width, int Height, int Margin) {
  if (Width <= 0 || Height <= 0) return {};
  std::vector<uint8_t> cell(static_cast<size_t>(Width) * Height, 0);
  auto fill = [&](auto inside) {
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        cell[static_cast<size_t>(y) * Width + x] = inside(x + 0.5, y + 0.5) ? 1 : 0;
  };
  switch (kind) {
    case rtRect:
      std::fill(cell.begin(), cell.end(), 1);
      break;
    case rtEllipse: {
      const double rx = Width / 2.0, ry = Height / 2.0;
      fill([&](double x, double y) {
        const double dx = (x - rx) / rx, dy = (y - ry) / ry;
        return dx * dx + dy * dy <= 1.0;
      });
      break;
    }
    case rtFrame: {
      // A zero or negative margin still gives a border of one pixel. With Width 10 and Margin 2,
      // the centres 0.5, 1.5, 8.5 and 9.5 fall in the side borders.
      const double m = std::max(Margin, 1);
      fill([&](double x, double y) { return x < m || y < m || x > Width - m || y > Height - m; });
      break;
    }
    case rtStar5:
    case rtStar6: {
      const std::vector<Vertex> star = Star(kind == rtStar5 ? 5 : 6, Width, Height);
      fill([&](double x, double y) { return Inside(star, x, y); });
      break;
    }
    default: {
      TShapePoints shape;
      shape.Margin = Margin;
      shape.Rect = {0, 0, Width, Height};
      shape.Kind = kind;
      const TPoints points = shape.Points();
      // A 4 x 4 cell with Margin 2 has no room for a polygon, so its mask stays all zero.
      if (points.empty()) break;
      const std::vector<Vertex> polygon = Vertices(points);
      fill([&](double x, double y) { return Inside(polygon, x, y); });
      break;
    }
  }
  return cell;
}

}  // namespace effects
