#include "Platform/ConvexInterior.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace pf {

namespace {

// Shapes are a handful of segments; an outline of more is left alone (answering would cost more
// than the drawing it could save).
constexpr std::size_t kMostSegments = 256;

// One segment of the outline in the target space: a line (degree 1), a quadratic (2) or a cubic
// (3) curve through points[0..degree].
struct Segment {
  int degree = 1;
  std::array<Point, 4> points{};

  Point at(double t) const
  {
    const double s = 1 - t;
    const Point* p = points.data();
    switch (degree) {
    case 1:
      return {s * p[0].x + t * p[1].x, s * p[0].y + t * p[1].y};
    case 2:
      return {s * s * p[0].x + 2 * s * t * p[1].x + t * t * p[2].x, s * s * p[0].y + 2 * s * t * p[1].y + t * t * p[2].y};
    default:
      return {s * s * s * p[0].x + 3 * s * s * t * p[1].x + 3 * s * t * t * p[2].x + t * t * t * p[3].x,
              s * s * s * p[0].y + 3 * s * s * t * p[1].y + 3 * s * t * t * p[2].y + t * t * t * p[3].y};
    }
  }

  // The parameters in (0, 1) where y turns (its derivative is zero), ascending; their count.
  int yTurns(std::array<double, 2>& turns) const
  {
    int count = 0;
    const auto keep = [&](double t) {
      if (t > 0 && t < 1) {
        turns[static_cast<std::size_t>(count++)] = t;
      }
    };
    const Point* p = points.data();
    if (degree == 2) {
      const double denominator = p[0].y - 2 * p[1].y + p[2].y;
      if (denominator != 0) {
        keep((p[0].y - p[1].y) / denominator);
      }
    } else if (degree == 3) {
      // y'(t) / 3 = a t^2 + b t + c
      const double a = -p[0].y + 3 * p[1].y - 3 * p[2].y + p[3].y;
      const double b = 2 * (p[0].y - 2 * p[1].y + p[2].y);
      const double c = p[1].y - p[0].y;
      if (a == 0) {
        if (b != 0) {
          keep(-c / b);
        }
      } else {
        const double discriminant = b * b - 4 * a * c;
        if (discriminant >= 0) {
          const double root = std::sqrt(discriminant);
          // The root that loses no precision, then the other through their product.
          const double q = -0.5 * (b + std::copysign(root, b));
          if (q != 0) {
            keep(q / a);
            keep(c / q);
          } else {
            keep(0.0);  // b and the discriminant are zero: a double root at 0
          }
        }
      }
      if (count == 2 && turns[0] > turns[1]) {
        std::swap(turns[0], turns[1]);
      }
    }
    return count;
  }
};

// The closed chord of the outline along the row `y`: [left, right] holds points of the outline's
// inside only (a little narrower than the true chord, for rounding). nullopt where the row misses
// the outline.
struct Chord {
  double left = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
};

Chord chordAt(const std::vector<Segment>& segments, double y)
{
  // Where the row crosses a piece of a segment on which y only rises or only falls: found by
  // halving the piece's parameter range, the crossing lies between the last two points. The
  // chord runs from the leftmost crossing to the rightmost one (the outline is convex), each
  // taken at its inner end.
  Chord chord;
  const auto crossing = [&](double low, double high) {
    chord.left = std::min(chord.left, std::max(low, high));
    chord.right = std::max(chord.right, std::min(low, high));
  };
  for (const Segment& segment : segments) {
    std::array<double, 4> cuts{0.0, 0.0, 0.0, 1.0};
    std::array<double, 2> turns{};
    const int turnCount = segment.yTurns(turns);
    std::size_t cutCount = 1;
    for (int index = 0; index < turnCount; ++index) {
      cuts[cutCount++] = turns[static_cast<std::size_t>(index)];
    }
    cuts[cutCount++] = 1.0;
    for (std::size_t piece = 0; piece + 1 < cutCount; ++piece) {
      double low = cuts[piece];
      double high = cuts[piece + 1];
      const Point start = segment.at(low);
      const Point end = segment.at(high);
      if (y < std::min(start.y, end.y) || y > std::max(start.y, end.y)) {
        continue;
      }
      if (start.y == end.y) {
        // A flat piece along the row: its ends are on the outline.
        crossing(start.x, start.x);
        crossing(end.x, end.x);
        continue;
      }
      const bool rising = start.y < end.y;
      for (int step = 0; step < 200; ++step) {
        const double middle = 0.5 * (low + high);
        if (middle <= low || middle >= high) {
          break;
        }
        if ((segment.at(middle).y < y) == rising) {
          low = middle;
        } else {
          high = middle;
        }
      }
      crossing(segment.at(low).x, segment.at(high).x);
    }
  }
  return chord;
}

// Whether the points, in order and around (the last back to the first), turn one way, once
// around: the polygon they make is convex. Points repeated one after the other are passed over.
bool turnsOnceAround(const std::vector<Point>& points)
{
  thread_local std::vector<Point> edges;
  edges.clear();
  for (std::size_t index = 0; index < points.size(); ++index) {
    const Point from = points[index];
    const Point to = points[(index + 1) % points.size()];
    if (from.x != to.x || from.y != to.y) {
      edges.push_back({to.x - from.x, to.y - from.y});
    }
  }
  if (edges.size() < 3) {
    return false;
  }
  double turning = 0;
  int sense = 0;
  for (std::size_t index = 0; index < edges.size(); ++index) {
    const Point a = edges[index];
    const Point b = edges[(index + 1) % edges.size()];
    const double cross = a.x * b.y - a.y * b.x;
    const double dot = a.x * b.x + a.y * b.y;
    const double size = std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
    if (!std::isfinite(size) || size == 0) {
      return false;
    }
    // Straight on (a curve's control point in line with its end and the next control point) is
    // no turn; straight back is a fold.
    if (std::abs(cross) <= 1e-12 * size) {
      if (dot < 0) {
        return false;
      }
      continue;
    }
    const int here = cross > 0 ? 1 : -1;
    if (sense != 0 && here != sense) {
      return false;
    }
    sense = here;
    turning += std::atan2(cross, dot);
  }
  return std::abs(std::abs(turning) - 2 * std::numbers::pi) < 1e-6;
}

}  // namespace

