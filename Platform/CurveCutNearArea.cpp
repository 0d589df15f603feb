/*
 * Out-of-line parts of the cut: a segment or a polygon clipped to a box, a convex polygon clipped
 * to a half-plane, and the two entry points over the header's flattening. flattenedNear and
 * linesNear both run addFlattenedNear, one into a Path and one into a counter, so the count
 * matches the elements the Path would get.
 */
#include "Platform/CurveCutNearArea.h"

#include <algorithm>
#include <cmath>

namespace pf::detail {

bool clipSegment(Point a, Point b, const Rect& box, double& t0, double& t1)
{
  t0 = 0.0;
  t1 = 1.0;
  const Point d = b - a;
  const double p[4] = {-d.x, d.x, -d.y, d.y};
  const double q[4] = {a.x - box.minX(), box.maxX() - a.x, a.y - box.minY(), box.maxY() - a.y};
  // For each box edge, q is a's distance inside it and p how fast that distance falls per unit of
  // t. So p < 0 raises t0 and p > 0 lowers t1. Example: a = (-1, 0), b = (1, 0) and x in [0, 2]
  // give t0 = -1 / -2 = 0.5, so the result is [0.5, 1].
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: the whole segment is on one side, chosen by q's sign.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) {
        return false;
      }
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
  }
  return t0 <= t1;
}

std::vector<Point> clipPolygon(std::vector<Point> polygon, const Rect& box)
{
  const auto cutBy = [&polygon](auto inside, auto crossing) {
    std::vector<Point> kept;
    kept.reserve(polygon.size() + 2);
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      // The previous vertex wraps round to the last one, so the closing edge is cut too.
      const Point a = polygon[(i + polygon.size() - 1) % polygon.size()];
      const Point b = polygon[i];
      if (inside(b)) {
        if (!inside(a)) {
          kept.push_back(crossing(a, b));
        }
        kept.push_back(b);
      } else if (inside(a)) {
        kept.push_back(crossing(a, b));
      }
    }
    polygon = std::move(kept);
  };
  // Where the product overflows (an edge some 1e154 long or more), the same point from the share
  // of the edge taken first.
  const auto atX = [](double x) {
    return [x](Point a, Point b) {
      const double y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
      return Point(x, std::isfinite(y) ? y : a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x)));
    };
  };
  const auto atY = [](double y) {
    return [y](Point a, Point b) {
      const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
      return Point(std::isfinite(x) ? x : a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)), y);
    };
  };
  cutBy([&](Point p) { return p.x >= box.minX(); }, atX(box.minX()));
  cutBy([&](Point p) { return p.x <= box.maxX(); }, atX(box.maxX()));
  cutBy([&](Point p) { return p.y >= box.minY(); }, atY(box.minY()));
  cutBy([&](Point p) { return p.y <= box.maxY(); }, atY(box.maxY()));
  return polygon;
}

std::vector<Point> clipPolygonBeyond(const std::vector<Point>& polygon, Point at, Point out, double distance)
{
  // The signed distance past the plane at `distance` along `out`; points at zero or below are
  // kept.
  const auto depth = [&](Point p) { return (p.x - at.x) * out.x + (p.y - at.y) * out.y - distance; };
  std::vector<Point> kept;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[(i + polygon.size() - 1) % polygon.size()];
    const Point b = polygon[i];
    const double da = depth(a);
    const double db = depth(b);
    if ((da <= 0.0) != (db <= 0.0)) {
      // Signs differ, so da != db; da / (da - db) is the share of the edge where depth reaches
      // zero.
      kept.push_back(a + (b - a) * (da / (da - db)));
    }
    if (db <= 0.0) {
      kept.push_back(b);
    }
  }
  return kept;
}

Path flattenedNear(const Path& path, const Rect& box, double flatness)
{
  Path flat;
  flat.reserve(path.elementCount(), path.elementCount());
  addFlattenedNear(flat, path, box, flatness);
  return flat;
}

double linesNear(const Path& path, const Rect& box, double flatness)
{
  LinesNearCount count;
  addFlattenedNear(count, path, box, flatness);
  return count.elementCount();
}

}  // namespace pf::detail