std::optional<Rect> convexInteriorRect(const Path& path, const AffineTransform& transform, double top, double bottom,
                                       double margin)
{
  if (!transform.isFiniteAndInvertible() || !std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(margin) ||
      margin < 0) {
    return std::nullopt;
  }
  // One subpath: a move, segments, and a close at the end at most. The lists are kept by each
  // thread, as a pass asks this of every path it draws.
  thread_local std::vector<Segment> segments;
  thread_local std::vector<Point> controls;  // every point in order, the control points included
  segments.clear();
  controls.clear();
  Point current;
  bool closed = false;
  std::size_t index = 0;
  for (const PathElementView element : path.elements()) {
    if (closed || segments.size() >= kMostSegments) {
      return std::nullopt;
    }
    const bool first = index++ == 0;
    if (first != (element.type == PathElementType::MoveTo)) {
      return std::nullopt;
    }
    if (element.type == PathElementType::CloseSubpath) {
      closed = true;
      continue;
    }
    Segment segment;
    segment.degree = element.pointCount();
    segment.points[0] = current;
    for (int point = 0; point < element.pointCount(); ++point) {
      const Point mapped = transform.apply(element.points[point]);
      if (!mapped.isFinite()) {
        return std::nullopt;
      }
      segment.points[static_cast<std::size_t>(point) + 1] = mapped;
      controls.push_back(mapped);
    }
    current = segment.points[static_cast<std::size_t>(segment.degree)];
    if (!first) {
      segments.push_back(segment);
    }
  }
  if (segments.empty()) {
    return std::nullopt;
  }
  // The fill closes the outline with a line back to its start.
  const Point start = controls.front();
  if (current.x != start.x || current.y != start.y) {
    Segment closing;
    closing.points[0] = current;
    closing.points[1] = start;
    segments.push_back(closing);
  } else {
    controls.pop_back();
  }
  // A curve lies within the hull of its control points and crosses a line no more often than
  // they do: with the points convex, every line crosses the outline at most twice, so the
  // outline bounds a convex area, whichever the fill rule.
  if (!turnsOnceAround(controls)) {
    return std::nullopt;
  }
  double highest = std::numeric_limits<double>::infinity();
  double lowest = -std::numeric_limits<double>::infinity();
  for (const Segment& segment : segments) {
    std::array<double, 4> extremes{0.0, 1.0, 0.0, 0.0};
    std::array<double, 2> turns{};
    const int count = segment.yTurns(turns);
    std::copy_n(turns.begin(), count, extremes.begin() + 2);
    for (int at = 0; at < 2 + count; ++at) {
      const double y = segment.at(extremes[static_cast<std::size_t>(at)]).y;
      highest = std::min(highest, y);
      lowest = std::max(lowest, y);
    }
  }
  // Rounding of the points and crossings, relative to their size.
  double largest = 0;
  for (const Point& point : controls) {
    largest = std::max({largest, std::abs(point.x), std::abs(point.y)});
  }
  const double slack = 64 * std::numeric_limits<double>::epsilon() * largest;
  // The rows about the outline's middle, as many as the rows asked for hold, then fewer (where
  // the outline narrows to its top or bottom, all of its rows leave no width): the largest.
  const double middle = 0.5 * (highest + lowest);
  const double height = lowest - highest;
  std::optional<Rect> best;
  double lastTop = std::numeric_limits<double>::quiet_NaN();
  double lastBottom = std::numeric_limits<double>::quiet_NaN();
  for (const double share : {1.0, 0.7071, 0.5, 0.25}) {
    const double rowTop = std::max({top, highest + margin, middle - 0.5 * share * height});
    const double rowBottom = std::min({bottom, lowest - margin, middle + 0.5 * share * height});
    if (!(rowTop < rowBottom) || (rowTop == lastTop && rowBottom == lastBottom)) {
      continue;
    }
    lastTop = rowTop;
    lastBottom = rowBottom;
    // The rectangle grown by the margin has its corners inside, so all of it is inside: along
    // the two rows the margin beyond it, the chords' common part.
    const Chord above = chordAt(segments, rowTop - margin);
    const Chord below = chordAt(segments, rowBottom + margin);
    const double left = std::max(above.left, below.left) + margin + slack;
    const double right = std::min(above.right, below.right) - margin - slack;
    if (left < right && (!best || (right - left) * (rowBottom - rowTop) > best->width() * best->height())) {
      best = Rect(left, rowTop, right - left, rowBottom - rowTop);
    }
  }
  return best;
}

}  // namespace pf
